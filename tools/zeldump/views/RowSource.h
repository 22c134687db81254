// The values of a matrix that no record holds: read from the file a block
// at a time while they are written. A read that fails throws
// std::runtime_error with the library's messages, and the output stops.
#pragma once

#include <cstdint>

class RowSource {
public:
    virtual ~RowSource() = default;
    // Rows first .. first + count - 1, columns firstColumn .. + columnCount - 1,
    // row after row into values (doubles, or int64_t for an integer source).
    virtual void read(int64_t first, int64_t count, int64_t firstColumn, int64_t columnCount, void* values) = 0;
};
