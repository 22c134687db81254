// The index of an open classic file, for the package's listing and its lazy
// datasets: every item's entry, and rectangles of a stored matrix read from
// the file without the rest of it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <zelClassic/zelClassicIndex.h>

// What tells one file from another at a path: a file replaced by another,
// or rewritten, differs in one of these.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

class IndexHandle {
public:
    // `path` holds the file system's bytes of the path it opens; `shown`
    // is the path the errors name.
    IndexHandle(const std::string& path, const std::string& shown);
    ~IndexHandle();
    IndexHandle(const IndexHandle&) = delete;
    IndexHandle& operator=(const IndexHandle&) = delete;

    // Waits for the reads under way; a second close does nothing.
    void close();
    // [(item, state, kind, computed, rows, columns, nodes, dofs, entries, message), ...] for items 0 to 46
    pybind11::list entries();
    // Rows first .. first + out.shape[0] - 1 of a stored matrix into out, a
    // C-ordered array of the item's columns: native values.
    void readRowsDouble(uint64_t item, int64_t firstRow, pybind11::array out);
    void readRowsInt(uint64_t item, int64_t firstRow, pybind11::array out);
    // The rectangle of out's shape whose corner is (firstRow, firstColumn).
    void readBlockDouble(uint64_t item, int64_t firstRow, int64_t firstColumn, pybind11::array out);
    void readBlockInt(uint64_t item, int64_t firstRow, int64_t firstColumn, pybind11::array out);

private:
    // An index is used by one thread at a time, so reads in several threads
    // each borrow one: the first, or a spare opened on the same file while
    // the path still names the file the first was opened on. Once it does
    // not, every read waits for the first, which holds the file open.
    ZelIndex* borrow(bool firstOnly);
    void closeAll();
    void giveBack(ZelIndex* index);
    ZelIndex* openSpare();
    class Loan;

    template <class Value, class Read>
    void readInto(uint64_t item, int64_t firstRow, int64_t firstColumn, pybind11::array& out, bool wholeRows,
                  Read read);

    std::string path_;
    std::string shown_;
    std::mutex lock_;
    std::condition_variable returned_;
    ZelIndex* first_ = nullptr;
    bool firstLent_ = false;
    bool closed_ = false;
    std::vector<ZelIndex*> spares_;  // idle
    int64_t sparesOpen_ = 0;         // idle, lent or being opened
    bool sparesAllowed_ = false;
    FileIdentity identity_;
};
