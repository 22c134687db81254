// Displacement recovery section: node count n, DOF count d, two DOF tables
// (dofMapB stored first), then a dense matrix of r x m doubles.
#include "ClassicFile.h"
#include "Items.h"
#include "SlotDirectory.h"

RecoveryData ClassicFile::readRecoveryData() {
    loadMetaData();
    if (isBeamModel()) return beam.readBeamRecovery(*this);
    return readStoredRecovery();
}

RecoveryData ClassicFile::readStoredRecovery() {
    locateSection(file, kRecoveryItem, gates::recovery);
    const int64_t nodeCount = file.readInt32();
    const int64_t dofCount = file.readInt32();
    // The section carries no node data; the node count only sizes the record,
    // and a count beyond the bytes that remain cannot belong to this file.
    file.requireAvailable(nodeCount, 1);
    file.requireAvailable(dofCount, 2 * 4);
    RecoveryData recovery;
    recovery.geometry = allocateFeGeometry(dofCount, nodeCount);
    file.readInt32Block(dofCount, recovery.geometry->dofMapB);
    file.readInt32Block(dofCount, recovery.geometry->dofMapA);
    const int64_t rowCount = file.readInt32();
    const int64_t columnCount = file.readInt32();
    file.requireAvailable(rowCount, columnCount, 8);
    recovery.recoveryMatrix = allocateMatrixDouble(rowCount, columnCount);
    file.readDoubleBlock(rowCount * columnCount, matrixBlock(*recovery.recoveryMatrix));
    return recovery;
}
