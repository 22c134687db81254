// Rigid-body coupling matrix T: the six DOFs of every classified node through
// the six DOFs of the independent node that carries it, kept as its tiles.
#include "BeamModel.h"
#include "SectionReader.h"

CouplingTiles buildCouplingTiles(const NodePartition& partition, const FeGeometry& substructure) {
    const int64_t nodeCount = partition.classifiedNodeCount;
    const int64_t independentCount = partition.independentNodeCount;
    // Column block of each independent node; a node carried by anything
    // else (no master, or a dependent one) has no tile.
    std::vector<int64_t> columnBlockOf(static_cast<std::size_t>(nodeCount), -1);
    for (int64_t position = 0; position < independentCount; ++position)
        columnBlockOf[static_cast<std::size_t>(partition.independentNodes[static_cast<std::size_t>(position)])] =
            position;
    CouplingTiles coupling(6 * nodeCount, 6 * independentCount);
    double* const* coordinates = substructure.nodeCoordinates->rows;
    for (int64_t node = 0; node < nodeCount; ++node) {
        const int64_t master = partition.nodeMaster[static_cast<std::size_t>(node)];
        if (master < 0 || master >= nodeCount) continue;
        const int64_t position = columnBlockOf[static_cast<std::size_t>(master)];
        if (position < 0) continue;
        CouplingTile tile{node, position, {}};
        for (int64_t dof = 0; dof < 6; ++dof) tile.entries[dof][dof] = 1.0;
        if (master != node) {
            // u_k = u_m + theta_m x (r_k - r_m); negation flips the sign bit,
            // so a zero offset gives -0.0.
            const double dx = coordinates[node][0] - coordinates[master][0];
            const double dy = coordinates[node][1] - coordinates[master][1];
            const double dz = coordinates[node][2] - coordinates[master][2];
            tile.entries[0][4] = dz;
            tile.entries[0][5] = -dy;
            tile.entries[1][3] = -dz;
            tile.entries[1][5] = dx;
            tile.entries[2][3] = dy;
            tile.entries[2][4] = -dx;
        }
        coupling.append(tile);
    }
    return coupling;
}

void BeamModel::buildCouplingMatrix(SectionReader& file) {
    if (couplingBuilt_) return;
    classifyNodes(file);
    file.loadSubstructure();
    coupling_ = buildCouplingTiles(partition_, *file.substructure);
    couplingBuilt_ = true;
}
