// Displacement recovery section: node count n, DOF count d, two DOF tables
// (dofMapB stored first), then a dense matrix of r x m doubles.
#include "SectionReader.h"
#include "Items.h"
#include "SlotDirectory.h"

namespace {

// The node and DOF counts; the stream is left at the first DOF table.
void readRecoveryHead(ByteStream& file, RecoveryCounts& counts) {
    locateSection(file, kRecoveryItem, gates::recovery);
    counts.nodeCount = file.readInt32();
    counts.dofCount = file.readInt32();
    // The section carries no node data; the node count only sizes the record,
    // and a count beyond the bytes that remain cannot belong to this file.
    file.requireAvailable(counts.nodeCount, 1);
    file.requireAvailable(counts.dofCount, 2 * 4);
}

}  // namespace

RecoveryCounts SectionReader::readRecoveryCounts() {
    RecoveryCounts counts;
    readRecoveryHead(file, counts);
    file.seekSection(file.position() + 2 * 4 * counts.dofCount);
    counts.matrix = readMatrixHead(8);
    return counts;
}

RecoveryData SectionReader::readStoredRecovery() {
    RecoveryCounts counts;
    readRecoveryHead(file, counts);
    RecoveryData recovery;
    recovery.geometry = allocateFeGeometry(counts.dofCount, counts.nodeCount);
    file.readInt32Block(counts.dofCount, recovery.geometry->dofMapB);
    file.readInt32Block(counts.dofCount, recovery.geometry->dofMapA);
    const StoredMatrixShape shape = readMatrixHead(8);
    recovery.recoveryMatrix = allocateMatrixDouble(shape.rowCount, shape.columnCount);
    file.readDoubleBlock(shape.rowCount * shape.columnCount, matrixBlock(*recovery.recoveryMatrix));
    return recovery;
}
