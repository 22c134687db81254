/*
 * Factors K - sigma M into L D L^T, dense or sparse, and draws two things from it: the number of
 * negative pivots, which by Sylvester's law counts the eigenvalues below the shift, and the
 * operator R^-1 M R^-T for an iterative solver, with R = L |D|^1/2. A factor() that succeeds must
 * come before any solve with R, since the solves read the L and the pivots it leaves, and each new
 * shift overwrites the last. Neither form exchanges rows for stability while it eliminates, so a
 * finished factor is tried on a known right-hand side before it is reported as factored.
 */
#include "modes/ShiftedFactor.h"

#include <cmath>
#include <vector>

namespace zelClassic::modes {

namespace {

constexpr double kSolveBackTolerance = 1e-9;

Eigen::VectorXd probe(Eigen::Index n) {
    // A fixed right-hand side with no special direction.
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) b(i) = std::sin(1.0 + 0.7 * static_cast<double>(i)) + 0.5;
    return b;
}

// In-place LDL^T without pivoting, by blocks: the unit lower L below the
// diagonal of a, the pivots in d. False at a zero or non-finite pivot.
bool denseLdlt(Eigen::MatrixXd& a, Eigen::VectorXd& d) {
    // Only the lower triangle is read and written. For the rows (4, 2) and (2, 3) the first pivot
    // is 4, L gets 0.5, and the second pivot is 3 - 0.5 * 2 = 2. Order 200 runs in blocks of 96,
    // 96 and 8 columns.
    const Eigen::Index n = a.rows(), kBlock = 96;
    d.resize(n);
    for (Eigen::Index k0 = 0; k0 < n; k0 += kBlock) {
        const Eigen::Index kb = std::min(kBlock, n - k0);
        for (Eigen::Index j = k0; j < k0 + kb; ++j) {
            if (j > k0) {
                // Brings column j up to date with the columns of its own block only; those of
                // earlier blocks were already subtracted by the update at the end of each block. w
                // is row j of L times the pivots.
                const Eigen::VectorXd w =
                    (a.row(j).segment(k0, j - k0).transpose().array() * d.segment(k0, j - k0).array()).matrix();
                a.col(j).tail(n - j).noalias() -= a.block(j, k0, n - j, j - k0) * w;
            }
            const double pivot = a(j, j);
            // Without row exchanges a zero pivot ends the factor even when the matrix is regular,
            // as with the rows (0, 1) and (1, 0). Such a shift can only be reported as not
            // factored.
            if (pivot == 0 || !std::isfinite(pivot)) return false;
            d(j) = pivot;
            a.col(j).tail(n - j - 1) /= pivot;
        }
        const Eigen::Index rest = n - k0 - kb;
        if (rest > 0) {
            // Subtracts the finished block from everything right of it, L D L^T on the lower
            // triangle alone. w holds L D, so the pivots are applied once.
            const Eigen::MatrixXd w = a.block(k0 + kb, k0, rest, kb) * d.segment(k0, kb).asDiagonal();
            a.block(k0 + kb, k0 + kb, rest, rest).triangularView<Eigen::Lower>() -=
                w * a.block(k0 + kb, k0, rest, kb).transpose();
        }
    }
    return true;
}

// Keeps references to K and M, which must outlive it. After a factor a_ holds L below the
// diagonal, the pivots on it and leftovers of K - sigma M above, so it may only be read through
// the unit lower view.
class DenseFactor final : public ShiftedFactor {
public:
    DenseFactor(const Eigen::MatrixXd& k, const Eigen::MatrixXd& m) : k_(k), m_(m) {
        normA_ = 0;
    }
    Inertia factor(double sigma) override {
        sigma_ = sigma;
        Inertia inertia;
        a_ = k_ - sigma * m_;
        // Taken before denseLdlt() overwrites a_ with the factor.
        const double normA = a_.cwiseAbs().colwise().sum().maxCoeff();
        // After this return a_ is part factored and rootD_ still belongs to an earlier shift, if
        // any, so the solves mean nothing until another factor() succeeds.
        if (!denseLdlt(a_, d_)) return inertia;
        inertia.negative = (d_.array() < 0).count();
        // Multiplies by K and M themselves, as a_ no longer holds the shifted matrix; the check
        // thus compares the factor with its source.
        const auto apply = [&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return k_ * x - sigma * (m_ * x); };
        const auto solve = [&](Eigen::VectorXd x) -> Eigen::VectorXd {
            a_.triangularView<Eigen::UnitLower>().solveInPlace(x);
            x.array() /= d_.array();
            a_.triangularView<Eigen::UnitLower>().transpose().solveInPlace(x);
            return x;
        };
        inertia.factored = solvesBack(a_.rows(), apply, solve, normA);
        // The magnitude keeps the root real when pivots are negative. R R^T equals K - sigma M
        // only when every pivot is positive.
        rootD_ = d_.array().abs().sqrt();
        return inertia;
    }
    // One vector goes through the triangular solve for vectors, which is
    // several times faster than the one for blocks.
    void applyRInverse(Eigen::Ref<Eigen::MatrixXd> v) const override {
        if (v.cols() == 0) return;
        if (v.cols() == 1) {
            Eigen::Map<Eigen::VectorXd> x(v.data(), v.rows());
            a_.triangularView<Eigen::UnitLower>().solveInPlace(x);
        } else {
            a_.triangularView<Eigen::UnitLower>().solveInPlace(v);
        }
        // R^-1 = |D|^-1/2 L^-1, so the scaling follows the triangular solve; for the transpose it
        // has to come first.
        v.array().colwise() /= rootD_.array();
    }
    void applyRInverseTransposed(Eigen::Ref<Eigen::MatrixXd> v) const override {
        if (v.cols() == 0) return;
        v.array().colwise() /= rootD_.array();
        if (v.cols() == 1) {
            Eigen::Map<Eigen::VectorXd> x(v.data(), v.rows());
            a_.triangularView<Eigen::UnitLower>().transpose().solveInPlace(x);
        } else {
            a_.triangularView<Eigen::UnitLower>().transpose().solveInPlace(v);
        }
    }
    // With all pivots positive, an eigenvalue theta of this operator belongs to w^2 = sigma + 1 /
    // theta, and R^-T takes its vector to the mode shape. For sigma = -1, a w^2 of 3 shows up as
    // theta = 1/4, so the lowest modes have the largest theta, and a massless direction has theta
    // = 0.
    void applyShifted(const double* in, double* out) const override {
        Eigen::MatrixXd v = Eigen::Map<const Eigen::VectorXd>(in, m_.rows());
        applyRInverseTransposed(v);
        Eigen::MatrixXd w = massTimes(v);
        applyRInverse(w);
        Eigen::Map<Eigen::VectorXd>(out, m_.rows()) = w.col(0);
    }
    Eigen::MatrixXd massTimes(const Eigen::MatrixXd& v) const override { return symmetricTimes(m_, v); }
    Eigen::MatrixXd stiffnessTimes(const Eigen::MatrixXd& v) const override { return symmetricTimes(k_, v); }

private:
    const Eigen::MatrixXd& k_;
    const Eigen::MatrixXd& m_;
    Eigen::MatrixXd a_;
    Eigen::VectorXd d_, rootD_;
    double normA_;
};

// Works in two orders: that of the DOFs, and the fill-reducing one of the factor. applyRInverse()
// takes vectors in DOF order and returns them in the factor's, applyRInverseTransposed() goes the
// other way, and applyShifted() stays in the factor's order throughout. K and M are held by
// reference and must outlive it.
class SparseFactor final : public ShiftedFactor {
    using RowBlock = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

public:
    SparseFactor(const SparseMatrix& k, const SparseMatrix& m) : k_(k), m_(m) {
        // One symbolic analysis for every shift: the pattern of K + M.
        pattern_ = k_ + m_;
        // The analysis fits later shifts because Eigen's sparse sums store the union of both
        // patterns, even for sigma = 0 or where entries cancel. It must run before the permutation
        // is read below.
        ldlt_.analyzePattern(pattern_);
        // The mass in the factor's order, P M P^T, so that the shifted
        // operator runs without a permutation.
        const auto& permutation = ldlt_.permutationP().indices();
        std::vector<Eigen::Triplet<double, int>> entries;
        entries.reserve(static_cast<std::size_t>(m_.nonZeros()));
        // Entry (r, c) moves to (permutation(r), permutation(c)): with the permutation 2, 0, 1,
        // entry (0, 1) lands at (2, 0).
        for (int c = 0; c < m_.outerSize(); ++c)
            for (SparseMatrix::InnerIterator it(m_, c); it; ++it)
                entries.emplace_back(permutation(it.index()), permutation(c), it.value());
        permutedMass_.resize(m_.rows(), m_.cols());
        permutedMass_.setFromTriplets(entries.begin(), entries.end());
    }
    Inertia factor(double sigma) override {
        sigma_ = sigma;
        Inertia inertia;
        const SparseMatrix a = k_ - sigma * m_;
        // The largest column sum, for a symmetric matrix also the largest row sum, so normA times
        // the largest entry of x bounds each entry of a x.
        double normA = 0;
        for (int c = 0; c < a.outerSize(); ++c) {
            double sum = 0;
            for (SparseMatrix::InnerIterator it(a, c); it; ++it) sum += std::abs(it.value());
            normA = std::max(normA, sum);
        }
        ldlt_.factorize(a);
        if (ldlt_.info() != Eigen::Success) return inertia;
        const Eigen::VectorXd& d = ldlt_.vectorD();
        // Must come before the count: a NaN pivot compares false with 0 and would go missing from
        // the negative ones unnoticed.
        if (!d.allFinite() || (d.array() == 0).any()) return inertia;
        // The reordering does not disturb the count, since P A P^T has the same inertia as A.
        inertia.negative = (d.array() < 0).count();
        const auto apply = [&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return a * x; };
        const auto solve = [&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return ldlt_.solve(x); };
        inertia.factored = solvesBack(a.rows(), apply, solve, normA);
        inverseRootD_ = d.array().abs().sqrt().inverse();
        return inertia;
    }
    // The triangular solves run over L's columns once for a whole block of
    // vectors, held by rows so that each entry of L updates a contiguous
    // row; Eigen's own solve goes through L once per vector.
    void applyRInverse(Eigen::Ref<Eigen::MatrixXd> v) const override {
        if (v.cols() == 0) return;
        const Eigen::Index n = v.rows();
        const auto& permutation = ldlt_.permutationP().indices();
        if (v.cols() == 1) {
            Eigen::VectorXd y(n);
            for (Eigen::Index i = 0; i < n; ++i) y(permutation(i)) = v(i, 0);
            forwardSolve(y.data());
            v.col(0) = y.cwiseProduct(inverseRootD_);
            return;
        }
        const SparseMatrix& l = ldlt_.matrixL().nestedExpression();
        RowBlock w(n, v.cols());
        for (Eigen::Index i = 0; i < n; ++i) w.row(permutation(i)) = v.row(i);
        // Row j is final when its turn comes, because the columns before it have already been
        // subtracted; it is then taken out of the rows below.
        for (Eigen::Index j = 0; j < n; ++j) {
            const ColumnEntries column = columnEntries(l, j);
            for (int at = 0; at < column.count; ++at) w.row(column.rows[at]) -= column.values[at] * w.row(j);
        }
        v = w.array().colwise() * inverseRootD_.array();
    }
    void applyRInverseTransposed(Eigen::Ref<Eigen::MatrixXd> v) const override {
        if (v.cols() == 0) return;
        const Eigen::Index n = v.rows();
        const auto& permutation = ldlt_.permutationP().indices();
        if (v.cols() == 1) {
            Eigen::VectorXd y = v.col(0).cwiseProduct(inverseRootD_);
            backSolve(y.data());
            for (Eigen::Index i = 0; i < n; ++i) v(i, 0) = y(permutation(i));
            return;
        }
        const SparseMatrix& l = ldlt_.matrixL().nestedExpression();
        RowBlock w = v.array().colwise() * inverseRootD_.array();
        // Runs from the last column up, as row j needs the final values of the rows below it. Here
        // column j of L serves as row j of L^T.
        for (Eigen::Index j = n - 1; j >= 0; --j) {
            const ColumnEntries column = columnEntries(l, j);
            for (int at = 0; at < column.count; ++at) w.row(j) -= column.values[at] * w.row(column.rows[at]);
        }
        // Reads through the permutation where applyRInverse() writes through it, which undoes the
        // reordering.
        for (Eigen::Index i = 0; i < n; ++i) v.row(i) = w.row(permutation(i));
    }
    // R^-1 M R^-T = D^-1/2 L^-1 (P M P^T) L^-T D^-1/2, in one pass each.
    void applyShifted(const double* in, double* out) const override {
        const Eigen::Index n = m_.rows();
        Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(in, n).cwiseProduct(inverseRootD_);
        backSolve(y.data());
        // The mass product below adds into out, so whatever the caller left there has to be
        // cleared first.
        Eigen::Map<Eigen::VectorXd>(out, n).setZero();
        for (Eigen::Index j = 0; j < n; ++j) {
            const ColumnEntries column = columnEntries(permutedMass_, j);
            for (int at = 0; at < column.count; ++at) out[column.rows[at]] += column.values[at] * y(j);
        }
        forwardSolve(out);
        Eigen::Map<Eigen::VectorXd>(out, n).array() *= inverseRootD_.array();
    }
    Eigen::MatrixXd massTimes(const Eigen::MatrixXd& v) const override { return symmetricTimes(m_, v); }
    Eigen::MatrixXd stiffnessTimes(const Eigen::MatrixXd& v) const override { return symmetricTimes(k_, v); }

private:
    const SparseMatrix& k_;
    const SparseMatrix& m_;
    // y := L^-1 y and y := L^-T y, for L with its unit diagonal implied.
    void forwardSolve(double* y) const {
        // With 0.5 as the only entry of L, at (1, 0), y = (2, 3) becomes (2, 2).
        const SparseMatrix& l = ldlt_.matrixL().nestedExpression();
        for (Eigen::Index j = 0; j < l.outerSize(); ++j) {
            const ColumnEntries column = columnEntries(l, j);
            for (int at = 0; at < column.count; ++at) y[column.rows[at]] -= column.values[at] * y[j];
        }
    }
    // The transposed solve, gathering a column into one sum: with the same L, y = (2, 3) becomes
    // (0.5, 3).
    void backSolve(double* y) const {
        const SparseMatrix& l = ldlt_.matrixL().nestedExpression();
        for (Eigen::Index j = l.outerSize() - 1; j >= 0; --j) {
            const ColumnEntries column = columnEntries(l, j);
            double sum = 0;
            for (int at = 0; at < column.count; ++at) sum += column.values[at] * y[column.rows[at]];
            y[j] -= sum;
        }
    }

