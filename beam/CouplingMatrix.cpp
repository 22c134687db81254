// Rigid-body coupling matrix T: the six DOFs of every classified node through
// the six DOFs of the independent node that carries it.
#include "ClassicFile.h"

void ClassicFile::buildCouplingMatrix() {
    if (couplingMatrix) return;
    classifyNodes();
    HostRecord<MatrixDouble> coupling = allocateMatrixDouble(6 * classifiedNodeCount, 6 * independentNodeCount);
    loadSubstructure();
    double* const* coordinates = substructure->nodeCoordinates->rows;
    for (int64_t position = 0; position < independentNodeCount; ++position) {
        for (int64_t node = 0; node < classifiedNodeCount; ++node) {
            const int64_t master = nodeMaster[node];
            if (master != independentNodes[position]) continue;
            double* const* rows = coupling->rows + 6 * node;
            const int64_t column = 6 * position;
            for (int64_t dof = 0; dof < 6; ++dof) rows[dof][column + dof] = 1.0;
            if (master == node) continue;
            // u_k = u_m + theta_m x (r_k - r_m); negation flips the sign bit,
            // so a zero offset gives -0.0.
            const double dx = coordinates[node][0] - coordinates[master][0];
            const double dy = coordinates[node][1] - coordinates[master][1];
            const double dz = coordinates[node][2] - coordinates[master][2];
            rows[0][column + 4] = dz;
            rows[0][column + 5] = -dy;
            rows[1][column + 3] = -dz;
            rows[1][column + 5] = dx;
            rows[2][column + 3] = dy;
            rows[2][column + 4] = -dx;
        }
    }
    couplingMatrix = std::move(coupling);
}
