#include "modes/NaturalModes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include <Eigen/Eigenvalues>
#include <Spectra/SymEigsSolver.h>

#include "modes/PencilMatrices.h"
#include "modes/RigidBody.h"
#include "modes/ShiftedFactor.h"

namespace zelClassic {

const std::array<const char*, 6> kRigidBodyDirections = {"Tx", "Ty", "Tz", "Rx", "Ry", "Rz"};

MatrixRows recordRows(const MatrixDouble& record) {
    MatrixRows rows;
    rows.rows = record.rowCount;
    rows.columns = record.columnCount;
    rows.read = [&record](int64_t first, int64_t count, double* values) {
        if (count > 0 && record.columnCount > 0)
            std::copy(record.rows[first], record.rows[first] + count * record.columnCount, values);
    };
    return rows;
}

bool isSymmetric(const MatrixDouble& a) {
    if (a.rowCount != a.columnCount) return false;
    for (int64_t r = 0; r < a.rowCount; ++r)
        for (int64_t c = 0; c < r; ++c) {
            const double scale = std::sqrt(std::abs(a.rows[r][r]) * std::abs(a.rows[c][c]));
            if (!modes::entryPairAgrees(a.rows[c][r], a.rows[r][c], scale)) return false;
        }
    return true;
}

namespace {

using namespace modes;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// A residual ||K x - w^2 M x|| above this share of ||K|| ||x|| is refined.
constexpr double kResidualLimit = 1e-10;
// Eigenvalues closer than this share are one cluster: the count is proved
// only at a wider gap, and every member of the cluster at the N-th place is
// reported.
constexpr double kClusterGap = 1e-6;
constexpr int kProofRounds = 8;
// Units of the last place (of |x|^T |K| |x|) a zero mode's energy may
// carry: a stiffness that was itself computed (a reduction T^T A T) leaves
// its zero modes some tens of them. A refined bending mesh has real modes
// there too; the node geometry tells the two apart, and a shape that is no
// rigid-body motion of its part is a zero mode only within what the
// rounding of the stored entries allows.
constexpr double kZeroEnergyUlps = 100;
constexpr double kStoredEntryUlps = 2;
// How far (in the mass norm) a rigid-body motion's shape may lie from the
// span of the rigid-body vectors.
constexpr double kRigidMotionResidual = 1e-4;
// How far the lowest elastic mode must lie above the zero modes' round-off
// for the count at the gap between them to prove anything.
constexpr double kZeroGapFactor = 4;
// The largest order solved whole when every finite mode is asked for.
constexpr int64_t kCondensedLimit = 8000;
// A Gram matrix this close to the identity is made orthonormal to round-off
// by one Cholesky pass.
constexpr double kOrthonormalInOnePass = 1e-8;
// Modes refined together by one Rayleigh-Ritz step.
constexpr Eigen::Index kRitzBlock = 24;

// S = R^-1 M R^-T for a positive definite A = K - sigma M = R R^T: its
// eigenvalues are 1 / (w^2 - sigma), largest for the modes just above the
// shift, and 0 for the infinite modes of the massless DOFs. Vectors found
// already are projected out (deflation), so that a copy of a repeated
// eigenvalue that one run missed is the largest of the next.
class ShiftedOperator {
public:
    using Scalar = double;
    ShiftedOperator(const ShiftedFactor& factor, Eigen::Index order, const Eigen::MatrixXd* found)
        : factor_(factor), order_(order), found_(found) {}
    Eigen::Index rows() const { return order_; }
    Eigen::Index cols() const { return order_; }
    void perform_op(const double* in, double* out) const {
        if (!found_ || found_->cols() == 0) {
            factor_.applyShifted(in, out);
            return;
        }
        Eigen::VectorXd v = Eigen::Map<const Eigen::VectorXd>(in, order_);
        deflate(v);
        factor_.applyShifted(v.data(), out);
        Eigen::Map<Eigen::VectorXd> w(out, order_);
        deflate(w);
    }
    void deflate(Eigen::Ref<Eigen::MatrixXd> v) const {
        if (found_ && found_->cols() > 0) v -= *found_ * (found_->transpose() * v);
    }

private:
    const ShiftedFactor& factor_;
    Eigen::Index order_;
    const Eigen::MatrixXd* found_;
};

struct Pencil {
    int64_t order = 0;
    bool dense = false;
    Eigen::MatrixXd denseK, denseM;
    SparseMatrix sparseK, sparseM;
    Eigen::MatrixXd denseAbsK;
    Eigen::MatrixXd rigidBasis;  // M-orthonormal, empty without node geometry
    std::vector<int64_t> massless;
    double normK = 0;      // ||K||_2, from below
    double largestRatio = 0;  // max K_ii / M_ii where M_ii > 0
    double meanMass = 0;
};

double twoNormEstimate(const std::function<Eigen::VectorXd(const Eigen::VectorXd&)>& times, Eigen::Index n) {
    Eigen::VectorXd x = Eigen::VectorXd::Ones(n) / std::sqrt(static_cast<double>(n));
    for (Eigen::Index i = 0; i < n; i += 7) x(i) = -x(i);
    double estimate = 0;
    for (int step = 0; step < 40; ++step) {
        Eigen::VectorXd y = times(x);
        const double norm = y.norm();
        if (norm == 0) break;
        estimate = std::max(estimate, norm);
        x = y / norm;
    }
    return estimate;
}

// Whether the mass, outside its zero rows, is positive definite.
bool massIsPositiveDefinite(const CompressedRows& m, const std::vector<int64_t>& kept, const Eigen::MatrixXd* dense) {
    // A positive diagonal that outweighs the rest of each row proves it
    // without a factor (Gershgorin), as for lumped masses and most
    // consistent ones.
    bool dominant = true;
    for (int64_t r : kept) {
        double off = 0;
        for (int64_t at = m.rowStart[static_cast<std::size_t>(r)]; at < m.rowStart[static_cast<std::size_t>(r) + 1]; ++at)
            if (m.columns[static_cast<std::size_t>(at)] != r) off += std::abs(m.values[static_cast<std::size_t>(at)]);
        if (!(m.diagonal(r) > off)) dominant = false;
        if (!(m.diagonal(r) > 0)) return false;
    }
    if (dominant) return true;
    if (dense) {
        // A mostly filled mass: the blocked dense factor.
        if (static_cast<int64_t>(kept.size()) == m.order) return Eigen::LLT<Eigen::MatrixXd>(*dense).info() == Eigen::Success;
        const Eigen::VectorXi at = Eigen::Map<const Eigen::Matrix<int64_t, Eigen::Dynamic, 1>>(
                                       kept.data(), static_cast<Eigen::Index>(kept.size()))
                                       .cast<int>();
        const Eigen::MatrixXd reduced = (*dense)(at, at);
        return Eigen::LLT<Eigen::MatrixXd>(reduced).info() == Eigen::Success;
    }
    std::vector<int> position(static_cast<std::size_t>(m.order), -1);
    for (std::size_t i = 0; i < kept.size(); ++i) position[static_cast<std::size_t>(kept[i])] = static_cast<int>(i);
    std::vector<Eigen::Triplet<double, int>> entries;
    for (int64_t r : kept)
        for (int64_t at = m.rowStart[static_cast<std::size_t>(r)]; at < m.rowStart[static_cast<std::size_t>(r) + 1]; ++at) {
            const int c = position[static_cast<std::size_t>(m.columns[static_cast<std::size_t>(at)])];
            if (c >= 0) entries.emplace_back(position[static_cast<std::size_t>(r)], c, m.values[static_cast<std::size_t>(at)]);
        }
    const int k = static_cast<int>(kept.size());
    SparseMatrix reduced(k, k);
    reduced.setFromTriplets(entries.begin(), entries.end());
    Eigen::SimplicialLLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> llt(reduced);
    return llt.info() == Eigen::Success;
}

// What one pass of the eigensolver left: Ritz vectors and their values.
struct RitzPairs {
    Eigen::MatrixXd z;        // in the shifted space, orthonormal
    Eigen::MatrixXd x;        // the shapes
    Eigen::MatrixXd kx;       // K x
    Eigen::VectorXd values;   // w^2, ascending
    Eigen::VectorXd zeroBound;
    // Zero only by the band of a computed stiffness, with no geometry to
    // show the shape a rigid-body motion.
    std::vector<char> needsGeometry;
};

class Solver {
public:
    // gapAboveZero: the count at the gap is taken at a positive shift even
    // when nothing is found at zero (for zero modes set apart beside it).
    Solver(Pencil& pencil, int64_t count, NaturalModes& result, bool gapAboveZero)
        : p_(pencil), count_(count), result_(result), gapAboveZero_(gapAboveZero) {
        factor_ = p_.dense ? denseFactor(p_.denseK, p_.denseM) : sparseFactor(p_.sparseK, p_.sparseM);
        finite_ = p_.order - static_cast<int64_t>(p_.massless.size());
        count_ = std::min(count_, finite_);
    }

