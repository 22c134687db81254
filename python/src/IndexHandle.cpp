/*
 * Lends open indexes of one classic file to calls from several threads, with one thread on an
 * index at a time. A call releases the GIL, borrows through a Loan, fills C++ storage or the
 * caller's array, and gives the index back before it retakes the GIL to build Python objects or
 * raise. The lending state is shared under lock_, and returned_ wakes the threads waiting for an
 * index. After a close, idle indexes are closed at once and lent ones on their return, while a
 * later borrow raises ValueError.
 */
#include "IndexHandle.h"

#include <sys/stat.h>

#include <vector>

#include "ReadOutcome.h"

namespace py = pybind11;

namespace {

// Enough for every thread of a machine's dask pool to read at once.
constexpr int64_t kMostSpares = 16;

// Gives false and leaves `identity` as it was when stat fails, for instance because the path no
// longer exists.
bool identityAt(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
#if defined(__APPLE__)
    identity.modifiedSeconds = status.st_mtimespec.tv_sec;
    identity.modifiedNanoseconds = status.st_mtimespec.tv_nsec;
#elif defined(_WIN32)
    // Whole seconds only: modifiedNanoseconds keeps its initial 0 on this platform.
    identity.modifiedSeconds = status.st_mtime;
#else
    identity.modifiedSeconds = status.st_mtim.tv_sec;
    identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
#endif
    return true;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

// An index borrowed for one call, given back however the call ends.
class IndexHandle::Loan {
public:
    // If borrow() throws because the handle is closed, no Loan exists, so its destructor does not
    // run and nothing is given back.
    Loan(IndexHandle& owner, bool firstOnly) : owner_(owner), index_(owner.borrow(firstOnly)) {}
    ~Loan() { owner_.giveBack(index_); }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ZelIndex* get() const { return index_; }

private:
    IndexHandle& owner_;
    ZelIndex* index_;
};

IndexHandle::IndexHandle(const std::string& path, const std::string& shown) : path_(path), shown_(shown) {
    std::vector<ReadMessage> messages;
    {
        py::gil_scoped_release unlocked;
        FileIdentity before, after;
        // The two stats bracket the open: when they agree, identity_ describes the file that
        // first_ reads. When they differ or one fails, first_ still serves every read, but no
        // spare is opened beside it.
        const bool known = identityAt(path, before);
        ThreadMessages capture;
        first_ = zelIndexOpen(path.c_str());
        messages = capture.take();
        // Spares only while the path is known to name the file the first
        // index holds open.
        sparesAllowed_ = first_ && known && identityAt(path, after) && before == after;
        identity_ = before;
    }
    // finishRead needs the GIL, so the messages are carried out of the unlocked block. A failed
    // open has no code of its own; -1 makes it a ReadError.
    finishRead(first_ ? 0 : -1, messages, "the file", shown_);
}

IndexHandle::~IndexHandle() { closeAll(); }

void IndexHandle::close() {
    py::gil_scoped_release unlocked;
    closeAll();
}

void IndexHandle::closeAll() {
    // Indexes are gathered under the lock and closed after it is released, so that threads giving
    // one back need not wait for the closing.
    std::vector<ZelIndex*> closing;
    {
        std::unique_lock<std::mutex> guard(lock_);
        closed_ = true;
        // A lent index is closed when it comes back.
        if (first_ && !firstLent_) closing.push_back(first_);
        if (!firstLent_) first_ = nullptr;
        closing.insert(closing.end(), spares_.begin(), spares_.end());
        // Lent spares stay counted until giveBack. With 3 open, 2 idle and 1 lent, the count drops
        // to 1 here and to 0 when the last one returns.
        sparesOpen_ -= static_cast<int64_t>(spares_.size());
        spares_.clear();
    }
    for (ZelIndex* index : closing) zelIndexClose(index);
}

// Prefers the first index, then an idle spare, then a new spare, and otherwise waits. Each pass
// starts again from the closed check, because the state may have changed while the lock was
// released.
ZelIndex* IndexHandle::borrow(bool firstOnly) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        if (closed_) throw py::value_error("I/O operation on closed file.");
        if (!firstLent_) {
            firstLent_ = true;
            return first_;
        }
        if (!firstOnly && !spares_.empty()) {
            ZelIndex* spare = spares_.back();
            spares_.pop_back();
            return spare;
        }
        if (!firstOnly && sparesAllowed_ && sparesOpen_ < kMostSpares) {
            // Counting the spare before unlocking reserves its place: with 15 open, one thread
            // takes the sixteenth and a second one arriving during the open sees 16 and waits. The
            // file is opened unlocked so that other threads can borrow and return meanwhile.
            ++sparesOpen_;
            guard.unlock();
            ZelIndex* spare = openSpare();
            guard.lock();
            if (spare && !closed_) return spare;
            zelIndexClose(spare);  // closed meanwhile: the loop's start says so
            --sparesOpen_;
            // One failed spare ends the opening of new ones for good; spares already open stay in
            // circulation.
            if (!spare) sparesAllowed_ = false;
            continue;
        }
        // A thread gets here only while the first index is lent, so a return that wakes it is
        // still to come, even after a close.
        returned_.wait(guard);
    }
}

