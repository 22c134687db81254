#pragma once

#include <cstdint>
#include <utility>

#include "ZelClassicError.h"
#include "zelHost.h"

inline void freeHostRecord(FeGeometry* record) { zelMemFeGeometryFree(record); }
inline void freeHostRecord(MetaData* record) { zelMemMetaDataFree(record); }
inline void freeHostRecord(MatrixDouble* record) { zelMemMatrixDoubleFree(record); }
inline void freeHostRecord(MatrixInt* record) { zelMemMatrixIntFree(record); }
inline void freeHostRecord(NodeSet* record) { zelMemNodeSetFree(record); }
inline void freeHostRecord(GeoStiff* record) { zelMemGeoStiffFree(record); }

// Owns one host record and frees it with the Free function of its kind.
template <class Record>
class HostRecord {
public:
    HostRecord() = default;
    explicit HostRecord(Record* record) : record_(record) {}
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    HostRecord(HostRecord&& other) noexcept : record_(other.release()) {}
    HostRecord& operator=(HostRecord&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~HostRecord() { reset(); }

    Record* get() const { return record_; }
    Record* operator->() const { return record_; }
    Record& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }

    Record* release() {
        Record* record = record_;
        record_ = nullptr;
        return record;
    }
    void reset(Record* record = nullptr) {
        Record* old = record_;
        record_ = record;
        if (old) freeHostRecord(old);
    }

private:
    Record* record_ = nullptr;
};

// A plain read that found no such item (an empty record) fails with -3 here.
template <class Record>
HostRecord<Record> requirePresent(HostRecord<Record> record) {
    if (!record) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    return record;
}

// A null record from a host allocator is an allocation failure.
template <class Record>
HostRecord<Record> takeAllocated(Record* record) {
    if (!record) throw ZelClassicError(ZEL_ERROR_OUT_OF_MEMORY);
    return HostRecord<Record>(record);
}

inline HostRecord<MatrixDouble> allocateMatrixDouble(int64_t rowCount, int64_t columnCount) {
    return takeAllocated(zelMemMatrixDoubleDenseAlloc(rowCount, columnCount));
}
inline HostRecord<MatrixInt> allocateMatrixInt(int64_t rowCount, int64_t columnCount) {
    return takeAllocated(zelMemMatrixIntDenseAlloc(rowCount, columnCount));
}
inline HostRecord<FeGeometry> allocateFeGeometry(int64_t dofCount, int64_t nodeCount) {
    return takeAllocated(zelMemFeGeometryAlloc(dofCount, nodeCount));
}
inline HostRecord<MetaData> allocateMetaData() { return takeAllocated(zelMemMetaDataAlloc()); }

// The recovery operation's pair. Members are destroyed in reverse order, so
// the matrix is freed before the geometry.
struct RecoveryData {
    HostRecord<FeGeometry> geometry;
    HostRecord<MatrixDouble> recoveryMatrix;
};

// First entry of a dense matrix's row-major block, or null for a matrix
// without rows (whose rows pointer is never touched).
inline double* matrixBlock(const MatrixDouble& matrix) { return matrix.rowCount > 0 ? matrix.rows[0] : nullptr; }
inline int64_t* matrixBlock(const MatrixInt& matrix) { return matrix.rowCount > 0 ? matrix.rows[0] : nullptr; }
