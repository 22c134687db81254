// Beam-model answers: the independent nodes as the FE nodes, matrices
// reduced to them, and the dependent nodes as display and recovery nodes.
#include <algorithm>

#include "BeamChecks.h"
#include "ClassicFile.h"
#include "Items.h"
#include "Reduction.h"
#include "ZelClassicError.h"

HostRecord<FeGeometry> ClassicFile::readClassGeometry(int64_t nodeClassWanted) {
    loadSubstructure();
    classifyNodes();
    const int64_t count = nodeClassWanted == kDependentNode ? dependentNodeCount : independentNodeCount;
    if (count == 0) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    HostRecord<FeGeometry> geometry = allocateFeGeometry(6 * count, count);
    const FeGeometry& nodes = *substructure;
    int64_t position = 0;
    for (int64_t node = 0; node < nodes.nodeCount; ++node) {
        if (nodeClass[node] != nodeClassWanted) continue;
        geometry->nodeIds[position] = nodes.nodeIds[node];
        std::copy_n(nodes.nodeCoordinates->rows[node], 3, geometry->nodeCoordinates->rows[position]);
        std::copy_n(nodes.dofMapB + 6 * node, 6, geometry->dofMapB + 6 * position);
        std::copy_n(nodes.dofMapA + 6 * node, 6, geometry->dofMapA + 6 * position);
        ++position;
    }
    return geometry;
}

HostRecord<MatrixDouble> ClassicFile::readReducedMatrix(uint64_t item, int64_t offset) {
    HostRecord<MatrixDouble> stored = readStoredMatrixDouble(item, offset);
    buildCouplingMatrix();
    const MatrixDouble& coupling = *couplingMatrix;
    if (stored->columnCount != coupling.rowCount)
        failInconsistentBeamData(
            "The dimensions of the FE matrix do not match the dimension of the transformation matrix.");
    if (stored->rowCount != coupling.rowCount)
        failInconsistentBeamData("The FE matrix has %lld rows, but a matrix to reduce must be square of order %lld.",
                                 stored->rowCount, coupling.rowCount);
    const int64_t reducedOrder = coupling.columnCount;
    HostRecord<MatrixDouble> reduced = allocateMatrixDouble(reducedOrder, reducedOrder);
    accumulateReducedMatrix(*stored, coupling, *reduced);
    return reduced;
}

namespace {

// The stored list's width, which its rows carry in the file. A list without
// rows backs no width of its own: the dependent rows then need only the
// columns they fill, and a column count beyond them would size zeros for
// every dependent node from a count no byte of the file stands behind.
template <class Matrix>
int64_t displayListWidth(const Matrix& stored, int64_t dependentColumns) {
    return stored.rowCount > 0 ? stored.columnCount : dependentColumns;
}

}  // namespace

HostRecord<MatrixDouble> ClassicFile::readBeamCoordinates() {
    classifyNodes();
    HostRecord<MatrixDouble> stored = readStoredMatrixDouble(kCadCoordinatesItem, 0);
    loadSubstructure();
    if (stored->columnCount < 3)
        failInconsistentBeamData("The node list of item 20 has %lld columns, fewer than the three coordinates.",
                                 stored->columnCount);
    HostRecord<MatrixDouble> list =
        allocateMatrixDouble(dependentNodeCount + stored->rowCount, displayListWidth(*stored, 3));
    int64_t row = 0;
    for (int64_t node = 0; node < classifiedNodeCount; ++node)
        if (nodeClass[node] == kDependentNode)
            std::copy_n(substructure->nodeCoordinates->rows[node], 3, list->rows[row++]);
    for (int64_t storedRow = 0; storedRow < stored->rowCount; ++storedRow)
        std::copy_n(stored->rows[storedRow], 3, list->rows[row + storedRow]);
    return list;
}

HostRecord<MatrixInt> ClassicFile::readBeamNodeNumbers() {
    classifyNodes();
    HostRecord<MatrixInt> stored = readStoredMatrixInt(kCadNodeIdsItem);
    loadSubstructure();
    if (stored->columnCount < 1) failInconsistentBeamData("The node number list of item 22 has no column.");
    HostRecord<MatrixInt> list = allocateMatrixInt(dependentNodeCount + stored->rowCount, displayListWidth(*stored, 1));
    int64_t row = 0;
    for (int64_t node = 0; node < classifiedNodeCount; ++node)
        if (nodeClass[node] == kDependentNode) list->rows[row++][0] = substructure->nodeIds[node];
    for (int64_t storedRow = 0; storedRow < stored->rowCount; ++storedRow)
        list->rows[row + storedRow][0] = stored->rows[storedRow][0];
    return list;
}

RecoveryData ClassicFile::readBeamRecovery() {
    RecoveryData recovery;
    recovery.geometry = readClassGeometry(kDependentNode);
    classifyNodes();
    buildCouplingMatrix();
    const MatrixDouble& coupling = *couplingMatrix;
    recovery.recoveryMatrix = allocateMatrixDouble(6 * dependentNodeCount, coupling.columnCount);
    int64_t row = 0;
    for (int64_t node = 0; node < classifiedNodeCount; ++node) {
        if (nodeClass[node] != kDependentNode) continue;
        for (int64_t dof = 0; dof < 6; ++dof, ++row)
            std::copy_n(coupling.rows[6 * node + dof], coupling.columnCount, recovery.recoveryMatrix->rows[row]);
    }
    return recovery;
}
