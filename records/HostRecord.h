#pragma once

#include <cstdint>
#include <utility>

#include "ZelClassicError.h"
#include "zelHost.h"
#include "zelHostRecord.h"

// The reader holds every record under construction, and its caches, in the
// host library's own holder.
using zel::HostRecord;
using zel::matrixBlock;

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
