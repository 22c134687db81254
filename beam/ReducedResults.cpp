// Beam-model answers: the independent nodes as the FE nodes, matrices
// reduced to them, and the dependent nodes as display and recovery nodes.
#include <algorithm>

#include "BeamChecks.h"
#include "BeamModel.h"
#include "SectionReader.h"
#include "Items.h"
#include "Reduction.h"
#include "StoredRows.h"
#include "ZelClassicError.h"

namespace {

// Rows of the stored matrix read from the file at a time: enough that a read
// call costs little beside the reduction of its rows, few enough that they
// stay in cache while they are reduced.
constexpr int64_t kStreamedPanelRows = 6;

}  // namespace

int64_t BeamModel::classNodeCount(SectionReader& file, int64_t nodeClassWanted) {
    file.loadSubstructure();
    classifyNodes(file);
    const int64_t count =
        nodeClassWanted == kDependentNode ? partition_.dependentNodeCount : partition_.independentNodeCount;
    if (count == 0) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    const FeGeometry& nodes = *file.substructure;
    // Each node's six DOF entries are copied out of the DOF tables.
    if (nodes.dofCount < 6 * nodes.nodeCount)
        failInconsistentBeamData("The FE substructure has %lld DOFs, but its %lld nodes need six each.",
                                 nodes.dofCount, nodes.nodeCount);
    return count;
}

HostRecord<FeGeometry> BeamModel::readClassGeometry(SectionReader& file, int64_t nodeClassWanted) {
    const int64_t count = classNodeCount(file, nodeClassWanted);
    const FeGeometry& nodes = *file.substructure;
    HostRecord<FeGeometry> geometry = allocateFeGeometry(6 * count, count);
    int64_t position = 0;
    for (int64_t node = 0; node < nodes.nodeCount; ++node) {
        if (partition_.nodeClass[static_cast<std::size_t>(node)] != nodeClassWanted) continue;
        geometry->nodeIds[position] = nodes.nodeIds[node];
        std::copy_n(nodes.nodeCoordinates->rows[node], 3, geometry->nodeCoordinates->rows[position]);
        std::copy_n(nodes.dofMapB + 6 * node, 6, geometry->dofMapB + 6 * position);
        std::copy_n(nodes.dofMapA + 6 * node, 6, geometry->dofMapA + 6 * position);
        ++position;
    }
    return geometry;
}

int64_t BeamModel::reducedOrder(SectionReader& file, const StoredMatrixShape& shape) {
    buildCouplingMatrix(file);
    if (shape.columnCount != coupling_.rowCount())
        failInconsistentBeamData(
            "The dimensions of the FE matrix do not match the dimension of the transformation matrix.");
    if (shape.rowCount != coupling_.rowCount())
        failInconsistentBeamData("The FE matrix has %lld rows, but a matrix to reduce must be square of order %lld.",
                                 shape.rowCount, coupling_.rowCount());
    return coupling_.columnCount();
}

// A is not read into memory: its rows come from the file a panel at a time
// and are reduced while they are in cache. Its shape is checked against T
// before any value is read.
HostRecord<MatrixDouble> BeamModel::readReducedMatrix(SectionReader& file, uint64_t item, int64_t offset) {
    StoredMatrixShape shape;
    HostRecord<MatrixDouble> cadCoordinates;
    if (!file.locateStoredMatrixDouble(item, offset, shape)) {
        cadCoordinates = file.readStoredMatrixDouble(item, offset);
        shape.rowCount = cadCoordinates->rowCount;
        shape.columnCount = cadCoordinates->columnCount;
    }
    const int64_t order = reducedOrder(file, shape);
    HostRecord<MatrixDouble> reduced = allocateMatrixDouble(order, order);
    if (cadCoordinates) {
        MatrixRows rows(*cadCoordinates);
        accumulateReducedMatrix(rows, coupling_, *reduced);
    } else {
        StreamRows rows(file.file, shape.rowCount, shape.columnCount, shape.valuesPosition, kStreamedPanelRows);
        accumulateReducedMatrix(rows, coupling_, *reduced);
    }
    return reduced;
}