    bool solve();

private:
    Eigen::MatrixXd times(bool stiffness, const Eigen::MatrixXd& v) const {
        return stiffness ? factor_->stiffnessTimes(v) : factor_->massTimes(v);
    }
    // A shift below every eigenvalue, where K - sigma M is positive definite.
    bool findWorkingShift(double start);
    void shiftTowardLowestMode();
    // Moves the shift to the geometric mean of the zero modes' round-off
    // and the lowest elastic mode, when it lies far below that mode.
    bool shiftBesideZeroModes(double zeroTop, double elastic);
    Eigen::VectorXd zeroEnergyBound(const Eigen::MatrixXd& x) const;
    // The band about zero the energy of each M-normalised shape must lie in
    // for a zero mode.
    Eigen::VectorXd zeroBands(const Eigen::MatrixXd& x, const Eigen::VectorXd& energy,
                              std::vector<char>& needsGeometry) const;
    bool wholeSpectrum(int64_t wanted);
    bool lanczos(int64_t wanted, bool deflated);
    void rayleighRitz();
    Eigen::MatrixXd shiftedSpace(const Eigen::MatrixXd& x) const;
    bool condensedWhole();
    void refineUntilAccurate();
    void inverseIteration();
    Eigen::Index ritzBlock(Eigen::Index found) const {
        return std::min<Eigen::Index>(
            found, kRitzBlock + static_cast<Eigen::Index>(std::min<int64_t>(count_ + zerosSeen_, 1024)));
    }
    Inertia countAt(double sigma);
    void finish(int64_t reported, int64_t zeroModes, int64_t negatives);
    bool fail(ModesStatus status, std::string reason) {
        result_.status = status;
        result_.reason = std::move(reason);
        return false;
    }

