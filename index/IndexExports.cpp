// The index's exported functions, each run in the reader's guarded call.
#include <memory>

#include "FileIndex.h"
#include "GuardedCall.h"
#include "zelClassicIndex.h"

// The handle given to C callers. It holds the index by value, so constructing it opens and
// describes the file and may throw.
struct ZelIndex {
    explicit ZelIndex(const char* path) : index(path) {}
    FileIndex index;
};

extern "C" {

ZEL_INDEX_API ZelIndex* zelIndexOpen(const char* path) {
    if (!path) return nullptr;
    std::unique_ptr<ZelIndex> index;
    // The constructor runs inside the guarded call; if it throws, the pointer stays empty and the
    // caller gets null. Otherwise the caller owns the handle and gives it back through
    // zelIndexClose.
    guardedCall("opening", [&] { index.reset(new ZelIndex(path)); });
    return index.release();
}

// Null is allowed. Message and name pointers handed out earlier end with the handle.
ZEL_INDEX_API void zelIndexClose(ZelIndex* index) { delete index; }

ZEL_INDEX_API int64_t zelIndexItem(const ZelIndex* index, uint64_t item, ZelIndexItem* out) {
    // FileIndex::item does not check its argument, so the range is checked here. The copied
    // entry's message still points into the index.
    if (!index || !out || item >= ZEL_INDEX_ITEM_COUNT) return ZEL_ERROR_NOT_AVAILABLE;
    *out = index->index.item(item);
    return 0;
}

ZEL_INDEX_API int64_t zelIndexFile(const ZelIndex* index, ZelIndexFile* out) {
    if (!index || !out) return ZEL_ERROR_NOT_AVAILABLE;
    *out = index->index.file();
    return 0;
}

ZEL_INDEX_API int64_t zelIndexNodeSet(const ZelIndex* index, int64_t k, const char** name, int64_t* nodeCount) {
    if (!index) return ZEL_ERROR_NOT_AVAILABLE;
    const auto& sets = index->index.nodeSets();
    // Sets count from 0. When the node sets are absent or failed the list is empty and every k is
    // refused.
    if (k < 0 || k >= static_cast<int64_t>(sets.size())) return ZEL_ERROR_NOT_AVAILABLE;
    // Both outputs are optional. The name is borrowed from the index, not copied.
    if (name) *name = sets[static_cast<std::size_t>(k)].name.c_str();
    if (nodeCount) *nodeCount = sets[static_cast<std::size_t>(k)].nodeCount;
    return 0;
}

ZEL_INDEX_API int64_t zelIndexReadRowsDouble(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                             double* values) {
    // The handle is tested first because the guarded body dereferences it.
    if (!index) return ZEL_ERROR_NOT_AVAILABLE;
    return guardedCall("reading", [&] { index->index.readRows(item, firstRow, rowCount, values); });
}

ZEL_INDEX_API int64_t zelIndexReadRowsInt(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                          int64_t* values) {
    if (!index) return ZEL_ERROR_NOT_AVAILABLE;
    // The type of values selects the overload that reads 4-byte integers.
    return guardedCall("reading", [&] { index->index.readRows(item, firstRow, rowCount, values); });
}

ZEL_INDEX_API int64_t zelIndexReadBlockDouble(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                              int64_t firstColumn, int64_t columnCount, double* values) {
    if (!index) return ZEL_ERROR_NOT_AVAILABLE;
    // The buffer must hold rowCount * columnCount values, filled row after row without gaps.
    return guardedCall("reading",
                       [&] { index->index.readBlock(item, firstRow, rowCount, firstColumn, columnCount, values); });
}

ZEL_INDEX_API int64_t zelIndexReadBlockInt(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                           int64_t firstColumn, int64_t columnCount, int64_t* values) {
    if (!index) return ZEL_ERROR_NOT_AVAILABLE;
    // As for doubles, with the stored integers widened to 64 bits.
    return guardedCall("reading",
                       [&] { index->index.readBlock(item, firstRow, rowCount, firstColumn, columnCount, values); });
}

}  // extern "C"