namespace {

// The stored list's width, which its rows carry in the file. A list without
// rows backs no width of its own: the dependent rows then need only the
// columns they fill, and a column count beyond them would size zeros for
// every dependent node from a count no byte of the file stands behind.
AnswerShape displayListShape(int64_t dependentCount, int64_t storedRows, int64_t storedColumns,
                             int64_t dependentColumns) {
    return {dependentCount + storedRows, storedRows > 0 ? storedColumns : dependentColumns};
}

// The checks of the stored lists of items 20 and 22, then the list's shape.
AnswerShape coordinateListShape(const NodePartition& partition, int64_t storedRows, int64_t storedColumns) {
    if (storedColumns < 3)
        failInconsistentBeamData("The node list of item 20 has %lld columns, fewer than the three coordinates.",
                                 storedColumns);
    return displayListShape(partition.dependentNodeCount, storedRows, storedColumns, 3);
}

AnswerShape numberListShape(const NodePartition& partition, int64_t storedRows, int64_t storedColumns) {
    if (storedColumns < 1) failInconsistentBeamData("The node number list of item 22 has no column.");
    return displayListShape(partition.dependentNodeCount, storedRows, storedColumns, 1);
}

}  // namespace

AnswerShape BeamModel::beamCoordinatesShape(SectionReader& file) {
    classifyNodes(file);
    StoredMatrixShape stored;
    if (!file.locateStoredMatrixDouble(kCadCoordinatesItem, 0, stored)) {
        stored.rowCount = file.readCadNodeCount();
        stored.columnCount = 3;
    }
    file.loadSubstructure();
    return coordinateListShape(partition_, stored.rowCount, stored.columnCount);
}

AnswerShape BeamModel::beamNodeNumbersShape(SectionReader& file) {
    classifyNodes(file);
    StoredMatrixShape stored;
    if (!file.locateStoredMatrixInt(kCadNodeIdsItem, stored)) {
        stored.rowCount = file.readCadNodeCount();
        stored.columnCount = 1;
    }
    file.loadSubstructure();
    return numberListShape(partition_, stored.rowCount, stored.columnCount);
}

AnswerShape BeamModel::beamRecoveryShape(SectionReader& file) {
    const int64_t count = classNodeCount(file, kDependentNode);
    classifyNodes(file);
    buildCouplingMatrix(file);
    return {6 * count, coupling_.columnCount()};
}

HostRecord<MatrixDouble> BeamModel::readBeamCoordinates(SectionReader& file) {
    classifyNodes(file);
    HostRecord<MatrixDouble> stored = requirePresent(file.readStoredMatrixDouble(kCadCoordinatesItem, 0));
    file.loadSubstructure();
    const AnswerShape shape = coordinateListShape(partition_, stored->rowCount, stored->columnCount);
    HostRecord<MatrixDouble> list = allocateMatrixDouble(shape.rowCount, shape.columnCount);
    int64_t row = 0;
    for (int64_t node = 0; node < partition_.classifiedNodeCount; ++node)
        if (partition_.nodeClass[static_cast<std::size_t>(node)] == kDependentNode)
            std::copy_n(file.substructure->nodeCoordinates->rows[node], 3, list->rows[row++]);
    for (int64_t storedRow = 0; storedRow < stored->rowCount; ++storedRow)
        std::copy_n(stored->rows[storedRow], 3, list->rows[row + storedRow]);
    return list;
}

HostRecord<MatrixInt> BeamModel::readBeamNodeNumbers(SectionReader& file) {
    classifyNodes(file);
    HostRecord<MatrixInt> stored = requirePresent(file.readStoredMatrixInt(kCadNodeIdsItem));
    file.loadSubstructure();
    const AnswerShape shape = numberListShape(partition_, stored->rowCount, stored->columnCount);
    HostRecord<MatrixInt> list = allocateMatrixInt(shape.rowCount, shape.columnCount);
    int64_t row = 0;
    for (int64_t node = 0; node < partition_.classifiedNodeCount; ++node)
        if (partition_.nodeClass[static_cast<std::size_t>(node)] == kDependentNode)
            list->rows[row++][0] = file.substructure->nodeIds[node];
    for (int64_t storedRow = 0; storedRow < stored->rowCount; ++storedRow)
        list->rows[row + storedRow][0] = stored->rows[storedRow][0];
    return list;
}

// The dependent nodes' rows of T, dense, built from their tiles.
RecoveryData BeamModel::readBeamRecovery(SectionReader& file) {
    RecoveryData recovery;
    recovery.geometry = readClassGeometry(file, kDependentNode);
    classifyNodes(file);
    buildCouplingMatrix(file);
    recovery.recoveryMatrix = allocateMatrixDouble(6 * partition_.dependentNodeCount, coupling_.columnCount());
    int64_t row = 0;
    for (int64_t node = 0; node < partition_.classifiedNodeCount; ++node) {
        if (partition_.nodeClass[static_cast<std::size_t>(node)] != kDependentNode) continue;
        for (int64_t dof = 0; dof < 6; ++dof, ++row)
            coupling_.denseRow(6 * node + dof, recovery.recoveryMatrix->rows[row]);
    }
    return recovery;
}