    Pencil& p_;
    int64_t count_;
    NaturalModes& result_;
    std::unique_ptr<ShiftedFactor> factor_;
    int64_t finite_ = 0;
    double workingShift_ = 0;
    int64_t zerosSeen_ = 0;  // zero and negative modes of the last pass
    RitzPairs ritz_;
    bool gapAboveZero_;
};

Inertia Solver::countAt(double sigma) {
    // A shift that lands on an eigenvalue, or a factor that lost its
    // accuracy there, is moved a little and tried again.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const double moved = sigma * (1 + 1e-7 * attempt * (attempt % 2 ? 1 : -1));
        const Inertia inertia = factor_->factor(moved);
        if (inertia.factored) return inertia;
        result_.steps.push_back("the count's shift " + numberText(moved) + " did not factor accurately; moved");
    }
    return Inertia{};
}

bool Solver::findWorkingShift(double start) {
    double sigma = start;
    for (int attempt = 0; attempt < 40; ++attempt, sigma *= 10) {
        const Inertia inertia = factor_->factor(sigma);
        if (inertia.positiveDefinite()) {
            workingShift_ = sigma;
            return true;
        }
        result_.steps.push_back("K - sigma M is not positive definite at sigma = " + numberText(sigma) +
                                "; the shift moves down");
    }
    return fail(ModesStatus::StiffnessMassless,
                "no shift makes K - sigma M positive definite: the stiffness is singular or indefinite where the "
                "mass is zero (a motion without stiffness and without mass)");
}

// Lanczos converges at the rate the shifted eigenvalues 1 / (w^2 - sigma)
// stand apart. A shift far below the lowest mode (compared with that mode's
// distance from zero) separates the lowest modes poorly; so does one far
// below the lowest elastic mode of a free body, compared with the zero
// modes' round-off. A rough first look places the shift before the search;
// the factor at the new shift must be positive definite (no mode below it)
// or the shift stays.
void Solver::shiftTowardLowestMode() {
    // A few Lanczos steps without restart.
    const Eigen::Index n = p_.order, steps = std::min<Eigen::Index>(n - 1, 20);
    ShiftedOperator op(*factor_, n, nullptr);
    Eigen::MatrixXd q(n, steps + 1);
    for (Eigen::Index i = 0; i < n; ++i) q(i, 0) = std::cos(0.37 * static_cast<double>(i)) + 0.1;
    q.col(0).normalize();
    Eigen::VectorXd alpha(steps), beta(steps);
    Eigen::Index done = 0;
    for (Eigen::Index j = 0; j < steps; ++j) {
        Eigen::VectorXd w(n);
        op.perform_op(q.col(j).data(), w.data());
        alpha(j) = q.col(j).dot(w);
        for (int pass = 0; pass < 2; ++pass) w -= q.leftCols(j + 1) * (q.leftCols(j + 1).transpose() * w);
        beta(j) = w.norm();
        done = j + 1;
        if (!(beta(j) > kEpsilon * std::abs(alpha(j)))) break;
        q.col(j + 1) = w / beta(j);
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz;
    ritz.computeFromTridiagonal(alpha.head(done), beta.head(std::max<Eigen::Index>(done - 1, 0)));
    if (ritz.info() != Eigen::Success) return;
    // The shapes of the largest few Ritz values, which are the lowest modes'
    // first estimates, and their Rayleigh quotients: these are accurate to
    // the square of the shapes' error, where 1 / theta + sigma loses what
    // the shift's distance cancels.
    const Eigen::Index few = std::min<Eigen::Index>(done, 8);
    Eigen::MatrixXd x = q.leftCols(done) * ritz.eigenvectors().rightCols(few).rowwise().reverse();
    factor_->applyRInverseTransposed(x);
    const Eigen::MatrixXd mx = times(false, x), kx = times(true, x);
    Eigen::VectorXd energy(few);
    for (Eigen::Index c = 0; c < few; ++c) {
        const double mass = x.col(c).dot(mx.col(c));
        if (!(mass > 0)) return;
        energy(c) = x.col(c).dot(kx.col(c)) / mass;
        x.col(c) /= std::sqrt(mass);
    }
    std::vector<char> needsGeometry;
    const Eigen::VectorXd floor = zeroBands(x, energy, needsGeometry);
    double zeroTop = 0;
    for (Eigen::Index c = 0; c < few; ++c) {
        if (std::abs(energy(c)) <= floor(c)) {
            zeroTop = std::max(zeroTop, std::abs(energy(c)) + floor(c));
            continue;
        }
        if (!(energy(c) > 0)) return;
        if (zeroTop > 0) {
            shiftBesideZeroModes(zeroTop, energy(c));
            return;
        }
        // No zero mode: just below the lowest mode, which lies at or below
        // the estimate. From a shift far below zero, shares of the distance
        // would stay far below; a shift a little below zero is as good for
        // the search as any the estimate can place.
        std::vector<double> candidates;
        if (-workingShift_ > energy(c)) candidates = {0.9 * energy(c), 0.5 * energy(c), -0.01 * energy(c)};
        else candidates = {workingShift_ + 0.98 * (energy(c) - workingShift_), workingShift_ + 0.8 * (energy(c) - workingShift_)};
        for (const double nearer : candidates) {
            if (factor_->factor(nearer).positiveDefinite()) {
                result_.steps.push_back("the shift moves from " + numberText(workingShift_) + " to " +
                                        numberText(nearer) + ", just below the lowest mode");
                workingShift_ = nearer;
                return;
            }
        }
        return;
    }
}

bool Solver::wholeSpectrum(int64_t wanted) {
    const Eigen::Index n = p_.order;
    Eigen::MatrixXd s = Eigen::MatrixXd::Identity(n, n);
    factor_->applyRInverseTransposed(s);
    s = times(false, s);
    factor_->applyRInverse(s);
    s = 0.5 * (s + s.transpose()).eval();
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(s);
    if (eigen.info() != Eigen::Success) return fail(ModesStatus::NoConvergence, "the dense eigenvalue solver failed");
    // The largest 1 / (w^2 - sigma) are the lowest modes; the infinite ones
    // (zero) come last. Only those wanted go on to the Rayleigh-Ritz step,
    // whose round-off grows with the largest eigenvalue it holds.
    ritz_.z = eigen.eigenvectors().rightCols(std::min<int64_t>(wanted, finite_)).rowwise().reverse();
    result_.method = "dense";
    return true;
}

bool Solver::lanczos(int64_t wanted, bool deflated) {
    const Eigen::Index n = p_.order;
    const Eigen::MatrixXd previous = deflated ? ritz_.z : Eigen::MatrixXd(n, 0);
    ShiftedOperator op(*factor_, n, deflated ? &previous : nullptr);
    const Eigen::Index room = finite_ - previous.cols();
    const Eigen::Index nev = std::min<Eigen::Index>(wanted, room - 1);
    if (nev < 1) return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Eigen::Index ncv = std::min<Eigen::Index>(n, std::max<Eigen::Index>(2 * nev + 1, nev + 20) * (attempt + 1));
        Spectra::SymEigsSolver<ShiftedOperator> solver(op, nev, ncv);
        Eigen::MatrixXd start(n, 1);
        for (Eigen::Index i = 0; i < n; ++i) start(i, 0) = std::cos(0.37 * static_cast<double>(i) * (attempt + 1)) + 0.1;
        op.deflate(start);
        solver.init(start.data());
        solver.compute(Spectra::SortRule::LargestAlge, 1000, 1e-10, Spectra::SortRule::LargestAlge);
        if (solver.info() != Spectra::CompInfo::Successful) continue;
        Eigen::MatrixXd found = solver.eigenvectors();
        op.deflate(found);
        Eigen::MatrixXd z(n, previous.cols() + found.cols());
        z << previous, found;
        // Orthonormal again after the projection.
        Eigen::HouseholderQR<Eigen::MatrixXd> qr(z);
        ritz_.z = qr.householderQ() * Eigen::MatrixXd::Identity(n, z.cols());
        result_.method = "shift-invert";
        return true;
    }
    return fail(ModesStatus::NoConvergence, "the iterative eigenvalue solver did not converge");
}

bool Solver::shiftBesideZeroModes(double zeroTop, double elastic) {
    const double better = -std::sqrt(zeroTop * elastic);
    if (!(elastic > 0 && zeroTop > 0 && -workingShift_ > 0.05 * elastic && better > 0.1 * workingShift_)) return false;
    if (!factor_->factor(better).positiveDefinite()) return false;
    result_.steps.push_back("the shift moves from " + numberText(workingShift_) + " to " + numberText(better) +
                            ", nearer the lowest modes");
    workingShift_ = better;
    return true;
}

// A zero mode's energy x^T K x is what round-off in K x leaves: a few units
// of the last place of |x|^T |K| |x|, whatever the mass and whatever the
// units of each DOF; and at least what a shape wrong in its last place
// (eps ||x||) may hold, where K x has nothing to cancel (a mass without
// stiffness).
Eigen::VectorXd Solver::zeroEnergyBound(const Eigen::MatrixXd& x) const {
    Eigen::VectorXd magnitudeEnergy;
    if (p_.dense) {
        const Eigen::MatrixXd magnitude = x.cwiseAbs();
        magnitudeEnergy = (magnitude.cwiseProduct(p_.denseAbsK * magnitude)).colwise().sum().transpose();
    } else {
        magnitudeEnergy = modes::magnitudeEnergies(p_.sparseK, x);
    }
    return kEpsilon * (magnitudeEnergy + kEpsilon * p_.normK * x.colwise().squaredNorm().transpose());
}

Eigen::VectorXd Solver::zeroBands(const Eigen::MatrixXd& x, const Eigen::VectorXd& energy,
                                  std::vector<char>& needsGeometry) const {
    const Eigen::VectorXd unit = zeroEnergyBound(x);
    const Eigen::Index k = x.cols();
    needsGeometry.assign(static_cast<std::size_t>(k), 0);
    std::vector<Eigen::Index> between;  // above the stored entries' rounding, within a computed stiffness's
    for (Eigen::Index i = 0; i < k; ++i)
        if (std::abs(energy(i)) > kStoredEntryUlps * unit(i) && std::abs(energy(i)) <= kZeroEnergyUlps * unit(i))
            between.push_back(i);
    if (p_.rigidBasis.cols() == 0) {
        for (Eigen::Index i : between) needsGeometry[static_cast<std::size_t>(i)] = 1;
        return kZeroEnergyUlps * unit;
    }
    Eigen::VectorXd band = kStoredEntryUlps * unit;
    if (between.empty()) return band;
    // 1 - |B^T M x|^2 is the squared distance of x from the rigid span.
    const Eigen::MatrixXd along = p_.rigidBasis.transpose() * times(false, x(Eigen::all, between));
    for (std::size_t j = 0; j < between.size(); ++j) {
        const Eigen::Index i = between[j];
        const double distance = std::sqrt(std::max(0.0, 1 - along.col(static_cast<Eigen::Index>(j)).squaredNorm()));
        if (distance <= kRigidMotionResidual) band(i) = std::abs(energy(i)) + kStoredEntryUlps * unit(i);
    }
    return band;
}

// Rayleigh-Ritz on the pair itself: the best shapes and w^2 in the span of
// what was found, M-orthonormal.
void Solver::rayleighRitz() {
    Eigen::MatrixXd x = ritz_.z;
    factor_->applyRInverseTransposed(x);
    // The lowest block is rotated together; its round-off is that of its
    // largest eigenvalue, so the modes above it keep their own Rayleigh
    // quotients.
    const Eigen::Index k = x.cols(), block = ritzBlock(k);
    const Eigen::MatrixXd lowestPart = block < k ? Eigen::MatrixXd(x.leftCols(block)) : Eigen::MatrixXd();
    const Eigen::MatrixXd& lowest = block < k ? lowestPart : x;
    const Eigen::MatrixXd kx = times(true, lowest), mx = times(false, lowest);
    Eigen::MatrixXd kr = lowest.transpose() * kx, mr = lowest.transpose() * mx;
    kr = 0.5 * (kr + kr.transpose()).eval();
    mr = 0.5 * (mr + mr.transpose()).eval();
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> reduced(kr, mr);
    x.leftCols(block) = lowest * reduced.eigenvectors();
    // Once more M-orthonormal, each shape mixed only with those below it.
    // A Cholesky pass leaves an error of round-off times the square of the
    // Gram matrix's condition: a second pass when the first began far from
    // the identity, as for Gram-Schmidt.
    for (int pass = 0; pass < 2; ++pass) {
        const Eigen::MatrixXd gram = x.transpose() * times(false, x);
        Eigen::LLT<Eigen::MatrixXd> llt(0.5 * (gram + gram.transpose()));
        if (llt.info() == Eigen::Success) x = llt.matrixU().solve(x.transpose()).transpose();
        if ((gram - Eigen::MatrixXd::Identity(k, k)).cwiseAbs().maxCoeff() <= kOrthonormalInOnePass) break;
    }
    Eigen::MatrixXd kxAll = times(true, x);
    Eigen::VectorXd values(k);
    for (Eigen::Index i = 0; i < k; ++i) values(i) = x.col(i).dot(kxAll.col(i));
    if (std::is_sorted(values.begin(), values.end())) {
        ritz_.x = std::move(x);
        ritz_.kx = std::move(kxAll);
        ritz_.values = std::move(values);
    } else {
        std::vector<Eigen::Index> order(static_cast<std::size_t>(k));
        for (Eigen::Index i = 0; i < k; ++i) order[static_cast<std::size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&values](Eigen::Index a, Eigen::Index b) { return values(a) < values(b); });
        ritz_.x.resize(x.rows(), k);
        ritz_.kx.resize(x.rows(), k);
        ritz_.values.resize(k);
        for (Eigen::Index i = 0; i < k; ++i) {
            ritz_.x.col(i) = x.col(order[static_cast<std::size_t>(i)]);
            ritz_.kx.col(i) = kxAll.col(order[static_cast<std::size_t>(i)]);
            ritz_.values(i) = values(order[static_cast<std::size_t>(i)]);
        }
    }
    ritz_.zeroBound = zeroBands(ritz_.x, ritz_.values, ritz_.needsGeometry);
}