ZelIndex* IndexHandle::openSpare() {
    // Runs without the lock; path_ and identity_ are set in the constructor and not changed
    // afterwards. The second stat catches a file replaced between the first stat and the open.
    FileIdentity before, after;
    if (!identityAt(path_, before) || before != identity_) return nullptr;
    ThreadMessages quiet;  // a spare that fails to open is no read's failure
    ZelIndex* spare = zelIndexOpen(path_.c_str());
    if (spare && identityAt(path_, after) && after == identity_) return spare;
    zelIndexClose(spare);
    return nullptr;
}

void IndexHandle::giveBack(ZelIndex* index) {
    ZelIndex* closing = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index == first_) {
            firstLent_ = false;
            if (closed_) {
                closing = first_;
                first_ = nullptr;
            }
        } else if (closed_) {
            closing = index;
            --sparesOpen_;
        } else {
            spares_.push_back(index);
        }
    }
    // Wakes all waiters, since they want different things: a returned spare is no use to a
    // firstOnly borrower, and waking that one alone would leave another thread asleep.
    returned_.notify_all();
    zelIndexClose(closing);
}

py::list IndexHandle::entries() {
    std::vector<ZelIndexItem> items(ZEL_INDEX_ITEM_COUNT);
    std::vector<std::string> messages(ZEL_INDEX_ITEM_COUNT);
    {
        py::gil_scoped_release unlocked;
        Loan loan(*this, true);
        for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
            zelIndexItem(loan.get(), item, &items[item]);
            // The text is copied while the index is still borrowed; the library's pointer is not
            // used after the loan ends.
            messages[item] = items[item].message ? items[item].message : "";
        }
    }
    py::list list;
    for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
        const ZelIndexItem& entry = items[item];
        list.append(py::make_tuple(entry.item, entry.state, entry.kind, entry.computed != 0, entry.rowCount,
                                   entry.columnCount, entry.nodeCount, entry.dofCount, entry.entryCount,
                                   py::str(messages[item])));
    }
    return list;
}

template <class Value, class Read>
void IndexHandle::readInto(uint64_t item, int64_t firstRow, int64_t firstColumn, py::array& out, bool wholeRows,
                           Read read) {
    // The library writes raw Value entries row after row, so the dtype and memory order must match
    // exactly; nothing is converted. The checks, the shape and the data pointer are all taken
    // while the GIL is still held.
    if (!py::isinstance<py::array_t<Value>>(out) || out.ndim() != 2 || !out.writeable() ||
        !(out.flags() & py::array::c_style))
        throw py::value_error("the rows are read into a writable C-ordered 2-D array of " +
                              std::string(py::str(py::dtype::of<Value>())));
    const int64_t rowCount = out.shape(0), columnCount = out.shape(1);
    Value* const values = static_cast<Value*>(out.mutable_data());
    std::vector<ReadMessage> messages;
    int64_t code = 0;
    bool shapeFits = true;
    {
        py::gil_scoped_release unlocked;
        // Declared after the GIL release, so it is destroyed first: the index goes back without
        // waiting for the GIL.
        Loan loan(*this, false);
        if (wholeRows) {
            ZelIndexItem entry{};
            zelIndexItem(loan.get(), item, &entry);
            // The whole-row calls are given no column count, so the array's width must equal the
            // item's. Reading 10 rows of a 6-column item into a 10 x 4 array would put 60 values
            // into room for 40.
            shapeFits = entry.columnCount == columnCount;
        }
        if (shapeFits) {
            ThreadMessages capture;
            code = read(loan.get(), item, firstRow, rowCount, firstColumn, columnCount, values);
            messages = capture.take();
        }
    }
    if (!shapeFits) throw py::value_error("the array for whole rows has as many columns as the item");
    finishRead(code, messages, "rows of item " + std::to_string(item), shown_);
}

void IndexHandle::readRowsDouble(uint64_t item, int64_t firstRow, py::array out) {
    // The lambda drops the two column arguments, which gives the row call the same signature as
    // the block call that readInto expects.
    readInto<double>(item, firstRow, 0, out, true,
                     [](ZelIndex* index, uint64_t i, int64_t row, int64_t rows, int64_t, int64_t, double* values) {
                         return zelIndexReadRowsDouble(index, i, row, rows, values);
                     });
}

void IndexHandle::readRowsInt(uint64_t item, int64_t firstRow, py::array out) {
    readInto<int64_t>(item, firstRow, 0, out, true,
                      [](ZelIndex* index, uint64_t i, int64_t row, int64_t rows, int64_t, int64_t, int64_t* values) {
                          return zelIndexReadRowsInt(index, i, row, rows, values);
                      });
}

void IndexHandle::readBlockDouble(uint64_t item, int64_t firstRow, int64_t firstColumn, py::array out) {
    // The block call receives the column range itself, so the width may be smaller than the item's
    // and the whole-row check is skipped.
    readInto<double>(item, firstRow, firstColumn, out, false, zelIndexReadBlockDouble);
}

void IndexHandle::readBlockInt(uint64_t item, int64_t firstRow, int64_t firstColumn, py::array out) {
    readInto<int64_t>(item, firstRow, firstColumn, out, false, zelIndexReadBlockInt);
}
