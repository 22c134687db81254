// For C++ callers: a record from the host library, owned. Whoever holds one
// frees it with the Free function of its kind when the holder goes, so a
// record handed out by the reader, or one under construction inside it, is
// never leaked. The reader and the front ends use this one holder.
#pragma once

#include <cstdint>
#include <memory>

#include "zelHost.h"

namespace zel {

struct FreeHostRecord {
    void operator()(FeGeometry* record) const { zelMemFeGeometryFree(record); }
    void operator()(MetaData* record) const { zelMemMetaDataFree(record); }
    void operator()(MatrixDouble* record) const { zelMemMatrixDoubleFree(record); }
    void operator()(MatrixInt* record) const { zelMemMatrixIntFree(record); }
    void operator()(NodeSet* record) const { zelMemNodeSetFree(record); }
    void operator()(GeoStiff* record) const { zelMemGeoStiffFree(record); }
};

template <class Record>
using HostRecord = std::unique_ptr<Record, FreeHostRecord>;

// First entry of a dense matrix's row-major block; null for a matrix without
// rows, whose rows pointer the host need not set.
inline double* matrixBlock(const MatrixDouble& matrix) { return matrix.rowCount > 0 ? matrix.rows[0] : nullptr; }
inline int64_t* matrixBlock(const MatrixInt& matrix) { return matrix.rowCount > 0 ? matrix.rows[0] : nullptr; }

}  // namespace zel