// z = R^T x = R^-1 A x: the shapes back in the shifted space.
Eigen::MatrixXd Solver::shiftedSpace(const Eigen::MatrixXd& x) const {
    // Shapes of distinct modes are A-orthogonal, so these are orthonormal
    // once normalised.
    Eigen::MatrixXd ax = times(true, x) - factor_->sigma() * times(false, x);
    factor_->applyRInverse(ax);
    ax.colwise().normalize();
    return ax;
}

// Every finite mode of a pair with massless DOFs: those DOFs condensed out
// exactly (K_ff - K_fm K_mm^-1 K_mf), the rest solved whole. The shifted
// operator cannot tell the highest finite modes from the infinite ones.
bool Solver::condensedWhole() {
    const Eigen::MatrixXd k = p_.dense ? p_.denseK : Eigen::MatrixXd(p_.sparseK);
    const Eigen::MatrixXd m = p_.dense ? p_.denseM : Eigen::MatrixXd(p_.sparseM);
    std::vector<Eigen::Index> free, massless(p_.massless.begin(), p_.massless.end());
    std::vector<char> isMassless(static_cast<std::size_t>(p_.order), 0);
    for (int64_t i : p_.massless) isMassless[static_cast<std::size_t>(i)] = 1;
    for (Eigen::Index i = 0; i < p_.order; ++i)
        if (!isMassless[static_cast<std::size_t>(i)]) free.push_back(i);
    const Eigen::MatrixXd kmm = k(massless, massless), kmf = k(massless, free);
    Eigen::LLT<Eigen::MatrixXd> llt(kmm);
    if (llt.info() != Eigen::Success) return false;
    const Eigen::MatrixXd coupling = llt.solve(kmf);
    Eigen::MatrixXd kc = k(free, free) - kmf.transpose() * coupling;
    kc = 0.5 * (kc + kc.transpose()).eval();
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> whole(kc, m(free, free));
    if (whole.info() != Eigen::Success) return false;
    Eigen::MatrixXd x(p_.order, static_cast<Eigen::Index>(free.size()));
    x(free, Eigen::all) = whole.eigenvectors();
    x(massless, Eigen::all) = -coupling * whole.eigenvectors();
    ritz_.z = shiftedSpace(x);
    result_.method = "dense";
    result_.steps.push_back("every finite mode: the massless DOFs condensed out");
    return true;
}

