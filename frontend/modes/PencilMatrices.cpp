/*
 * Turns a matrix delivered in blocks of rows into compressed rows, compares it with its mirror,
 * and converts it to the sparse or dense Eigen matrix that the factors work on. Reading comes
 * first, because the symmetry test and both conversions walk the row starts it leaves behind. The
 * products with vectors then lean on the outcome of that test: they take a stored column for the
 * matching row, or one triangle for both, so on an unsymmetric matrix they would give a wrong
 * product without any sign of it. The number texts at the end use to_chars, which ignores the
 * locale.
 */
#include "modes/PencilMatrices.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelClassic::modes {

namespace {

// Round-off a stored or summed entry may carry against its mirror.
constexpr double kSymmetryTolerance = 1e-9;
// Rows read at once: about 32 MiB of doubles.
constexpr int64_t kBlockEntries = int64_t{1} << 22;

}  // namespace

// A binary search, so the columns of a row must ascend, as the left-to-right scan in
// readCompressed() leaves them. An entry that is not stored reads as 0: with columns 0, 3, 7 in
// the row, asking for 5 stops at 7, which does not match.
double CompressedRows::entry(int64_t row, int64_t column) const {
    const auto first = columns.begin() + rowStart[static_cast<std::size_t>(row)];
    const auto last = columns.begin() + rowStart[static_cast<std::size_t>(row) + 1];
    const auto at = std::lower_bound(first, last, static_cast<int>(column));
    return at != last && *at == column ? values[static_cast<std::size_t>(at - columns.begin())] : 0.0;
}

// On false, out is left part-filled: the row with the bad entry may have values but has no closing
// row start, so it must not be walked. An exception from the read callback passes straight
// through.
bool readCompressed(const MatrixRows& rows, CompressedRows& out, std::string& why) {
    const int64_t n = rows.rows;
    out = CompressedRows{};
    out.order = n;
    out.rowStart.assign(1, 0);
    out.rowStart.reserve(static_cast<std::size_t>(n) + 1);
    // Order 100000 gives blocks of 41 rows; order 1000 would allow 4194, so one read takes the
    // whole matrix. The inner max avoids a division by zero at order 0, the outer one keeps the
    // loop advancing when a single row exceeds the block.
    const int64_t blockRows = std::max<int64_t>(1, kBlockEntries / std::max<int64_t>(1, n));
    std::vector<double> block;
    for (int64_t first = 0; first < n; first += blockRows) {
        const int64_t count = std::min(blockRows, n - first);
        // Every entry is read over, so the block is not cleared first.
        block.resize(static_cast<std::size_t>(count * n));
        rows.read(first, count, block.data());
        for (int64_t r = 0; r < count; ++r) {
            const double* row = block.data() + r * n;
            for (int64_t c = 0; c < n; ++c) {
                if (!std::isfinite(row[c])) {
                    why = "entry (" + std::to_string(first + r) + ", " + std::to_string(c) + ") is not a finite number";
                    return false;
                }
                // Only exact zeros are dropped. A tiny round-off entry is stored, counts towards
                // the fill and can join two parts in rigidMotionBasis().
                if (row[c] != 0) {
                    out.columns.push_back(static_cast<int>(c));
                    out.values.push_back(row[c]);
                }
            }
            // The end of one row is the start of the next, so an empty row repeats the number:
            // rows with 1, 0 and 2 nonzeros give 0, 1, 1, 3.
            out.rowStart.push_back(static_cast<int64_t>(out.values.size()));
        }
    }
    return true;
}

// The diagonal scale lets through what is left of large terms that cancelled: 1e-4 against 0
// passes between diagonals of 1e6, where the allowance is 1e-3, but would fail on the scale of the
// two entries alone.
bool entryPairAgrees(double upper, double lower, double diagonalScale) {
    const double scale = std::max({std::abs(upper), std::abs(lower), diagonalScale});
    return std::abs(upper - lower) <= kSymmetryTolerance * scale;
}

