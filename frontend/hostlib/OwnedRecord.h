// Records handed out by the reader, owned: each is freed with the host
// library's function of its kind when its owner goes.
#pragma once

#include <zelClassic/zelClassic.h>

#include <memory>

namespace zelclassic {

struct FreeRecord {
    void operator()(FeGeometry* record) const { zelMemFeGeometryFree(record); }
    void operator()(MatrixDouble* record) const { zelMemMatrixDoubleFree(record); }
    void operator()(MatrixInt* record) const { zelMemMatrixIntFree(record); }
    void operator()(NodeSet* record) const { zelMemNodeSetFree(record); }
    void operator()(GeoStiff* record) const { zelMemGeoStiffFree(record); }
};

template <class Record>
using Owned = std::unique_ptr<Record, FreeRecord>;

// First entry of a dense matrix's row-major block; null for a matrix without
// rows, whose rows pointer the host need not set.
inline double* matrixBlock(const MatrixDouble& matrix) { return matrix.rowCount > 0 ? matrix.rows[0] : nullptr; }
inline int64_t* matrixBlock(const MatrixInt& matrix) { return matrix.rowCount > 0 ? matrix.rows[0] : nullptr; }

}  // namespace zelclassic