// One step of inverse iteration, z = R^-1 M x, each shape on its own: an
// orthogonalisation here would mix the shapes above the Rayleigh-Ritz block.
void Solver::inverseIteration() {
    const Eigen::Index block = ritzBlock(ritz_.x.cols());
    Eigen::MatrixXd lowest = times(false, ritz_.x.leftCols(block));
    factor_->applyRInverse(lowest);
    lowest.colwise().normalize();
    // Above the block the shapes stay as they are.
    ritz_.z.resize(ritz_.x.rows(), ritz_.x.cols());
    ritz_.z.leftCols(block) = lowest;
    ritz_.z.rightCols(ritz_.x.cols() - block) = shiftedSpace(ritz_.x.rightCols(ritz_.x.cols() - block));
}

void Solver::refineUntilAccurate() {
    for (int round = 0; round < 4; ++round) {
        rayleighRitz();
        // Only what is reported must be accurate; the modes beyond it merely
        // place the shift of the count.
        const Eigen::Index checked = ritzBlock(ritz_.x.cols());
        const Eigen::MatrixXd residual = ritz_.kx.leftCols(checked) -
                                         times(false, ritz_.x.leftCols(checked)) * ritz_.values.head(checked).asDiagonal();
        bool accurate = true;
        for (Eigen::Index i = 0; i < checked && accurate; ++i)
            accurate = residual.col(i).norm() <= kResidualLimit * p_.normK * ritz_.x.col(i).norm();
        if (accurate || round == 3) return;
        result_.steps.push_back("residuals above the limit: one more step of inverse iteration");
        inverseIteration();
    }
}

