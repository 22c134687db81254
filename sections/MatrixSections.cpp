// Dense matrix sections: row count, column count, then the entries row by
// row, as doubles or as 32-bit integers; the caller's function decides which.
// Items 19 to 22 come from the CAD lists when the file has CAD sections.
#include <algorithm>

#include "Items.h"
#include "SectionReader.h"
#include "SlotDirectory.h"
#include "ZelClassicError.h"

// Serves matrix requests in two steps: a find function passes the version gate and decides whether
// the item comes from the CAD lists, from a stored section or from nowhere, and a read function
// then builds the host record. For a stored section the find step leaves the stream at the first
// entry, so the entries must be read before anything else moves it. The byte check on the head
// comes before allocation, so a damaged count cannot ask for a huge record.
StoredMatrixShape SectionReader::readMatrixHead(int64_t bytesEach) {
    StoredMatrixShape shape;
    shape.rowCount = file.readInt32();
    shape.columnCount = file.readInt32();
    file.requireAvailable(shape.rowCount, shape.columnCount, bytesEach);
    shape.valuesPosition = file.position();
    return shape;
}

// Place 0 means the item has no CAD counterpart; a zero directory entry means this file lacks that
// CAD section.
bool SectionReader::cadListAnswers(uint64_t item) {
    const int64_t place = cadSectionPlace(item);
    return place != 0 && readDirectoryPlace(file, place) != 0;
}

// Fills shape only when the result is Stored. A nonzero offset replaces the directory lookup.
MatrixSource SectionReader::findStoredMatrixDouble(uint64_t item, int64_t offset, StoredMatrixShape& shape) {
    passVersionGate(file, gates::matrices);
    // The CAD coordinates answer item 20 even when an offset is given.
    if (item == kCadCoordinatesItem && cadListAnswers(item)) return MatrixSource::CadList;
    const int64_t position = offset != 0 ? offset : sectionPositionOrZero(file, item);
    if (position == 0) return MatrixSource::Absent;
    file.seekSection(position);
    shape = readMatrixHead(8);
    return MatrixSource::Stored;
}

MatrixSource SectionReader::findStoredMatrixInt(uint64_t item, StoredMatrixShape& shape) {
    passVersionGate(file, gates::matrices);
    // Item 20 is left out because its CAD list holds doubles; an integer request for it goes to
    // the stored section.
    if (item != kCadCoordinatesItem && cadListAnswers(item)) return MatrixSource::CadList;
    const int64_t position = sectionPositionOrZero(file, item);
    if (position == 0) return MatrixSource::Absent;
    file.seekSection(position);
    shape = readMatrixHead(4);
    return MatrixSource::Stored;
}

namespace {

// False means the CAD lists answer, so the caller must not use the shape.
bool storedOrThrow(MatrixSource source) {
    if (source == MatrixSource::Absent) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    return source == MatrixSource::Stored;
}

}  // namespace

bool SectionReader::locateStoredMatrixDouble(uint64_t item, int64_t offset, StoredMatrixShape& shape) {
    return storedOrThrow(findStoredMatrixDouble(item, offset, shape));
}

bool SectionReader::locateStoredMatrixInt(uint64_t item, StoredMatrixShape& shape) {
    return storedOrThrow(findStoredMatrixInt(item, shape));
}

// An absent matrix gives an empty record here, where the locate functions throw.
HostRecord<MatrixDouble> SectionReader::readStoredMatrixDouble(uint64_t item, int64_t offset) {
    StoredMatrixShape shape;
    const MatrixSource source = findStoredMatrixDouble(item, offset, shape);
    if (source == MatrixSource::Absent) return {};
    if (source == MatrixSource::CadList) {
        loadCadNodes();
        const int64_t nodeCount = static_cast<int64_t>(cadNodeCoordinates.size());
        HostRecord<MatrixDouble> matrix = allocateMatrixDouble(nodeCount, 3);
        // Without nodes there is no rows[0] to copy to. Otherwise one copy through it fills every
        // row, as the rows lie one after another.
        if (nodeCount > 0)
            std::copy_n(reinterpret_cast<const double*>(cadNodeCoordinates.data()), 3 * nodeCount, matrix->rows[0]);
        return matrix;
    }
    HostRecord<MatrixDouble> matrix = allocateMatrixDouble(shape.rowCount, shape.columnCount);
    file.readDoubleBlock(shape.rowCount * shape.columnCount, matrixBlock(*matrix));
    return matrix;
}

HostRecord<MatrixInt> SectionReader::readStoredMatrixInt(uint64_t item) {
    StoredMatrixShape shape;
    const MatrixSource source = findStoredMatrixInt(item, shape);
    if (source == MatrixSource::Absent) return {};
    if (source == MatrixSource::CadList) {
        if (item == kCadNodeIdsItem) {
            loadCadNodes();
            return listToColumnMatrix(cadNodeIds);
        }
        loadCadElements();
        if (item == kCadElementTableItem) return listToColumnMatrix(cadElementTable);
        HostRecord<MatrixInt> connectivity = listToColumnMatrix(cadConnectivity);
        // Converts the copy only: cadConnectivity keeps its legacy codes, so a later request does
        // not convert them twice. A lone 2-node element with entries 1 and 2 arrives as -2, 12546,
        // 1001, 1002, a 4 x 1 matrix.
        convertElementTypes(*connectivity);
        return connectivity;
    }
    HostRecord<MatrixInt> matrix = allocateMatrixInt(shape.rowCount, shape.columnCount);
    file.readInt32Block(shape.rowCount * shape.columnCount, matrixBlock(*matrix));
    if (item == kCadConnectivityItem) convertElementTypes(*matrix);
    return matrix;
}

// The host converts the first rowCount entries in place; a nonzero result is
// the error code. A matrix without columns holds no entries at all, so the
// host is given none.
void SectionReader::convertElementTypes(MatrixInt& matrix) const {
    // A 5 x 0 matrix gives 0 entries and a null pointer, not 5 entries that do not exist.
    const int64_t entryCount = matrix.columnCount > 0 ? matrix.rowCount : 0;
    const int64_t result =
        zelElementLegacyConvertTypes(modelType(), entryCount, entryCount > 0 ? matrixBlock(matrix) : nullptr);
    if (result != 0) throw ZelClassicError(result);
}

// Three values give a 3 x 1 matrix; an empty list gives a 0 x 1 record, which differs from the
// empty record of an absent item.
HostRecord<MatrixInt> listToColumnMatrix(const std::vector<int64_t>& list) {
    const int64_t rowCount = static_cast<int64_t>(list.size());
    HostRecord<MatrixInt> matrix = allocateMatrixInt(rowCount, 1);
    if (rowCount > 0) std::copy(list.begin(), list.end(), matrix->rows[0]);
    return matrix;
}
