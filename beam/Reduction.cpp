#include "Reduction.h"

#include <cstdint>

void accumulateReducedMatrix(const MatrixDouble& stored, const MatrixDouble& coupling, MatrixDouble& reduced) {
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