bool Solver::solve() {
    result_.storage = p_.dense ? "dense" : "sparse";
    // Start between the round-off floor and the top of the spectrum, so
    // that K - sigma M is well conditioned even for a free body.
    const double floor = std::max(kEpsilon * p_.normK / std::max(p_.meanMass, 1e-300), 1e-300);
    const double top = p_.largestRatio > 0 ? p_.largestRatio : 1.0;
    if (!findWorkingShift(-std::sqrt(floor * std::max(top, floor)))) return false;

    const bool whole = p_.order < kDenseOrderLimit;
    int64_t wanted = std::min<int64_t>(finite_, count_ + 6 + count_ / 4);
    if (!whole && 2 * wanted + 20 <= finite_) shiftTowardLowestMode();
    bool deflate = false, cleanNext = false, cleaned = false;
    int reshifts = 0;
    for (int round = 0; round < kProofRounds; ++round) {
        const bool allAtOnce = whole || 2 * wanted + 20 > finite_;
        // The counts factor at other shifts.
        if (factor_->sigma() != workingShift_) factor_->factor(workingShift_);
        if (cleanNext) {
            cleanNext = false;
            inverseIteration();
        } else {
            const bool condensed = allAtOnce && !p_.massless.empty() && wanted >= finite_ &&
                                   p_.order <= kCondensedLimit && condensedWhole();
            if (!condensed && (allAtOnce ? !wholeSpectrum(wanted) : !lanczos(wanted, deflate))) return false;
        }
        refineUntilAccurate();
        const Eigen::Index k = ritz_.values.size();
        // Zero, negative and elastic modes among those found.
        int64_t negatives = 0, zeros = 0;
        auto classify = [&] {
            negatives = zeros = 0;
            for (Eigen::Index i = 0; i < k; ++i) {
                if (std::abs(ritz_.values(i)) <= ritz_.zeroBound(i)) ++zeros;
                else if (ritz_.values(i) < 0) ++negatives;
            }
        };
        // The lowest mode that is not zero, and how far the zero modes reach.
        auto gapSides = [&](double& elastic, double& zeroTop) {
            const int64_t first = negatives + zeros;
            elastic = ritz_.values(first);
            zeroTop = ritz_.zeroBound(first);
            for (int64_t i = negatives; i < first; ++i)
                zeroTop = std::max(zeroTop, std::abs(ritz_.values(i)) + ritz_.zeroBound(i));
        };
        classify();
        if (negatives + zeros > zerosSeen_) {
            // The block to refine must hold them all.
            const Eigen::Index block = ritzBlock(k);
            zerosSeen_ = negatives + zeros;
            if (ritzBlock(k) != block) {
                rayleighRitz();
                refineUntilAccurate();
                classify();
            }
        }
        // A zero mode with a trace of elastic modes left in it has energy
        // above round-off: inverse iteration takes the trace out.
        for (int step = 0; step < 4 && negatives + zeros < k; ++step) {
            double elastic = 0, zeroTop = 0;
            gapSides(elastic, zeroTop);
            if (!(elastic > 0) || elastic > kZeroGapFactor * zeroTop) break;
            result_.steps.push_back("a mode near zero (w^2 = " + numberText(elastic) +
                                    ") is refined by inverse iteration");
            inverseIteration();
            rayleighRitz();
            classify();
        }
        // A shift far below the lowest elastic mode, compared with its
        // distance from the zero modes, separates them poorly: move it to
        // the geometric mean of the zero modes' round-off and that mode.
        if (negatives + zeros < k && reshifts < 2) {
            double elastic = 0, zeroTop = 0;
            gapSides(elastic, zeroTop);
            if (elastic > 0 && zeroTop > 0 && -workingShift_ > 0.05 * elastic) {
                ++reshifts;
                if (shiftBesideZeroModes(zeroTop, elastic)) {
                    deflate = false;
                    // The modes found are refined about the new shift, not
                    // sought again; the count below shows whether any is
                    // missing. A Rayleigh-Ritz step before the inverse
                    // iteration would only give back the same span.
                    inverseIteration();
                    refineUntilAccurate();
                    classify();
                }
            }
        }
        // The reported ones: the zero modes and the `count` lowest others
        // (every negative one among them), then every mode of the last
        // one's cluster.
        int64_t reported = std::min<int64_t>(k, negatives + zeros + std::max<int64_t>(0, count_ - negatives));
        auto gapAfter = [&](int64_t i) {  // between modes i-1 and i (0-based)
            const double a = ritz_.values(i - 1), b = ritz_.values(i);
            const double scale = std::max({std::abs(a), std::abs(b), ritz_.zeroBound(i - 1), ritz_.zeroBound(i)});
            return (b - a) > kClusterGap * scale;
        };
        while (reported > 0 && reported < k && !gapAfter(reported)) ++reported;
        const bool everyMode = reported >= finite_;
        if (!everyMode && reported >= k) {
            // The cluster runs past what was found: look further.
            wanted = std::min<int64_t>(finite_, std::max<int64_t>(2 * wanted + 6, zeros + negatives + 2 * count_ + 12));
            result_.steps.push_back("the last cluster runs past the modes found: " + std::to_string(wanted) +
                                    " vectors");
            deflate = false;
            continue;
        }
        // The count above the last reported mode.
        const double last = ritz_.values(reported - 1);
        const double shift = everyMode ? last + std::max(std::abs(last), ritz_.zeroBound(reported - 1)) + 1e-300
                                       : 0.5 * (last + ritz_.values(reported));
        const Inertia above = countAt(shift);
        // Modes missed below the shift are sought again whatever the count
        // at the gap says: that factor waits for a round that may prove.
        const bool searchGoesOn = !allAtOnce && above.factored && above.negative > reported;
        bool gapCounted = true;
        // The count at the gap between the zero modes and the elastic ones.
        double gap = 0;
        Inertia atGap;
        const int64_t belowGap = negatives + zeros;
        if (zeros + negatives < k) {
            double elastic = 0, zeroTop = 0;
            gapSides(elastic, zeroTop);
            if (belowGap == 0 && (!gapAboveZero_ || workingShift_ > 0)) {
                // Nothing found at zero or below: the factor at the working
                // shift, positive definite, counts nothing below it, and the
                // count above shows that every mode between the two was found.
                gap = workingShift_;
                atGap = Inertia{true, 0};
            } else {
                gap = elastic > zeroTop ? std::sqrt(zeroTop * elastic) : 0.5 * (zeroTop + elastic);
                if (elastic > 0) {
                    if (searchGoesOn) gapCounted = false;
                    else atGap = countAt(gap);
                }
            }
            if (!(elastic > kZeroGapFactor * zeroTop) && elastic > 0)
                return fail(ModesStatus::Unproved,
                            "the lowest elastic mode (w^2 = " + numberText(elastic) +
                                ") cannot be told from a zero mode in double precision");
        } else {
            gap = shift;
            atGap = above;
        }
        if (!above.factored || (gapCounted && !atGap.factored))
            return fail(ModesStatus::Unproved, "the count of the modes could not be proved: K - sigma M did not factor");
        result_.countCheck.shift = shift;
        result_.countCheck.countBelowShift = above.negative;
        if (gapCounted) {
            result_.countCheck.rigidGapShift = gap;
            result_.countCheck.countBelowRigidGap = atGap.negative;
        }
        if (gapCounted && above.negative == reported && atGap.negative == belowGap) {
            for (int64_t i = negatives; i < negatives + zeros; ++i)
                if (ritz_.needsGeometry[static_cast<std::size_t>(i)])
                    return fail(ModesStatus::Unproved,
                                "a mode near zero (w^2 = " + numberText(ritz_.values(i)) +
                                    ") lies within the round-off a computed stiffness leaves its zero modes, where a "
                                    "refined mesh has real modes too: without a node place and component for every "
                                    "DOF it cannot be told rigid or elastic");
            result_.countCheck.proved = true;
            finish(reported, zeros, negatives);
            return true;
        }
        if (above.negative < reported)
            return fail(ModesStatus::Unproved, "the count of the modes could not be proved: " +
                                                   std::to_string(reported) + " found below " + numberText(shift) +
                                                   ", the factor counts " + std::to_string(above.negative));
        // Modes were missed (a copy of a repeated eigenvalue, most often):
        // look for them orthogonally to those found.
        const int64_t missing = above.negative - reported;
        if (missing == 0 && atGap.negative > belowGap && !cleaned) {
            // Every mode below the shift was found, but more of them lie
            // below the gap than were told zero: a zero mode kept a trace of
            // the elastic ones, which inverse iteration takes out.
            result_.steps.push_back("the count at the gap finds " + std::to_string(atGap.negative - belowGap) +
                                    " more zero modes than were told: inverse iteration on the modes found");
            cleaned = cleanNext = true;
            continue;
        }
        if (allAtOnce)
            return fail(ModesStatus::Unproved, "the count of the modes could not be proved: " +
                                                   std::to_string(missing) + " modes missing below " + numberText(shift));
        wanted = std::max<int64_t>(missing + 4, 8);
        deflate = true;
        result_.steps.push_back("the count finds " + std::to_string(missing) + " more modes below " +
                                numberText(shift) + " than were found: a search orthogonal to them");
        if (ritz_.z.cols() + wanted + 1 > finite_) {
            wanted = finite_;
            deflate = false;
        }
        // The deflated run extends the vectors kept in ritz_.z.
        factor_->factor(workingShift_);
        ritz_.z = shiftedSpace(ritz_.x);
    }
    return fail(ModesStatus::Unproved, "the count of the modes could not be proved after " +
                                           std::to_string(kProofRounds) + " rounds");
}

void Solver::finish(int64_t reported, int64_t zeros, int64_t negatives) {
    // The zero modes first, then the others ascending.
    std::vector<Eigen::Index> order;
    for (int64_t i = negatives; i < negatives + zeros; ++i) order.push_back(static_cast<Eigen::Index>(i));
    for (int64_t i = 0; i < reported; ++i)
        if (i < negatives || i >= negatives + zeros) order.push_back(static_cast<Eigen::Index>(i));
    result_.rigidBodyModes = zeros;
    result_.shapes.resize(p_.order, static_cast<Eigen::Index>(order.size()));
    for (std::size_t c = 0; c < order.size(); ++c) {
        const Eigen::Index i = order[c];
        const bool zero = c < static_cast<std::size_t>(zeros);
        const double w2 = ritz_.values(i);
        result_.eigenvalues.push_back(w2);
        result_.frequencies.push_back(zero ? 0.0 : std::copysign(std::sqrt(std::abs(w2)), w2) / (2 * kPi));
        Eigen::VectorXd x = ritz_.x.col(i);
        // One sign for every solver: the largest entry positive.
        Eigen::Index largest = 0;
        x.cwiseAbs().maxCoeff(&largest);
        if (x(largest) < 0) x = -x;
        result_.shapes.col(static_cast<Eigen::Index>(c)) = x;
    }
    result_.allFiniteModes = reported >= finite_;
}

