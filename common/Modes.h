// Natural modes of a flexible body: the lowest solutions of K x = w^2 M x
// for a stiffness K and a mass M read from a classic file. zeldump and the
// Python package both call naturalModes(), so that they agree to the bit.
//
// Small orders are solved whole (Eigen's dense generalized symmetric
// solver); from kDenseOrderLimit on, only the lowest modes are sought by
// shift-invert Lanczos (Spectra) about a shift just below zero, so that the
// rigid-body modes (w^2 = 0) and the lowest elastic ones are those nearest
// to it. A stiffness with modes below that shift (negative w^2) is solved
// whole at any order, since its lowest modes are not the nearest ones.
// Frequencies are returned in Hz, mode shapes M-orthonormal.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Spectra/SymEigsSolver.h>

#include "text/FileText.h"
#include <zelClassic/zelClassic.h>

namespace zelClassic {

enum class ModesStatus {
    Solved,
    NotSquare,        // K or M is not square, or they differ in order
    Empty,            // order 0
    NotFinite,        // an entry is NaN or infinite
    NotSymmetric,     // K or M differs from its transpose beyond round-off
    MassNotPositive,  // M is not positive definite
    NoConvergence,    // the iterative solver stopped before it converged
};

struct NaturalModes {
    ModesStatus status = ModesStatus::Solved;
    std::string reason;      // for every status but Solved
    int64_t order = 0;
    std::string method;      // "dense" or "shift-invert"
    int64_t rigidBodyModes = 0;
    // Rigid-body modes first, then the lowest elastic modes asked for, in
    // ascending order: w^2, the frequency w / 2 pi in Hz (negative for a
    // negative w^2, which a K that is not positive semidefinite gives), and
    // the shapes as columns, M-orthonormal.
    std::vector<double> eigenvalues;
    std::vector<double> frequencies;
    Eigen::MatrixXd shapes;

