// FE substructure section: DOF count D, node count N, N coordinate triples,
// N node numbers, then the two DOF tables (dofMapB stored first).
#include <algorithm>

#include "SectionReader.h"
#include "Items.h"
#include "SlotDirectory.h"

namespace {

template <class Entry>
void copyEntries(const Entry* from, int64_t count, Entry* to) {
    if (count > 0) std::copy_n(from, count, to);
}

}  // namespace

SubstructureCounts SectionReader::readSubstructureCounts() {
    locateSection(file, kSubstructureItem, gates::substructure);
    SubstructureCounts counts;
    counts.dofCount = file.readInt32();
    counts.nodeCount = file.readInt32();
    file.requireAvailable(counts.nodeCount, 3 * 8 + 4);
    file.requireAvailable(counts.dofCount, 2 * 4);
    return counts;
}

void SectionReader::requireSubstructureBytes(const SubstructureCounts& counts) {
    // Each count fits the rest of the file alone (above); the reads fail
    // with the same short-read error when both together do not.
    file.requireAvailable(1, counts.nodeCount * (3 * 8 + 4) + counts.dofCount * 2 * 4);
}

void SectionReader::loadSubstructure() {
    if (substructure) return;
    const auto [dofCount, nodeCount] = readSubstructureCounts();
    HostRecord<FeGeometry> geometry = allocateFeGeometry(dofCount, nodeCount);
    file.readDoubleBlock(3 * nodeCount, matrixBlock(*geometry->nodeCoordinates));
    file.readInt32Block(nodeCount, geometry->nodeIds);
    file.readInt32Block(dofCount, geometry->dofMapB);
    file.readInt32Block(dofCount, geometry->dofMapA);
    substructure = std::move(geometry);
}

HostRecord<FeGeometry> SectionReader::readStoredFeGeometry() {
    loadSubstructure();
    const FeGeometry& cached = *substructure;
    HostRecord<FeGeometry> copy = allocateFeGeometry(cached.dofCount, cached.nodeCount);
    copyEntries(matrixBlock(*cached.nodeCoordinates), 3 * cached.nodeCount, matrixBlock(*copy->nodeCoordinates));
    copyEntries(cached.nodeIds, cached.nodeCount, copy->nodeIds);
    copyEntries(cached.dofMapB, cached.dofCount, copy->dofMapB);
    copyEntries(cached.dofMapA, cached.dofCount, copy->dofMapA);
    return copy;
}
