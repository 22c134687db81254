// CAD node and element sections, found at fixed directory places and read
// once per handle into the handle's four lists.
#include <numeric>

#include "SectionReader.h"
#include "SlotDirectory.h"

namespace {

static_assert(sizeof(CoordinateTriple) == 3 * sizeof(double), "coordinate triples must be packed");

// CAD nodes carry no numbers: node k is numbered k + 1001.
constexpr int64_t kFirstCadNodeNumber = 1001;
// A node entry v refers to the node numbered v + 1000.
constexpr int64_t kCadNodeNumberBase = 1000;

struct RecordedElement {
    int64_t marker;
    int64_t legacyTypeCode;
};

// Elements of 2, 3 and 4 nodes enter the lists; 4-node elements share the
// 3-node marker.
bool recordedElement(int64_t nodeCount, RecordedElement& element) {
    switch (nodeCount) {
        case 2: element = {-2, 12546}; return true;
        case 3: element = {-3, 37123}; return true;
        case 4: element = {-3, 37124}; return true;
        default: return false;
    }
}

// Integers that one node entry occupies under a layout code.
int64_t nodeEntryStride(int64_t layoutCode) {
    return 1 + (layoutCode == 1 || layoutCode == 3 ? 1 : 0) + (layoutCode == 2 || layoutCode == 3 ? 1 : 0);
}

}  // namespace

int64_t SectionReader::readCadNodeCount() {
    passVersionGate(file, gates::cad);
    file.seekSection(sectionPositionAt(file, kCadNodeSectionPlace));
    const int64_t nodeCount = file.readInt32();
    // A negative count is a size beyond any array: the array itself refuses
    // it with its length error, before anything is allocated.
    if (nodeCount < 0) std::vector<CoordinateTriple>(static_cast<std::size_t>(nodeCount));
    file.requireAvailable(nodeCount, sizeof(CoordinateTriple));
    return nodeCount;
}

void SectionReader::loadCadNodes() {
    if (!cadNodeIds.empty()) return;
    const int64_t nodeCount = readCadNodeCount();
    std::vector<CoordinateTriple> coordinates(static_cast<std::size_t>(nodeCount));
    file.readDoubleBlock(3 * nodeCount, reinterpret_cast<double*>(coordinates.data()));
    std::vector<int64_t> ids(static_cast<std::size_t>(nodeCount));
    std::iota(ids.begin(), ids.end(), kFirstCadNodeNumber);
    cadNodeCoordinates.swap(coordinates);
    cadNodeIds.swap(ids);
}

// Calls visitor.element(nodeCount, element) for each recorded element and
// visitor.node(number) for each of its nodes, in stored order.
template <class Visitor>
void SectionReader::walkCadElements(Visitor& visitor) {
    passVersionGate(file, gates::cad);
    file.seekSection(sectionPositionAt(file, kCadElementSectionPlace));
    const int64_t elementCount = file.readInt32();
    // Each element record holds at least its layout code and node count. A
    // negative count stands for more elements than any file holds: the
    // records are read on until the file ends, every one taking bytes.
    if (elementCount >= 0) file.requireAvailable(elementCount, 2 * 4);
    std::vector<int64_t> nodeEntries;
    for (int64_t index = 0; index != elementCount; ++index) {
        int64_t head[2];
        file.readInt32Block(2, head);
        const int64_t layoutCode = head[0];
        const int64_t nodeCount = head[1];
        RecordedElement element{};
        const bool recorded = recordedElement(nodeCount, element);
        if (recorded) visitor.element(nodeCount, element);
        if (nodeCount <= 0) continue;
        const int64_t stride = nodeEntryStride(layoutCode);
        file.requireAvailable(nodeCount, stride * 4);
        nodeEntries.resize(static_cast<std::size_t>(nodeCount * stride));
        file.readInt32Block(nodeCount * stride, nodeEntries.data());
        if (!recorded) continue;
        for (int64_t node = 0; node < nodeCount; ++node)
            visitor.node(nodeEntries[static_cast<std::size_t>(node * stride)] + kCadNodeNumberBase);
    }
}

namespace {

struct CadListBuilder {
    std::vector<int64_t> table;
    std::vector<int64_t> connectivity;
    void element(int64_t, const RecordedElement& element) {
        table.push_back(static_cast<int64_t>(table.size()) + 1);
        connectivity.push_back(element.marker);
        connectivity.push_back(element.legacyTypeCode);
    }
    void node(int64_t number) { connectivity.push_back(number); }
};

struct CadElementCounter {
    CadElementCounts counts;
    void element(int64_t nodeCount, const RecordedElement&) {
        ++(nodeCount == 2 ? counts.lineCount : nodeCount == 3 ? counts.triangleCount : counts.quadCount);
        counts.connectivityLength += 2;
    }
    void node(int64_t) { ++counts.connectivityLength; }
};

}  // namespace

void SectionReader::loadCadElements() {
    if (!cadElementTable.empty()) return;
    CadListBuilder lists;
    walkCadElements(lists);
    cadConnectivity.swap(lists.connectivity);
    cadElementTable.swap(lists.table);
}

CadElementCounts SectionReader::countCadElements() {
    CadElementCounter counter;
    walkCadElements(counter);
    return counter.counts;
}
