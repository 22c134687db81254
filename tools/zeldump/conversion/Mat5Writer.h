// MATLAB 5 files written by hand, so that a matrix goes out column by column
// straight from the library's row-major record, or from the file a block of
// columns at a time, through a buffer of a few columns, and never as a
// transposed copy of the whole. The format is a
// 128-byte header, then one element per variable: a tag (type, byte count),
// its bytes, padded to a multiple of 8. A matrix element holds its class,
// dimensions, name and data; a struct its field names and one matrix
// element per field; a cell its elements. Every count is known before a byte
// is written, since nothing is compressed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "views/RowSource.h"

class Mat5Writer {
public:
    // A value as it will be written: a numeric matrix read from a row-major
    // block (rows pointers) or from a source of its rows, a char row, a cell column of char rows, or a 1 x 1
    // struct of named fields.
    struct Value {
        enum class Kind { Double, Int64, Char, Cells, Struct } kind = Kind::Double;
        int64_t rows = 0, columns = 0;
        const void* const* rowPointers = nullptr;  // numeric: rows[r][c]
        const void* column = nullptr;              // numeric column vector: values[r]
        RowSource* source = nullptr;               // numeric: read a run of columns at a time
        std::string text;                          // Char
        std::vector<std::string> texts;            // Cells
        std::vector<std::pair<std::string, Value>> fields;  // Struct

        // Bytes of the matrix element, its tag included.
        uint64_t elementBytes() const;
    };

    // False, with the system's reason in why(), when the file cannot be made.
    bool open(const std::string& path);
    // Writes one top-level variable; false once any write failed. A source
    // whose read throws leaves no part of the variable in the file, and the
    // exception passes on.
    bool write(const std::string& name, const Value& value);
    // Flushes and closes; false when anything failed.
    bool close();
    const std::string& why() const { return why_; }
    int64_t written() const { return written_; }

    // The largest element MATLAB 5 files hold.
    static constexpr uint64_t kLimit = (uint64_t{1} << 31) - 1;

private:
    void bytes(const void* data, std::size_t count);
    void tag(uint32_t type, uint32_t count);
    void padTo8(uint64_t count);
    void element(const std::string& name, const Value& value);
    void numbers(const Value& value);
    void dropFrom(uint64_t offset);

    std::FILE* file_ = nullptr;
    std::string why_;
    int64_t written_ = 0;
    uint64_t offset_ = 0;  // bytes written so far
    std::vector<unsigned char> buffer_;
    std::vector<unsigned char> block_;  // a run of columns as the source gives it, row after row
};
