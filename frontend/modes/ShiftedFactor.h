// The LDL^T factor of A = K - sigma M, dense or sparse (with a fill-reducing
// ordering), and what the solver asks of it: the inertia of A (how many
// eigenvalues of the pair lie below sigma, by Sylvester's law), and for a
// positive definite A the halves R^-1 and R^-T of A^-1 = R^-T R^-1.
#pragma once

#include <cstdint>
#include <memory>

#include <Eigen/Core>
#include <Eigen/SparseCholesky>

#include "modes/PencilMatrices.h"

namespace zelClassic::modes {

struct Inertia {
    bool factored = false;  // no zero pivot, and the factor solves A back to round-off
    int64_t negative = 0;
    bool positiveDefinite() const { return factored && negative == 0; }
};

class ShiftedFactor {
public:
    virtual ~ShiftedFactor() = default;
    virtual Inertia factor(double sigma) = 0;
    // v := D^-1/2 L^-1 P v and v := P^T L^-T D^-1/2 v (A = P^T L D L^T P).
    virtual void applyRInverse(Eigen::Ref<Eigen::MatrixXd> v) const = 0;
    virtual void applyRInverseTransposed(Eigen::Ref<Eigen::MatrixXd> v) const = 0;
    // out := R^-1 M R^-T in, for one vector of the order's length.
    virtual void applyShifted(const double* in, double* out) const = 0;
    virtual Eigen::MatrixXd massTimes(const Eigen::MatrixXd& v) const = 0;
    virtual Eigen::MatrixXd stiffnessTimes(const Eigen::MatrixXd& v) const = 0;
    double sigma() const { return sigma_; }

protected:
    // Whether x = A^-1 b for a fixed b gives A x = b to round-off: a factor
    // without pivoting that lost its accuracy counts nothing.
    template <class Apply, class Solve>
    static bool solvesBack(Eigen::Index n, const Apply& apply, const Solve& solve, double normA);
    double sigma_ = 0;
};

std::unique_ptr<ShiftedFactor> denseFactor(const Eigen::MatrixXd& stiffness, const Eigen::MatrixXd& mass);
std::unique_ptr<ShiftedFactor> sparseFactor(const SparseMatrix& stiffness, const SparseMatrix& mass);

}  // namespace zelClassic::modes
