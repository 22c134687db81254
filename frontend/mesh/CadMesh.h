// The model as a mesh: the FE nodes as vertex cells, then the CAD nodes with
// the CAD elements, the way VTK's unstructured grids hold it. Shared by
// zeldump (--vtk, --convert) and the Python package, so that all of them
// decode the CAD lists alike.
//
// The CAD lists come as matrix items: 20 the node coordinates, 22 the node
// numbers (beam models: their dependent nodes first), 19 the connectivity
// list after the host's type conversion: for each element a negative marker,
// its VTK cell type, then its node numbers.
#pragma once

#include <zelClassic/zelClassic.h>
#include <zelClassic/zelSink.h>
#include "text/FileText.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelclassic {

// Node classes as the reader's beam partition names them; ordinary models
// have class 0 for every FE node; CAD nodes are -1.
constexpr int32_t kNodeClassCad = -1;
constexpr int32_t kNodeClassOrdinary = 0;
constexpr int32_t kNodeClassIndependent = 2;
constexpr int32_t kNodeClassDependent = 3;
// What each node class means, one line per class, in the order of the values.
constexpr const char* kNodeClassLegend[] = {
    "-1 CAD node",
    "0 FE node of a model that is not a beam model",
    "2 independent node of a beam model (the nodes the reduced answers keep)",
    "3 dependent node of a beam model (carried rigidly by the independent nodes)",
};

constexpr uint8_t kVtkVertex = 1;
constexpr int64_t kBeamModelType = 10;

struct MeshNode {
    int64_t id;
    double x, y, z;
    int32_t nodeClass;
};

struct CadCell {
    int64_t type;                // a VTK cell type, as the host converted it
    std::vector<int64_t> nodes;  // CAD node numbers
};

// What the mesh is made of, gathered from the reads.
struct MeshParts {
    std::string title;
    int64_t modelType = 0;
    std::vector<MeshNode> feNodes;
    std::vector<MeshNode> cadNodes;
    std::vector<CadCell> cells;
    // Parts that failed or could not be used.
    std::vector<std::string> problems;
};

// Node count of a converted element code; 0 for a code that is none of the
// three the host converts to.
inline int nodesOfElement(int64_t code) {
    switch (code) {
        case ZEL_ELEMENT_LINE: return 2;
        case ZEL_ELEMENT_TRIANGLE: return 3;
        case ZEL_ELEMENT_QUAD: return 4;
        default: return 0;
    }
}

// Splits the converted item-19 list into cells; false with a reason when it
// does not parse.
inline bool decodeCadConnectivity(const MatrixInt& list, std::vector<CadCell>& cells, std::string& why) {
    if (list.rowCount <= 0) return true;
    if (list.columnCount != 1) {
        why = "the connectivity list has " + std::to_string(list.columnCount) + " columns, not 1";
        return false;
    }
    const int64_t* entries = list.rows[0];
    const int64_t count = list.rowCount;
    for (int64_t at = 0; at < count;) {
        if (entries[at] >= 0 || at + 1 >= count) {
            why = "no element marker at entry " + std::to_string(at);
            return false;
        }
        const int64_t code = entries[at + 1];
        const int nodes = nodesOfElement(code);
        if (nodes == 0 || nodes > count - at - 2) {
            why = "unknown element code " + std::to_string(code) + " at entry " + std::to_string(at + 1);
            return false;
        }
        cells.push_back({code, std::vector<int64_t>(entries + at + 2, entries + at + 2 + nodes)});
        at += 2 + nodes;
    }
    return true;
}

inline void addFeNodes(std::vector<MeshNode>& target, const FeGeometry& geometry, int32_t nodeClass) {
    for (int64_t k = 0; k < geometry.nodeCount; ++k) {
        const double* xyz = geometry.nodeCoordinates->rows[k];
        target.push_back({geometry.nodeIds[k], xyz[0], xyz[1], xyz[2], nodeClass});
    }
}

// The CAD nodes of items 20 and 22, past the `skipped` dependent nodes a
// beam model puts first.
inline void addCadNodes(MeshParts& parts, const MatrixDouble& coordinates, const MatrixInt& numbers,
                        int64_t skipped) {
    const MatrixDouble& c = coordinates;
    const MatrixInt& n = numbers;
    if (c.rowCount != n.rowCount || (c.rowCount > 0 && (c.columnCount < 3 || n.columnCount < 1))) {
        parts.problems.push_back("items 20 and 22 do not describe the same CAD nodes (" + std::to_string(c.rowCount) +
                                 " x " + std::to_string(c.columnCount) + " and " + std::to_string(n.rowCount) + " x " +
                                 std::to_string(n.columnCount) + ")");
        return;
    }
    for (int64_t r = skipped < 0 ? 0 : skipped; r < c.rowCount; ++r)
        parts.cadNodes.push_back({n.rows[r][0], c.rows[r][0], c.rows[r][1], c.rows[r][2], kNodeClassCad});
}