bool firstAsymmetry(const CompressedRows& a, int64_t& row, int64_t& column) {
    if (a.nonzeros() > a.order * a.order / 8) {
        // Mostly filled: by tiles of the dense matrix, so that the mirror
        // is read from cache.
        const Eigen::MatrixXd d = toDense(a);
        // The row tiles start at the column tile and r starts past c, so each pair below the
        // diagonal is compared once. The pair reported is the first in tile order, which need not
        // be the first by rows.
        constexpr int64_t kTile = 64;
        for (int64_t c0 = 0; c0 < a.order; c0 += kTile)
            for (int64_t r0 = c0; r0 < a.order; r0 += kTile)
                for (int64_t c = c0; c < std::min(c0 + kTile, a.order); ++c)
                    for (int64_t r = std::max(r0, c + 1); r < std::min(r0 + kTile, a.order); ++r)
                        if (!entryPairAgrees(d(c, r), d(r, c), std::sqrt(std::abs(d(r, r)) * std::abs(d(c, c))))) {
                            row = c;
                            column = r;
                            return true;
                        }
        return false;
    }
    // An entry whose mirror is not stored is compared with 0, so a one-sided entry is found from
    // the side that has it. A pair stored on both sides is tested twice, with the same outcome.
    for (int64_t r = 0; r < a.order; ++r)
        for (int64_t at = a.rowStart[static_cast<std::size_t>(r)]; at < a.rowStart[static_cast<std::size_t>(r) + 1];
             ++at) {
            const int64_t c = a.columns[static_cast<std::size_t>(at)];
            if (c == r) continue;
            const double scale = std::sqrt(std::abs(a.diagonal(r)) * std::abs(a.diagonal(c)));
            if (!entryPairAgrees(a.values[static_cast<std::size_t>(at)], a.entry(c, r), scale)) {
                row = std::min(r, c);
                column = std::max(r, c);
                return true;
            }
        }
    return false;
}

SparseMatrix toSparse(const CompressedRows& a) {
    // Compressed rows of the pair's full pattern are the compressed columns
    // of its transpose; a symmetric matrix is its own transpose up to the
    // round-off the check allows, and the solver reads the lower triangle.
    SparseMatrix s(a.order, a.order);
    // Both triangles are kept, since the products read whole columns. The order and the number of
    // entries must fit the matrix's int indices.
    std::vector<Eigen::Triplet<double, int>> entries;
    entries.reserve(a.values.size());
    for (int64_t r = 0; r < a.order; ++r)
        for (int64_t at = a.rowStart[static_cast<std::size_t>(r)]; at < a.rowStart[static_cast<std::size_t>(r) + 1]; ++at)
            entries.emplace_back(static_cast<int>(r), a.columns[static_cast<std::size_t>(at)],
                                 a.values[static_cast<std::size_t>(at)]);
    s.setFromTriplets(entries.begin(), entries.end());
    return s;
}

// One triangle read, half the memory traffic of the full product; a single
// vector through the product for vectors.
Eigen::MatrixXd symmetricTimes(const Eigen::MatrixXd& a, const Eigen::MatrixXd& v) {
    if (v.cols() == 0) return Eigen::MatrixXd(a.rows(), 0);
    if (v.cols() != 1) return a.selfadjointView<Eigen::Lower>() * v;
    Eigen::VectorXd y = a.selfadjointView<Eigen::Lower>() * Eigen::Map<const Eigen::VectorXd>(v.data(), v.rows());
    return Eigen::Map<const Eigen::MatrixXd>(y.data(), y.rows(), 1);
}

Eigen::MatrixXd symmetricTimes(const SparseMatrix& a, const Eigen::MatrixXd& v) {
    Eigen::MatrixXd out(a.outerSize(), v.cols());
    for (Eigen::Index c = 0; c < v.cols(); ++c) {
        const double* x = v.col(c).data();
        for (Eigen::Index j = 0; j < a.outerSize(); ++j) {
            const ColumnEntries column = columnEntries(a, j);
            double sum = 0;
            for (int at = 0; at < column.count; ++at) sum += column.values[at] * x[column.rows[at]];
            out(j, c) = sum;
        }
    }
    return out;
}

// Taking magnitudes stops terms from cancelling, so the result shows the size of what was summed,
// against which round-off can be judged. For the rows (1, -1) and (-1, 1) and x = (1, 1) the plain
// energy is 0, this one 4.
Eigen::VectorXd magnitudeEnergies(const SparseMatrix& a, const Eigen::MatrixXd& x) {
    Eigen::VectorXd energy(x.cols());
    for (Eigen::Index c = 0; c < x.cols(); ++c) {
        const double* v = x.col(c).data();
        double total = 0;
        for (Eigen::Index j = 0; j < a.outerSize(); ++j) {
            const ColumnEntries column = columnEntries(a, j);
            double sum = 0;
            for (int at = 0; at < column.count; ++at) sum += std::abs(column.values[at] * v[column.rows[at]]);
            total += std::abs(v[j]) * sum;
        }
        energy(c) = total;
    }
    return energy;
}

Eigen::MatrixXd toDense(const CompressedRows& a) {
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(a.order, a.order);
    for (int64_t r = 0; r < a.order; ++r)
        for (int64_t at = a.rowStart[static_cast<std::size_t>(r)]; at < a.rowStart[static_cast<std::size_t>(r) + 1]; ++at)
            d(r, a.columns[static_cast<std::size_t>(at)]) = a.values[static_cast<std::size_t>(at)];
    return d;
}

std::string numberText(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

// The buffer holds the largest double, 309 digits before the point, with up to 89 decimals. A
// longer text makes to_chars report an error, and the value is then given with six significant
// digits instead.
std::string fixedText(double value, int decimals) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return numberText(value);
    return std::string(text, result.ptr);
}

}  // namespace zelClassic::modes
