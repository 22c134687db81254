// The beam reduction as plain dense loops, the reference that the fast
// reduction must match bit for bit, and the in-memory beam models that the
// reduction's tests and benchmark feed to both. Free of GoogleTest, so that
// the benchmark can use it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "BeamModel.h"
#include "ClassicFile.h"
#include "HostRecord.h"
#include "Reduction.h"
#include "StoredRows.h"
#include "zelHost.h"

// reduced += Tᵀ·A·T, every s and every entry of reduced summed in ascending
// index order, zeros and all.
inline void literalReducedMatrix(const MatrixDouble& stored, const MatrixDouble& coupling, MatrixDouble& reduced) {
    const int64_t order = stored.rowCount;
    const int64_t reducedOrder = coupling.columnCount;
    for (int64_t i = 0; i < order; ++i) {
        for (int64_t j = 0; j < reducedOrder; ++j) {
            double sum = 0.0;
            for (int64_t k = 0; k < order; ++k) sum += stored.rows[i][k] * coupling.rows[k][j];
            for (int64_t l = 0; l < reducedOrder; ++l) reduced.rows[l][j] += sum * coupling.rows[i][l];
        }
    }
}

// A node of an in-memory beam model: its master (its own index for an
// independent node, -1 for none) and its coordinates.
struct ModelNode {
    int64_t master;
    CoordinateTriple coordinates;
};

// The tiles of a dense T: every 6 x 6 tile with a bit set, -0.0 included,
// so that the tiles hand back T exactly.
inline CouplingTiles tilesOf(const MatrixDouble& coupling) {
    CouplingTiles tiles(coupling.rowCount, coupling.columnCount);
    for (int64_t rowBlock = 0; rowBlock < coupling.rowCount / 6; ++rowBlock)
        for (int64_t block = 0; block < coupling.columnCount / 6; ++block) {
            CouplingTile tile{rowBlock, block, {}};
            bool anyBit = false;
            for (int64_t row = 0; row < 6; ++row)
                for (int64_t column = 0; column < 6; ++column) {
                    const double entry = coupling.rows[6 * rowBlock + row][6 * block + column];
                    tile.entries[row][column] = entry;
                    anyBit = anyBit || std::signbit(entry) || entry != 0.0;
                }
            if (anyBit) tiles.append(tile);
        }
    return tiles;
}

// T as a dense matrix, row by row from its tiles.
inline HostRecord<MatrixDouble> denseOf(const CouplingTiles& tiles) {
    HostRecord<MatrixDouble> coupling = allocateMatrixDouble(tiles.rowCount(), tiles.columnCount());
    for (int64_t row = 0; row < tiles.rowCount(); ++row) tiles.denseRow(row, coupling->rows[row]);
    return coupling;
}

// The fast reduction on A in memory and a dense T.
inline void accumulateReducedMatrix(const MatrixDouble& stored, const MatrixDouble& coupling, MatrixDouble& reduced) {
    MatrixRows rows(stored);
    accumulateReducedMatrix(rows, tilesOf(coupling), reduced);
}

// T of the model, built by the reader's own coupling-matrix code from a
// partition handed to it directly.
inline HostRecord<MatrixDouble> couplingMatrixOf(const std::vector<ModelNode>& nodes) {
    const int64_t nodeCount = static_cast<int64_t>(nodes.size());
    HostRecord<FeGeometry> substructure = allocateFeGeometry(6 * nodeCount, nodeCount);
    NodePartition partition;
    partition.nodeClass.assign(nodes.size(), 0);
    partition.nodeMaster.assign(nodes.size(), 0);
    partition.independentNodes.assign(nodes.size(), 0);
    for (int64_t node = 0; node < nodeCount; ++node) {
        const ModelNode& model = nodes[static_cast<std::size_t>(node)];
        std::memcpy(substructure->nodeCoordinates->rows[node], model.coordinates.data(), 3 * sizeof(double));
        partition.nodeMaster[static_cast<std::size_t>(node)] = model.master;
        if (model.master == node) {
            partition.nodeClass[static_cast<std::size_t>(node)] = kIndependentNode;
            partition.independentNodes[static_cast<std::size_t>(partition.independentNodeCount++)] = node;
        } else {
            partition.nodeClass[static_cast<std::size_t>(node)] = kDependentNode;
            ++partition.dependentNodeCount;
        }
    }
    partition.classifiedNodeCount = nodeCount;
    return denseOf(buildCouplingTiles(partition, *substructure));
}

// Exact bit pattern of a double.
inline uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Small deterministic generator (SplitMix64), the same sequence everywhere.
class ModelRandom {
public:
    explicit ModelRandom(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform in 0 .. count-1; count > 0.
    int64_t below(int64_t count) { return static_cast<int64_t>(next() % static_cast<uint64_t>(count)); }
    // Uniform in [-1, 1).
    double symmetric() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
    bool chance(int64_t percent) { return below(100) < percent; }

private:
    uint64_t state_;
};
