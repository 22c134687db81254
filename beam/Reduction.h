#pragma once

#include "zelHost.h"

// reduced += Tᵀ·A·T for a square A of order T.rowCount and a reduced matrix
// of order T.columnCount. Every entry is summed in the order
//   s = sum over k ascending of A[i][k]·T[k][j], starting at +0.0,
//   reduced[l][j] += s·T[i][l] for i ascending,
// so the result is bit for bit that of the dense loops.
void accumulateReducedMatrix(const MatrixDouble& stored, const MatrixDouble& coupling, MatrixDouble& reduced);
