// Natural modes of a flexible body: the lowest solutions of K x = w^2 M x
// for a stiffness K and a mass M read from a classic file. zeldump and the
// Python package both call naturalModes(), so that they agree to the bit.
//
// Every answer is proved before it is handed out: a count of the
// eigenvalues below a shift (the inertia of an LDL^T factor of K - sigma M,
// Sylvester's law) must equal the number of modes found below it, once at
// the gap between the zero (rigid-body) modes and the elastic ones, once
// above the last mode reported. A mode is a zero mode only when its energy
// x^T K x is at the round-off level of K itself, whatever the mass.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include <zelClassic/zelClassic.h>

namespace zelClassic {

// A square matrix read a block of rows at a time, so that a stored item
// need not be held whole: read(first, count, values) fills `count` rows
// (row-major, `columns` entries each) from row `first` on. A failed read
// throws ModesReadError.
struct MatrixRows {
    int64_t rows = 0;
    int64_t columns = 0;
    std::function<void(int64_t first, int64_t count, double* values)> read;
};

struct ModesReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rows of a record already in memory.
MatrixRows recordRows(const MatrixDouble& record);

// Where each DOF sits and what it moves, from the DOF tables and the node
// coordinates: component 1 to 3 the translations along x, y, z, 4 to 6 the
// rotations about them; 0 where the tables do not say.
struct DofPlaces {
    std::vector<std::array<double, 3>> position;
    std::vector<int> component;
};
DofPlaces dofPlaces(const FeGeometry& geometry);
// The places of a geometry whose DOF tables cover a pair of this order;
// none without a geometry or when they do not.
std::optional<DofPlaces> dofPlacesFor(const FeGeometry* geometry, int64_t order);

enum class ModesStatus {
    Solved,
    NotSquare,         // K or M is not square, or they differ in order
    Empty,             // order 0
    NotFinite,         // an entry is NaN or infinite
    NotSymmetric,      // an entry differs from its mirror beyond round-off of its own scale
    MassIndefinite,    // M has a negative direction, or is singular where it has mass
    StiffnessMassless, // no shift makes K - sigma M positive definite (K indefinite where M is zero)
    NoConvergence,     // the iterative solver stopped before it converged
    Unproved,          // the count of the modes could not be proved
};

// The proof of the count: the inertia of K - sigma M at two shifts.
struct CountCheck {
    bool proved = false;
    double shift = 0;               // above the last mode reported
    int64_t countBelowShift = 0;    // eigenvalues below it, from the factor
    double rigidGapShift = 0;       // between the zero modes and the elastic ones
    int64_t countBelowRigidGap = 0; // eigenvalues below that
};

// Participation in the six rigid-body directions Tx, Ty, Tz, Rx, Ry, Rz
// (rotations about the origin of the node coordinates), per elastic mode.
struct ModalMasses {
    bool present = false;
    std::array<double, 6> totalMass{};        // r^T M r of each direction
    std::array<double, 6> rigidBodyShare{};   // share the zero modes carry
    std::vector<std::array<double, 6>> participation;  // phi^T M r
    std::vector<std::array<double, 6>> effective;      // its square
    std::vector<std::array<double, 6>> cumulative;     // share of the total, zero modes included
};

struct NaturalModes {
    ModesStatus status = ModesStatus::Solved;
    std::string reason;      // for every status but Solved
    int64_t order = 0;
    std::string method;      // "dense" (every mode) or "shift-invert" (Lanczos, the lowest)
    std::string storage;     // "dense" or "sparse": how the factor was held
    int64_t requestedModes = 0;
    int64_t finiteModes = 0;    // the order less the massless DOFs
    int64_t infiniteModes = 0;  // the massless DOFs
    bool allFiniteModes = false;
    int64_t rigidBodyModes = 0;
    // The zero modes first, then the elastic ones in ascending order: w^2,
    // the frequency w / 2 pi in Hz (negative for a negative w^2), and the
    // shapes as columns, M-orthonormal, the largest entry of each positive.
    std::vector<double> eigenvalues;
    std::vector<double> frequencies;
    Eigen::MatrixXd shapes;
    CountCheck countCheck;
    ModalMasses masses;
    // What the solver had to do beyond one pass, in order: moved shifts,
    // more vectors, searches for missed modes, refinement steps.
    std::vector<std::string> steps;

    bool solved() const { return status == ModesStatus::Solved; }
};

// From this order on only the lowest modes are computed.
constexpr int64_t kDenseOrderLimit = 1000;

// Whether a matrix is square and each entry equals its mirror within the
// round-off of the pair's own scale.
bool isSymmetric(const MatrixDouble& a);

// The zero modes and the lowest `count` elastic modes of the pair (every
// copy of the last one's eigenvalue); `places` gives the modal masses.
NaturalModes naturalModes(const MatrixRows& stiffness, const MatrixRows& mass, int64_t count,
                          const DofPlaces* places = nullptr);
NaturalModes naturalModes(const MatrixDouble& stiffness, const MatrixDouble& mass, int64_t count,
                          const DofPlaces* places = nullptr);

// The rigid-body directions' names, in the order of ModalMasses.
extern const std::array<const char*, 6> kRigidBodyDirections;

// How a result was solved and how its count was proved, under the names that
// zeldump's JSON and the Python package's dict both use. Map is any type
// whose map[name] = value takes numbers and texts (nlohmann::json, a
// pybind11 dict); the caller stores countCheck under "countCheck".
template <class Map>
void describeSolution(const NaturalModes& m, Map& out, Map& countCheck) {
    out["method"] = m.method;
    out["storage"] = m.storage;
    out["finiteModes"] = m.finiteModes;
    out["infiniteModes"] = m.infiniteModes;
    out["allFiniteModes"] = m.allFiniteModes;
    out["rigidBodyModes"] = m.rigidBodyModes;
    countCheck["proved"] = m.countCheck.proved;
    countCheck["method"] = "sturm";
    countCheck["shift"] = m.countCheck.shift;
    countCheck["countBelowShift"] = m.countCheck.countBelowShift;
    countCheck["rigidGapShift"] = m.countCheck.rigidGapShift;
    countCheck["countBelowRigidGap"] = m.countCheck.countBelowRigidGap;
}

}  // namespace zelClassic