    SparseMatrix pattern_, permutedMass_;
    Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt_;
    Eigen::VectorXd inverseRootD_;  // |D|^-1/2
};

}  // namespace

template <class Apply, class Solve>
bool ShiftedFactor::solvesBack(Eigen::Index n, const Apply& apply, const Solve& solve, double normA) {
    const Eigen::VectorXd b = probe(n);
    const Eigen::VectorXd x = solve(b);
    // Tested first, because a largest-entry norm is not dependable once a NaN is among the values.
    if (!x.allFinite()) return false;
    const Eigen::VectorXd difference = apply(x) - b;
    const double residual = difference.lpNorm<Eigen::Infinity>();
    return residual <= kSolveBackTolerance * (normA * x.lpNorm<Eigen::Infinity>() + b.lpNorm<Eigen::Infinity>());
}

std::unique_ptr<ShiftedFactor> denseFactor(const Eigen::MatrixXd& stiffness, const Eigen::MatrixXd& mass) {
    return std::make_unique<DenseFactor>(stiffness, mass);
}

// The ordering and symbolic analysis are done here, once; numeric work waits for factor(), so
// trying several shifts on one object saves repeating them.
std::unique_ptr<ShiftedFactor> sparseFactor(const SparseMatrix& stiffness, const SparseMatrix& mass) {
    return std::make_unique<SparseFactor>(stiffness, mass);
}

}  // namespace zelClassic::modes