NaturalModes refuseWith(NaturalModes& result, ModesStatus status, std::string reason) {
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// The checked pair solved as it is: held dense or sparse, the modes found
// and proved, their modal masses. besideLooseDofs: the rest of a pair whose
// loose DOFs were set apart, whose caller gives the whole its modal masses.
NaturalModes solvePair(CompressedRows k, CompressedRows m, int64_t count, const DofPlaces* places,
                       NaturalModes result, bool besideLooseDofs = false) {
    const int64_t n = k.order;
    Pencil pencil;
    pencil.order = n;
    std::vector<int64_t> kept;
    double massSum = 0;
    for (int64_t r = 0; r < n; ++r) {
        const double d = m.diagonal(r);
        if (d == 0) {
            // A positive semidefinite matrix with a zero diagonal entry has
            // a zero row there.
            if (m.rowStart[static_cast<std::size_t>(r) + 1] != m.rowStart[static_cast<std::size_t>(r)])
                return refuseWith(result, ModesStatus::MassIndefinite, "the mass is indefinite: row " + std::to_string(r) +
                                                               " has a zero diagonal entry and others that are not");
            pencil.massless.push_back(r);
        } else {
            if (d < 0)
                return refuseWith(result, ModesStatus::MassIndefinite, "the mass is indefinite: diagonal entry " +
                                                               std::to_string(r) + " is " + numberText(d));
            kept.push_back(r);
            massSum += d;
            pencil.largestRatio = std::max(pencil.largestRatio, std::abs(k.diagonal(r)) / d);
        }
    }
    if (kept.empty()) return refuseWith(result, ModesStatus::MassIndefinite, "the mass is zero");
    // Mostly filled matrices are factored dense, the others sparse.
    const double filled = static_cast<double>(k.nonzeros() + m.nonzeros()) / (static_cast<double>(n) * static_cast<double>(n));
    pencil.dense = filled > 0.1;
    if (pencil.dense) {
        pencil.denseK = toDense(k);
        pencil.denseM = toDense(m);
    }
    if (!massIsPositiveDefinite(m, kept, pencil.dense ? &pencil.denseM : nullptr))
        return refuseWith(result, ModesStatus::MassIndefinite,
                      "the mass is indefinite (not positive definite on the DOFs that carry mass)");
    pencil.meanMass = massSum / static_cast<double>(kept.size());
    if (places) pencil.rigidBasis = modes::rigidMotionBasis(*places, k, m);
    result.infiniteModes = static_cast<int64_t>(pencil.massless.size());
    result.finiteModes = n - result.infiniteModes;

    if (pencil.dense) {
        pencil.denseAbsK = pencil.denseK.cwiseAbs();
        pencil.normK = twoNormEstimate(
            [&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return pencil.denseK.selfadjointView<Eigen::Lower>() * x; },
            n);
    } else {
        pencil.sparseK = toSparse(k);
        pencil.sparseM = toSparse(m);
        pencil.normK = twoNormEstimate([&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return pencil.sparseK * x; }, n);
    }
    k = CompressedRows{};
    m = CompressedRows{};
    Solver solver(pencil, count, result, besideLooseDofs);
    if (!solver.solve()) return result;
    if (places && !besideLooseDofs) {
        const auto massTimes = [&](const Eigen::MatrixXd& v) -> Eigen::MatrixXd {
            return pencil.dense ? Eigen::MatrixXd(pencil.denseM * v) : Eigen::MatrixXd(pencil.sparseM * v);
        };
        result.masses = modes::modalMasses(*places, result, massTimes);
    }
    return result;
}

// The DOFs without stiffness whose mass is theirs alone (a point mass joined
// to nothing): K - sigma M is the rest of the pair beside the diagonal
// -sigma m_ii of those, so each is a zero mode by itself, exactly, and adds
// one to the count below any positive shift.
std::vector<int64_t> looseDofs(const CompressedRows& k, const CompressedRows& m) {
    const int64_t n = k.order;
    std::vector<char> elsewhere(static_cast<std::size_t>(n), 0);  // an entry off the diagonal in its column
    for (const CompressedRows* a : {&k, &m})
        for (int64_t r = 0; r < n; ++r)
            for (int64_t at = a->rowStart[static_cast<std::size_t>(r)]; at < a->rowStart[static_cast<std::size_t>(r) + 1]; ++at) {
                const int c = a->columns[static_cast<std::size_t>(at)];
                if (c != r || a == &k) elsewhere[static_cast<std::size_t>(c)] = 1;
            }
    std::vector<int64_t> loose;
    for (int64_t r = 0; r < n; ++r) {
        const auto first = static_cast<std::size_t>(m.rowStart[static_cast<std::size_t>(r)]);
        const bool massOnly = m.rowStart[static_cast<std::size_t>(r) + 1] - m.rowStart[static_cast<std::size_t>(r)] == 1 &&
                              m.columns[first] == r && m.values[first] > 0;
        if (massOnly && !elsewhere[static_cast<std::size_t>(r)] &&
            k.rowStart[static_cast<std::size_t>(r) + 1] == k.rowStart[static_cast<std::size_t>(r)])
            loose.push_back(r);
    }
    return loose;
}

// The rows and columns `keep` (ascending) of a.
CompressedRows subMatrix(const CompressedRows& a, const std::vector<int64_t>& keep) {
    std::vector<int> position(static_cast<std::size_t>(a.order), -1);
    for (std::size_t i = 0; i < keep.size(); ++i) position[static_cast<std::size_t>(keep[i])] = static_cast<int>(i);
    CompressedRows part;
    part.order = static_cast<int64_t>(keep.size());
    part.rowStart.assign(1, 0);
    for (int64_t r : keep) {
        for (int64_t at = a.rowStart[static_cast<std::size_t>(r)]; at < a.rowStart[static_cast<std::size_t>(r) + 1]; ++at) {
            const int c = position[static_cast<std::size_t>(a.columns[static_cast<std::size_t>(at)])];
            if (c < 0) continue;
            part.columns.push_back(c);
            part.values.push_back(a.values[static_cast<std::size_t>(at)]);
        }
        part.rowStart.push_back(part.nonzeros());
    }
    return part;
}

// The pair solved without its loose DOFs, whose zero modes join those of
// the rest; nothing when there are none (or nothing else), or when a count
// of the rest falls at a shift that is not positive, where the loose DOFs'
// share of it would not be theirs.
std::optional<NaturalModes> withLooseDofsApart(const CompressedRows& k, const CompressedRows& m, int64_t count,
                                               const DofPlaces* places) {
    const std::vector<int64_t> loose = looseDofs(k, m);
    const int64_t n = k.order, looseCount = static_cast<int64_t>(loose.size());
    if (loose.empty() || looseCount == n) return std::nullopt;
    std::vector<char> isLoose(static_cast<std::size_t>(n), 0);
    for (int64_t r : loose) isLoose[static_cast<std::size_t>(r)] = 1;
    std::vector<int64_t> rest;
    for (int64_t r = 0; r < n; ++r)
        if (!isLoose[static_cast<std::size_t>(r)]) rest.push_back(r);
    NaturalModes part;
    part.requestedModes = count;
    part.order = static_cast<int64_t>(rest.size());
    std::optional<DofPlaces> restPlaces;
    if (places && static_cast<int64_t>(places->component.size()) == n) {
        restPlaces.emplace();
        for (int64_t r : rest) {
            restPlaces->position.push_back(places->position[static_cast<std::size_t>(r)]);
            restPlaces->component.push_back(places->component[static_cast<std::size_t>(r)]);
        }
    }
    part = solvePair(subMatrix(k, rest), subMatrix(m, rest), count, restPlaces ? &*restPlaces : nullptr,
                     std::move(part), true);
    if (part.solved() && !(part.countCheck.shift > 0 && part.countCheck.rigidGapShift > 0)) return std::nullopt;

    NaturalModes whole = std::move(part);
    whole.order = n;
    if (!whole.solved()) return whole;
    whole.finiteModes += looseCount;
    whole.countCheck.countBelowShift += looseCount;
    whole.countCheck.countBelowRigidGap += looseCount;
    const Eigen::Index zeros = static_cast<Eigen::Index>(whole.rigidBodyModes);
    const Eigen::Index found = whole.shapes.cols();
    Eigen::MatrixXd shapes = Eigen::MatrixXd::Zero(n, found + looseCount);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto r = static_cast<Eigen::Index>(rest[i]);
        shapes.row(r).head(zeros) = whole.shapes.row(static_cast<Eigen::Index>(i)).head(zeros);
        shapes.row(r).tail(found - zeros) = whole.shapes.row(static_cast<Eigen::Index>(i)).tail(found - zeros);
    }
    for (int64_t j = 0; j < looseCount; ++j) {
        const int64_t r = loose[static_cast<std::size_t>(j)];
        shapes(static_cast<Eigen::Index>(r), zeros + static_cast<Eigen::Index>(j)) = 1 / std::sqrt(m.diagonal(r));
    }
    whole.shapes = std::move(shapes);
    whole.eigenvalues.insert(whole.eigenvalues.begin() + zeros, static_cast<std::size_t>(looseCount), 0.0);
    whole.frequencies.insert(whole.frequencies.begin() + zeros, static_cast<std::size_t>(looseCount), 0.0);
    whole.rigidBodyModes += looseCount;
    whole.steps.insert(whole.steps.begin(), std::to_string(looseCount) +
                                                " DOFs without stiffness, their mass joined to no other: as many "
                                                "zero modes, exact, set apart from the rest");
    if (places) {
        const SparseMatrix mass = toSparse(m);
        whole.masses = modalMasses(*places, whole, [&](const Eigen::MatrixXd& v) -> Eigen::MatrixXd { return mass * v; });
    }
    return whole;
}

}  // namespace