// Gathers the parts through `source`, which reads as the front end does and
// answers null for a part that is absent or failed, noting a failure itself:
//   bool metaData(MetaData&);  HostRecord<FeGeometry> geometry();
//   HostRecord<FeGeometry> recoveryNodes();  HostRecord<MatrixDouble> matrixDouble(item);
//   HostRecord<MatrixInt> matrixInt(item).
// What could not be decoded goes to the parts' problems.
template <class Source>
MeshParts gatherMeshParts(Source& source) {
    MeshParts parts;
    MetaData meta{};
    const bool haveMeta = source.metaData(meta);
    if (haveMeta) {
        parts.modelType = meta.modelType;
        parts.title = zelText::fieldText(meta.title);
    }
    const bool beam = haveMeta && parts.modelType == kBeamModelType;

    if (auto geometry = source.geometry())
        addFeNodes(parts.feNodes, *geometry, beam ? kNodeClassIndependent : kNodeClassOrdinary);
    // A beam model lists its dependent nodes ahead of the CAD nodes in items
    // 20 and 22; the recovery request says how many there are.
    int64_t dependent = 0;
    if (beam) {
        if (auto recovered = source.recoveryNodes()) {
            addFeNodes(parts.feNodes, *recovered, kNodeClassDependent);
            dependent = recovered->nodeCount;
        }
    }
    auto coordinates = source.matrixDouble(20);
    auto numbers = source.matrixInt(22);
    if (coordinates && numbers) addCadNodes(parts, *coordinates, *numbers, dependent);
    if (auto connectivity = source.matrixInt(19)) {
        std::string why;
        if (!decodeCadConnectivity(*connectivity, parts.cells, why))
            parts.problems.push_back("item 19 (CAD connectivity): " + why);
    }
    return parts;
}

// The grid as VTK stores it: points, and for every cell its type, its point
// indices in `connectivity`, and where they start in `offsets` (one entry
// more than cells, the first 0).
struct UnstructuredGrid {
    std::vector<double> points;  // x, y, z of each point
    std::vector<int64_t> nodeIds;
    std::vector<int32_t> nodeClass;
    std::vector<uint8_t> types;
    std::vector<int64_t> connectivity;
    std::vector<int64_t> offsets;
    std::vector<uint8_t> fromCad;  // per cell: 1 for a CAD element, 0 for an FE node's vertex
    int64_t feNodeCount = 0;

    int64_t pointCount() const { return static_cast<int64_t>(nodeIds.size()); }
    int64_t cellCount() const { return static_cast<int64_t>(types.size()); }
};

// False, with the reason, when a cell names a node that is not a CAD node.
inline bool buildUnstructuredGrid(const MeshParts& parts, UnstructuredGrid& grid, std::string& why) {
    grid = UnstructuredGrid();
    std::map<int64_t, int64_t> cadIndex;
    const int64_t feCount = static_cast<int64_t>(parts.feNodes.size());
    for (std::size_t k = 0; k < parts.cadNodes.size(); ++k)
        cadIndex.emplace(parts.cadNodes[k].id, feCount + static_cast<int64_t>(k));
    for (const auto* list : {&parts.feNodes, &parts.cadNodes})
        for (const MeshNode& node : *list) {
            grid.points.insert(grid.points.end(), {node.x, node.y, node.z});
            grid.nodeIds.push_back(node.id);
            grid.nodeClass.push_back(node.nodeClass);
        }
    grid.feNodeCount = feCount;
    grid.offsets.push_back(0);
    for (int64_t k = 0; k < feCount; ++k) {
        grid.types.push_back(kVtkVertex);
        grid.connectivity.push_back(k);
        grid.offsets.push_back(static_cast<int64_t>(grid.connectivity.size()));
        grid.fromCad.push_back(0);
    }
    for (const CadCell& cell : parts.cells) {
        for (int64_t node : cell.nodes) {
            const auto found = cadIndex.find(node);
            if (found == cadIndex.end()) {
                why = "a CAD element names node " + std::to_string(node) + ", which is not among the CAD nodes";
                grid = UnstructuredGrid();
                return false;
            }
            grid.connectivity.push_back(found->second);
        }
        grid.types.push_back(static_cast<uint8_t>(cell.type));
        grid.offsets.push_back(static_cast<int64_t>(grid.connectivity.size()));
        grid.fromCad.push_back(1);
    }
    return true;
}

// Per point, 1 when it is one of the FE nodes (not a CAD node) whose number
// is among `ids`, else 0.
inline std::vector<uint8_t> nodeSetMembership(const UnstructuredGrid& grid, const int64_t* ids, int64_t count) {
    std::map<int64_t, bool> inSet;
    for (int64_t k = 0; k < count; ++k) inSet[ids[k]] = true;
    std::vector<uint8_t> member(static_cast<std::size_t>(grid.pointCount()), 0);
    for (int64_t p = 0; p < grid.feNodeCount; ++p) member[static_cast<std::size_t>(p)] = inSet.count(grid.nodeIds[p]) ? 1 : 0;
    return member;
}

}  // namespace zelclassic
