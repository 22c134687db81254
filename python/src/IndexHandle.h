// The index of an open classic file, for the package's listing and its lazy
// datasets: every item's entry, and rows of a stored matrix read from the
// file without the rest of it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <string>

#include <zelClassic/zelClassicIndex.h>

class IndexHandle {
public:
    // `path` holds the file system's bytes of the path.
    explicit IndexHandle(const std::string& path);
    ~IndexHandle();
    IndexHandle(const IndexHandle&) = delete;
    IndexHandle& operator=(const IndexHandle&) = delete;

    void close();
    // [(item, state, kind, computed, rows, columns, nodes, dofs, entries, message), ...] for items 0 to 46
    pybind11::list entries();
    // Rows first .. first + count - 1 of a stored matrix, native order.
    pybind11::array readRowsDouble(uint64_t item, int64_t first, int64_t count);
    pybind11::array readRowsInt(uint64_t item, int64_t first, int64_t count);

private:
    template <class Value, class Read>
    pybind11::array readRows(uint64_t item, int64_t first, int64_t count, Read read);

    std::string path_;
    std::mutex lock_;  // one read at a time, as the index asks
    ZelIndex* index_ = nullptr;
};
