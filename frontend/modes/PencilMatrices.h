// The stiffness and mass as the solver holds them: read a block of rows at
// a time into compressed rows, checked on the way (finite, symmetric entry
// by entry), then kept sparse or, when mostly filled, dense.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "modes/NaturalModes.h"

namespace zelClassic::modes {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// A square matrix in compressed rows, as read.
struct CompressedRows {
    int64_t order = 0;
    std::vector<int64_t> rowStart;  // order + 1 entries
    std::vector<int> columns;
    std::vector<double> values;

    double entry(int64_t row, int64_t column) const;
    double diagonal(int64_t row) const { return entry(row, row); }
    int64_t nonzeros() const { return static_cast<int64_t>(values.size()); }
};

// Reads the rows; false (and why) when an entry is not finite.
bool readCompressed(const MatrixRows& rows, CompressedRows& out, std::string& why);

// The first entry that differs from its mirror by more than the round-off
// of the larger of the two and of sqrt(|a_ii a_jj|), or false.
bool firstAsymmetry(const CompressedRows& a, int64_t& row, int64_t& column);
bool entryPairAgrees(double upper, double lower, double diagonalScale);

// The modes of a pair already read into compressed rows, every entry
// finite and the order above zero (what naturalModes() does once it has
// read the rows; the solver's own benchmark calls it on matrices in memory).
NaturalModes naturalModes(CompressedRows stiffness, CompressedRows mass, int64_t count, const DofPlaces* places,
                          NaturalModes result = {});

SparseMatrix toSparse(const CompressedRows& a);

// The stored entries of column j of a sparse matrix, compressed or not.
struct ColumnEntries {
    const int* rows;
    const double* values;
    int count;
};
inline ColumnEntries columnEntries(const SparseMatrix& a, Eigen::Index j) {
    const int first = a.outerIndexPtr()[j];
    const int end = a.innerNonZeroPtr() ? first + a.innerNonZeroPtr()[j] : a.outerIndexPtr()[j + 1];
    return {a.innerIndexPtr() + first, a.valuePtr() + first, end - first};
}
// a v for the pair's symmetric matrices, a column of v at a time: each
// entry of the result is a dot product of one of a's compressed columns,
// which is its row up to the round-off the symmetry check allows.
Eigen::MatrixXd symmetricTimes(const SparseMatrix& a, const Eigen::MatrixXd& v);
// |x|^T |a| |x| for each column x, for the same matrices.
Eigen::VectorXd magnitudeEnergies(const SparseMatrix& a, const Eigen::MatrixXd& x);
// The same for a dense symmetric matrix, from its lower triangle.
Eigen::MatrixXd symmetricTimes(const Eigen::MatrixXd& a, const Eigen::MatrixXd& v);
Eigen::MatrixXd toDense(const CompressedRows& a);

// Locale-independent number texts for the messages.
std::string numberText(double value);
std::string fixedText(double value, int decimals);

}  // namespace zelClassic::modes
