#pragma once

#include "CouplingTiles.h"
#include "StoredRows.h"
#include "zelHost.h"

// reduced += Tᵀ·A·T for a square A of order T.rowCount, taken from stored a
// few rows at a time in ascending order, a coupling matrix T of 6·n rows and
// 6·c columns and a reduced matrix of order T.columnCount that holds no -0.0
// (the host's zero-filled matrix). Every entry is summed in the order
//   s = sum over k ascending of A[i][k]·T[k][j], starting at +0.0,
//   reduced[l][j] += s·T[i][l] for i ascending,
// so the result is bit for bit that of the dense loops, but only the 6 x 6
// tiles of T that are not all zero cost work. Matrices that do not fit
// together throw std::invalid_argument.
void accumulateReducedMatrix(StoredRows& stored, const CouplingTiles& coupling, MatrixDouble& reduced);
