// The six rigid-body motions of the nodes (translations along and rotations
// about the axes through the origin), built from where each DOF sits and
// what it moves, and the modes' participation in them.
#pragma once

#include <functional>

#include <Eigen/Core>

#include "modes/NaturalModes.h"
#include "modes/PencilMatrices.h"

namespace zelClassic::modes {

// The rigid-body vectors as the columns of an order x 6 matrix; false when
// a DOF's place or component is unknown.
bool rigidBodyVectors(const DofPlaces& places, Eigen::MatrixXd& vectors);

// An M-orthonormal basis (order x r) of the rigid-body motions of each part
// of the pair that neither matrix joins to the rest: a computed stiffness
// leaves its zero modes in this span. Empty when a DOF's place or component
// is unknown, or when the parts are too many to hold their motions dense.
Eigen::MatrixXd rigidMotionBasis(const DofPlaces& places, const CompressedRows& k, const CompressedRows& m);

// Participation factors phi^T M r, effective masses and their cumulative
// share for the elastic modes of a solved result.
ModalMasses modalMasses(const DofPlaces& places, const NaturalModes& modes,
                        const std::function<Eigen::MatrixXd(const Eigen::MatrixXd&)>& massTimes);

}  // namespace zelClassic::modes