    bool solved() const { return status == ModesStatus::Solved; }
};

// Entries stored as single precision or summed in another order differ from
// their mirror image by a few units of the last place; more than this share
// of the largest entry is a matrix that is not symmetric.
constexpr double kSymmetryTolerance = 1e-9;

// Whether a matrix is square and equals its transpose within the tolerance;
// worst receives the largest difference of an entry from its mirror.
inline bool isSymmetric(const MatrixDouble& a, double* worst = nullptr) {
    if (a.rowCount != a.columnCount) return false;
    double largest = 0, difference = 0;
    constexpr int64_t kBlock = 64;  // tiles, so that the mirror is read from cache
    for (int64_t r0 = 0; r0 < a.rowCount; r0 += kBlock)
        for (int64_t c0 = 0; c0 <= r0; c0 += kBlock)
            for (int64_t r = r0; r < std::min(r0 + kBlock, a.rowCount); ++r)
                for (int64_t c = c0; c < std::min(c0 + kBlock, r + 1); ++c) {
                    largest = std::max({largest, std::abs(a.rows[r][c]), std::abs(a.rows[c][r])});
                    difference = std::max(difference, std::abs(a.rows[r][c] - a.rows[c][r]));
                }
    if (worst) *worst = difference;
    return difference <= kSymmetryTolerance * largest;
}

// From this order on only the lowest modes are computed.
constexpr int64_t kDenseOrderLimit = 1000;

namespace modes_detail {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

inline Eigen::MatrixXd copyRecord(const MatrixDouble& record) {
    Eigen::MatrixXd copy(record.rowCount, record.columnCount);
    for (int64_t r = 0; r < record.rowCount; ++r)
        copy.row(r) = Eigen::Map<const Eigen::RowVectorXd>(record.rows[r], record.columnCount);
    return copy;
}

// w^2 below this share of the largest diagonal ratio K_ii / M_ii is taken
// for a rigid-body mode: what is left of zero after the round-off.
constexpr double kRigidTolerance = 1e-9;
constexpr double kPi = 3.14159265358979323846;


// Whether a symmetric mass is positive definite. A positive diagonal that
// outweighs the rest of each row proves it without a factor (Gershgorin), as
// for lumped masses and most consistent ones; else its Cholesky factor decides.
inline bool isPositiveDefinite(const Eigen::MatrixXd& m) {
    if (!(m.diagonal().array() > 0).all()) return false;
    bool dominant = true;
    for (Eigen::Index c = 0; c < m.cols() && dominant; ++c)
        dominant = m.col(c).cwiseAbs().sum() - m(c, c) < m(c, c);
    return dominant || Eigen::LLT<Eigen::MatrixXd>(m).info() == Eigen::Success;
}

// Shift-invert with a single factor, A = K - sigma M = R R^T: K x = w^2 M x
// is S z = mu z with S = R^-1 M R^-T, z = R^T x, mu = 1 / (w^2 - sigma), so
// the modes nearest above the shift are the largest mu. One application of
// S reads R twice and M once. Holds for a positive definite A, as a positive
// semidefinite K and a shift below zero give.
class ShiftedMass {
public:
    using Scalar = double;
    // Takes the stiffness's storage for the factor.
    ShiftedMass(Eigen::MatrixXd&& k, const Eigen::MatrixXd& m, double sigma)
        : shifted_(std::move(k)), m_(m), factor_(factorOf(shifted_, m, sigma)) {}
    bool factored() const { return factor_.info() == Eigen::Success; }
    Eigen::Index rows() const { return m_.rows(); }
    Eigen::Index cols() const { return m_.cols(); }
    void perform_op(const double* in, double* out) const {
        Eigen::Map<Eigen::VectorXd> y(out, rows());
        scratch_ = Eigen::Map<const Eigen::VectorXd>(in, rows());
        factor_.matrixU().solveInPlace(scratch_);
        y.noalias() = m_.selfadjointView<Eigen::Lower>() * scratch_;
        factor_.matrixL().solveInPlace(y);
    }
    // x = R^-T z for the modes' shapes.
    void shapes(Eigen::MatrixXd& z) const { factor_.matrixU().solveInPlace(z); }

private:
    static Eigen::MatrixXd& factorOf(Eigen::MatrixXd& k, const Eigen::MatrixXd& m, double sigma) {
        k.triangularView<Eigen::Lower>() -= sigma * m;
        return k;
    }
    Eigen::MatrixXd shifted_;
    const Eigen::MatrixXd& m_;
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> factor_;
    mutable Eigen::VectorXd scratch_;
};

}  // namespace modes_detail

// The rigid-body modes and the lowest `count` elastic modes of the pair.
inline NaturalModes naturalModes(const MatrixDouble& stiffness, const MatrixDouble& mass, int64_t count) {
    using namespace modes_detail;
    NaturalModes result;
    auto refuse = [&result](ModesStatus status, std::string reason) {
        result.status = status;
        result.reason = std::move(reason);
        return result;
    };
    const auto shape = [](const MatrixDouble& a) {
        return std::to_string(a.rowCount) + " x " + std::to_string(a.columnCount);
    };
    if (stiffness.rowCount != stiffness.columnCount || mass.rowCount != mass.columnCount ||
        stiffness.rowCount != mass.rowCount)
        return refuse(ModesStatus::NotSquare, "the stiffness (" + shape(stiffness) + ") and the mass (" + shape(mass) +
                                                  ") are not square matrices of one order");
    const int64_t n = stiffness.rowCount;
    result.order = n;
    if (n <= 0) return refuse(ModesStatus::Empty, "the matrices are empty");
    count = std::max<int64_t>(0, count);

    Eigen::MatrixXd k = copyRecord(stiffness), m = copyRecord(mass);
    if (!k.allFinite() || !m.allFinite())
        return refuse(ModesStatus::NotFinite, "the stiffness or the mass holds an entry that is not a finite number");
    double worst = 0;
    if (!isSymmetric(stiffness, &worst))
        return refuse(ModesStatus::NotSymmetric,
                      "the stiffness is not symmetric (entries differ from their mirror by up to " +
                          zelText::numberText(worst) + ")");
    if (!isSymmetric(mass, &worst))
        return refuse(ModesStatus::NotSymmetric,
                      "the mass is not symmetric (entries differ from their mirror by up to " +
                          zelText::numberText(worst) + ")");
    // The solvers read only the lower triangles, so the symmetric pair
    // needs no averaging.
    if (!isPositiveDefinite(m)) return refuse(ModesStatus::MassNotPositive, "the mass is not positive definite");

    double ratio = 0;
    for (int64_t i = 0; i < n; ++i) ratio = std::max(ratio, std::abs(k(i, i)) / m(i, i));
    const double rigidLimit = kRigidTolerance * (ratio > 0 ? ratio : 1.0);
    auto isRigid = [rigidLimit](double w2) { return std::abs(w2) <= rigidLimit; };

    Eigen::VectorXd values;
    Eigen::MatrixXd vectors;
    // Enough modes to hold the rigid ones (six for a free body) before the
    // elastic ones asked for.
    int64_t wanted = std::min<int64_t>(n, count + 6);
    // A K - sigma M that is not positive definite means modes with w^2 below
    // the shift: the lowest of them are not the ones nearest the shift, so
    // such a pair is solved whole like a small one.
    auto solveWhole = [&](const Eigen::MatrixXd& kWhole) -> bool {
        result.method = "dense";
        Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(kWhole, m, Eigen::ComputeEigenvectors |
                                                                                      Eigen::Ax_lBx);
        if (solver.info() != Eigen::Success) return false;
        values = solver.eigenvalues();
        vectors = solver.eigenvectors();
        return true;
    };
    if (n < kDenseOrderLimit || 2 * wanted + 1 > n) {
        if (!solveWhole(k)) return refuse(ModesStatus::MassNotPositive, "the mass is not positive definite");
    } else {
        // Far enough below zero that K - sigma M is well conditioned, near
        // enough that the lowest modes are the nearest ones.
        const double sigma = -1e-9 * (ratio > 0 ? ratio : 1.0);
        ShiftedMass shiftedMass(std::move(k), m, sigma);
        if (!shiftedMass.factored()) {
            if (!solveWhole(copyRecord(stiffness)))
                return refuse(ModesStatus::MassNotPositive, "the mass is not positive definite");
        } else {
            result.method = "shift-invert";
            for (;;) {
                const Eigen::Index nev = static_cast<Eigen::Index>(wanted);
                const Eigen::Index ncv = std::min<Eigen::Index>(static_cast<Eigen::Index>(n),
                                                                std::max<Eigen::Index>(2 * nev + 1, nev + 20));
                Spectra::SymEigsSolver<ShiftedMass> solver(shiftedMass, nev, ncv);
                solver.init();
                solver.compute(Spectra::SortRule::LargestAlge, 1000, 1e-10, Spectra::SortRule::LargestAlge);
                if (solver.info() != Spectra::CompInfo::Successful)
                    return refuse(ModesStatus::NoConvergence, "the iterative eigenvalue solver did not converge");
                values = sigma + solver.eigenvalues().array().inverse();
                vectors = solver.eigenvectors();
                shiftedMass.shapes(vectors);
                int64_t rigid = 0;
                for (Eigen::Index i = 0; i < values.size(); ++i) rigid += isRigid(values(i));
                // All the modes found may be rigid ones: look further.
                if (rigid + count <= wanted || 2 * (rigid + count + 6) + 1 > n) break;
                wanted = rigid + count + 6;
            }
        }
    }

    // Ascending order; Lanczos hands them out highest first.
    std::vector<Eigen::Index> order(static_cast<std::size_t>(values.size()));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Eigen::Index>(i);
    std::sort(order.begin(), order.end(), [&values](Eigen::Index a, Eigen::Index b) { return values(a) < values(b); });

    // The rigid-body modes first, then the elastic ones: a stiffness with
    // negative modes has elastic modes below the rigid ones.
    std::vector<Eigen::Index> kept, elastic;
    for (Eigen::Index i : order) {
        if (isRigid(values(i))) kept.push_back(i);
        else if (static_cast<int64_t>(elastic.size()) < count) elastic.push_back(i);
    }
    result.rigidBodyModes = static_cast<int64_t>(kept.size());
    kept.insert(kept.end(), elastic.begin(), elastic.end());
    result.shapes.resize(n, static_cast<Eigen::Index>(kept.size()));
    for (std::size_t c = 0; c < kept.size(); ++c) {
        const Eigen::Index i = kept[c];
        const double w2 = isRigid(values(i)) ? 0.0 : values(i);
        result.eigenvalues.push_back(values(i));
        result.frequencies.push_back(std::copysign(std::sqrt(std::abs(w2)), w2) / (2 * kPi));
        Eigen::VectorXd x = vectors.col(i);
        const double norm = std::sqrt(x.dot(m.selfadjointView<Eigen::Lower>() * x));
        if (norm > 0) x /= norm;
        // One sign for every solver: the largest entry positive.
        Eigen::Index largest = 0;
        x.cwiseAbs().maxCoeff(&largest);
        if (x(largest) < 0) x = -x;
        result.shapes.col(static_cast<Eigen::Index>(c)) = x;
    }
    return result;
}

}  // namespace zelClassic