NaturalModes naturalModes(const MatrixDouble& stiffness, const MatrixDouble& mass, int64_t count,
                          const DofPlaces* places) {
    return naturalModes(recordRows(stiffness), recordRows(mass), count, places);
}

NaturalModes naturalModes(const MatrixRows& stiffness, const MatrixRows& mass, int64_t count, const DofPlaces* places) {
    NaturalModes result;
    result.requestedModes = count;
    auto refuse = [&result](ModesStatus status, std::string reason) {
        result.status = status;
        result.reason = std::move(reason);
        return result;
    };
    const auto shape = [](const MatrixRows& a) { return std::to_string(a.rows) + " x " + std::to_string(a.columns); };
    if (stiffness.rows != stiffness.columns || mass.rows != mass.columns || stiffness.rows != mass.rows)
        return refuse(ModesStatus::NotSquare, "the stiffness (" + shape(stiffness) + ") and the mass (" + shape(mass) +
                                                  ") are not square matrices of one order");
    const int64_t n = stiffness.rows;
    result.order = n;
    if (n <= 0) return refuse(ModesStatus::Empty, "the matrices are empty");
    if (n > std::numeric_limits<int>::max() / 2) return refuse(ModesStatus::NotSquare, "the order is too large");
    count = std::max<int64_t>(1, count);

    CompressedRows k, m;
    std::string why;
    if (!readCompressed(stiffness, k, why)) return refuse(ModesStatus::NotFinite, "the stiffness: " + why);
    if (!readCompressed(mass, m, why)) return refuse(ModesStatus::NotFinite, "the mass: " + why);
    return modes::naturalModes(std::move(k), std::move(m), count, places, std::move(result));
}

NaturalModes modes::naturalModes(CompressedRows k, CompressedRows m, int64_t count, const DofPlaces* places,
                          NaturalModes result) {
    result.order = k.order;
    if (result.requestedModes == 0) result.requestedModes = count;
    int64_t row = 0, column = 0;
    for (const auto& [matrix, name] : {std::pair{&k, "stiffness"}, std::pair{&m, "mass"}})
        if (firstAsymmetry(*matrix, row, column))
            return refuseWith(result, ModesStatus::NotSymmetric,
                              std::string("the ") + name + " is not symmetric: entry (" + std::to_string(row) + ", " +
                                  std::to_string(column) + ") is " + numberText(matrix->entry(row, column)) +
                                  ", its mirror " + numberText(matrix->entry(column, row)));
    if (auto split = withLooseDofsApart(k, m, count, places)) return *split;
    return solvePair(std::move(k), std::move(m), count, places, std::move(result));
}

}  // namespace zelClassic
