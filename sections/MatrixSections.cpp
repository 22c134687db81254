// Dense matrix sections: row count, column count, then the entries row by
// row, as doubles or as 32-bit integers; the caller's function decides which.
// Items 19 to 22 come from the CAD lists when the file has CAD sections.
#include <algorithm>

#include "ClassicFile.h"
#include "Items.h"
#include "SlotDirectory.h"
#include "ZelClassicError.h"

HostRecord<MatrixDouble> ClassicFile::readMatrixDouble(uint64_t item, int64_t offset) {
    loadMetaData();
    if (isBeamModel()) {
        if (item == kReducedMassItem || item == kReducedStiffnessItem || offset != 0)
            return beam.readReducedMatrix(*this, item, offset);
        if (item == kCadCoordinatesItem) return beam.readBeamCoordinates(*this);
    }
    return readStoredMatrixDouble(item, offset);
}

HostRecord<MatrixInt> ClassicFile::readMatrixInt(uint64_t item) {
    loadMetaData();
    if (isBeamModel() && item == kCadNodeIdsItem) return beam.readBeamNodeNumbers(*this);
    return readStoredMatrixInt(item);
}

bool ClassicFile::locateStoredMatrixDouble(uint64_t item, int64_t offset, StoredMatrixShape& shape) {
    passVersionGate(file, gates::matrices);
    // The CAD coordinates answer item 20 even when an offset is given.
    if (item == kCadCoordinatesItem && readDirectoryPlace(file, kCadNodeSectionPlace) != 0) return false;
    const int64_t position = offset != 0 ? offset : sectionPosition(file, item);
    file.seekSection(position);
    shape.rowCount = file.readInt32();
    shape.columnCount = file.readInt32();
    file.requireAvailable(shape.rowCount, shape.columnCount, 8);
    shape.valuesPosition = position + 8;
    return true;
}

HostRecord<MatrixDouble> ClassicFile::readStoredMatrixDouble(uint64_t item, int64_t offset) {
    StoredMatrixShape shape;
    if (!locateStoredMatrixDouble(item, offset, shape)) {
        loadCadNodes();
        const int64_t nodeCount = static_cast<int64_t>(cadNodeCoordinates.size());
        HostRecord<MatrixDouble> matrix = allocateMatrixDouble(nodeCount, 3);
        if (nodeCount > 0)
            std::copy_n(reinterpret_cast<const double*>(cadNodeCoordinates.data()), 3 * nodeCount, matrix->rows[0]);
        return matrix;
    }
    HostRecord<MatrixDouble> matrix = allocateMatrixDouble(shape.rowCount, shape.columnCount);
    file.readDoubleBlock(shape.rowCount * shape.columnCount, matrixBlock(*matrix));
    return matrix;
}

HostRecord<MatrixInt> ClassicFile::readStoredMatrixInt(uint64_t item) {
    passVersionGate(file, gates::matrices);
    if (item == kCadNodeIdsItem && readDirectoryPlace(file, kCadNodeSectionPlace) != 0) {
        loadCadNodes();
        return listToColumnMatrix(cadNodeIds);
    }
    if ((item == kCadConnectivityItem || item == kCadElementTableItem) &&
        readDirectoryPlace(file, kCadElementSectionPlace) != 0) {
        loadCadElements();
        if (item == kCadElementTableItem) return listToColumnMatrix(cadElementTable);
        HostRecord<MatrixInt> connectivity = listToColumnMatrix(cadConnectivity);
        convertElementTypes(*connectivity);
        return connectivity;
    }
    file.seekSection(sectionPosition(file, item));
    const int64_t rowCount = file.readInt32();
    const int64_t columnCount = file.readInt32();
    file.requireAvailable(rowCount, columnCount, 4);
    HostRecord<MatrixInt> matrix = allocateMatrixInt(rowCount, columnCount);
    file.readInt32Block(rowCount * columnCount, matrixBlock(*matrix));
    if (item == kCadConnectivityItem) convertElementTypes(*matrix);
    return matrix;
}

// The host converts the first rowCount entries in place; a nonzero result is
// the error code. A matrix without columns holds no entries at all, so the
// host is given none.
void ClassicFile::convertElementTypes(MatrixInt& matrix) const {
    const int64_t entryCount = matrix.columnCount > 0 ? matrix.rowCount : 0;
    const int64_t result =
        zelElementLegacyConvertTypes(modelType(), entryCount, entryCount > 0 ? matrixBlock(matrix) : nullptr);
    if (result != 0) throw ZelClassicError(result);
}

HostRecord<MatrixInt> listToColumnMatrix(const std::vector<int64_t>& list) {
    const int64_t rowCount = static_cast<int64_t>(list.size());
    HostRecord<MatrixInt> matrix = allocateMatrixInt(rowCount, 1);
    if (rowCount > 0) std::copy(list.begin(), list.end(), matrix->rows[0]);
    return matrix;
}
