// Small beam-model files for the tests: the pattern matrix from a picture of
// its 6 x 6 blocks, the substructure with recognisable numbers, stored
// matrices and lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FileBuilder.h"

namespace beam {

inline constexpr int64_t kBeamModelCode = 7;  // metadata code of modelType 10

// One string per node, one letter per column block: 'z' a zero block (with
// -0.0 off the diagonal), 'd' a diagonal block, 'c' a coupled block (one
// off-diagonal entry besides the diagonal), 'o' a diagonal block but for one
// zero on its diagonal (so a coupled block too).
inline Bytes patternMatrix(const std::vector<std::string>& blocks) {
    const int64_t nodes = static_cast<int64_t>(blocks.size());
    const int64_t columnBlocks = nodes > 0 ? static_cast<int64_t>(blocks[0].size()) : 0;
    std::vector<double> values(static_cast<std::size_t>(36 * nodes * columnBlocks), 0.0);
    for (int64_t node = 0; node < nodes; ++node)
        for (int64_t block = 0; block < columnBlocks; ++block)
            for (int64_t row = 0; row < 6; ++row)
                for (int64_t column = 0; column < 6; ++column) {
                    const char kind = blocks[static_cast<std::size_t>(node)][static_cast<std::size_t>(block)];
                    double value = row == column ? (kind == 'z' ? 0.0 : 1.0) : -0.0;
                    if (kind == 'c' && row == 0 && column == 1) value = 0.5;
                    if (kind == 'o' && row == 5 && column == 5) value = 0.0;
                    values[static_cast<std::size_t>((6 * node + row) * 6 * columnBlocks + 6 * block + column)] = value;
                }
    return section::matrixDouble(6 * nodes, 6 * columnBlocks, values);
}

inline int64_t nodeNumber(int64_t node) { return 101 + node; }

// Substructure of the nodes: numbers 101, 102, ..., DOF entries 1000 + e in
// dofMapB and 2000 + e in dofMapA, dofsPerNode of them for each node.
inline Bytes substructure(const std::vector<std::array<double, 3>>& coordinates, int64_t dofsPerNode = 6) {
    std::vector<double> flat;
    std::vector<int64_t> ids, dofMapB, dofMapA;
    for (std::size_t node = 0; node < coordinates.size(); ++node) {
        flat.insert(flat.end(), coordinates[node].begin(), coordinates[node].end());
        ids.push_back(nodeNumber(static_cast<int64_t>(node)));
        for (int64_t dof = 0; dof < dofsPerNode; ++dof) {
            dofMapB.push_back(1000 + dofsPerNode * static_cast<int64_t>(node) + dof);
            dofMapA.push_back(2000 + dofsPerNode * static_cast<int64_t>(node) + dof);
        }
    }
    return section::substructure(flat, ids, dofMapB, dofMapA);
}

// A beam-model file: metadata, substructure (slot 1) and, unless empty, the
// pattern matrix as item 26 (slot 25).
inline FileBuilder beamFile(const std::vector<std::array<double, 3>>& coordinates,
                            const std::vector<std::string>& blocks, int64_t dofsPerNode = 6) {
    FileBuilder builder;
    builder.metaData(kBeamModelCode, "beam");
    builder.section(1, substructure(coordinates, dofsPerNode));
    if (!blocks.empty()) builder.section(25, patternMatrix(blocks));
    return builder;
}

// The identity of the given order, as a stored matrix.
inline Bytes identity(int64_t order) {
    std::vector<double> values(static_cast<std::size_t>(order * order), 0.0);
    for (int64_t i = 0; i < order; ++i) values[static_cast<std::size_t>(i * order + i)] = 1.0;
    return section::matrixDouble(order, order, values);
}

}  // namespace beam
