// Node set section: set count s, total node count t, then per set its node
// count, name length, reversed name and node numbers.
#include "SectionReader.h"
#include "Items.h"
#include "SlotDirectory.h"
#include "ZelClassicError.h"

NodeSetCounts SectionReader::readNodeSetCounts() {
    locateSection(file, kNodeSetItem, gates::nodeSets);
    NodeSetCounts counts;
    counts.setCount = file.readInt32();
    counts.totalNodeCount = file.readInt32();
    // Each set record holds at least its two counts.
    file.requireAvailable(counts.setCount, 2 * 4);
    file.requireAvailable(counts.totalNodeCount, 4);
    return counts;
}

HostRecord<NodeSet> SectionReader::readNodeSet() {
    NodeSetCounts counts;
    return readNodeSet(counts);
}

HostRecord<NodeSet> SectionReader::readNodeSet(NodeSetCounts& counts) {
    counts = readNodeSetCounts();
    const auto [setCount, totalNodeCount] = counts;
    HostRecord<NodeSet> nodeSet = takeAllocated(zelMemNodeSetAlloc(setCount, totalNodeCount));
    int64_t placed = 0;
    for (int64_t set = 0; set < setCount; ++set) {
        const int64_t nodeCount = file.readInt32();
        ByteStream::requireCount(nodeCount);
        nodeSet->setNodeCounts[set] = nodeCount;
        const int64_t nameLength = file.readInt32();
        // The name and its terminating zero must fit the host's buffer.
        if (nameLength >= ZEL_NAME_CAPACITY) throw ZelClassicError(ZEL_ERROR_NAME_TOO_LONG);
        file.readReversedString(nameLength, nodeSet->setNames->names[set]);
        if (nodeCount > totalNodeCount - placed) throw ZelClassicError(ZEL_ERROR_NODE_SET_OVERFLOW);
        file.readInt32Block(nodeCount, nodeSet->setNodeIds + placed);
        placed += nodeCount;
    }
    return nodeSet;
}
