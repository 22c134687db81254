/*
 * Opens a classic file's index, lists its entries as Python tuples and copies requested matrix
 * rows into new NumPy arrays. Opening and reading run without the GIL while a ThreadMessages
 * gathers what the library prints; finishRead then logs those messages or raises, once the GIL is
 * back. One mutex keeps threads apart on the index, and a null index_ means closed.
 */
#include "IndexHandle.h"

#include <vector>

#include "ReadOutcome.h"

namespace py = pybind11;

IndexHandle::IndexHandle(const std::string& path) : path_(path) {
    std::vector<ReadMessage> messages;
    {
        py::gil_scoped_release unlocked;
        ThreadMessages capture;
        index_ = zelIndexOpen(path.c_str());
        messages = capture.take();
    }
    finishRead(index_ ? 0 : -1, messages, "the file", path_);
}

IndexHandle::~IndexHandle() { zelIndexClose(index_); }

void IndexHandle::close() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(lock_);
    zelIndexClose(index_);
    index_ = nullptr;
}

py::list IndexHandle::entries() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!index_) throw py::value_error("I/O operation on closed file.");
    py::list list;
    for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
        ZelIndexItem entry{};
        zelIndexItem(index_, item, &entry);
        list.append(py::make_tuple(entry.item, entry.state, entry.kind, entry.computed != 0, entry.rowCount,
                                   entry.columnCount, entry.nodeCount, entry.dofCount, entry.entryCount,
                                   py::str(entry.message ? entry.message : "")));
    }
    return list;
}

template <class Value, class Read>
py::array IndexHandle::readRows(uint64_t item, int64_t first, int64_t count, Read read) {
    // The array's width must be known before NumPy can allocate it, and allocation needs the GIL,
    // so the lock is taken twice.
    ZelIndexItem entry{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!index_) throw py::value_error("I/O operation on closed file.");
        zelIndexItem(index_, item, &entry);
    }
    const int64_t columns = entry.columnCount;
    py::array_t<Value> rows({static_cast<py::ssize_t>(std::max<int64_t>(count, 0)), static_cast<py::ssize_t>(columns)});
    Value* const values = rows.mutable_data();
    std::vector<ReadMessage> messages;
    int64_t code = 0;
    {
        // Locals are destroyed in reverse order, so the lock is released before the GIL is taken
        // back. Otherwise a thread waiting for the lock in entries(), which keeps the GIL, would
        // deadlock with this one.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> guard(lock_);
        ThreadMessages capture;
        // Another thread may have closed the index since the first test; null then gives -1, which
        // finishRead raises as ReadError.
        code = index_ ? read(index_, item, first, count, values) : -1;
        messages = capture.take();
    }
    finishRead(code, messages, "rows of item " + std::to_string(item), path_);
    return rows;
}

py::array IndexHandle::readRowsDouble(uint64_t item, int64_t first, int64_t count) {
    return readRows<double>(item, first, count, zelIndexReadRowsDouble);
}

py::array IndexHandle::readRowsInt(uint64_t item, int64_t first, int64_t count) {
    return readRows<int64_t>(item, first, count, zelIndexReadRowsInt);
}
