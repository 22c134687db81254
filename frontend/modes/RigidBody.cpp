/*
 * Expresses the rigid motions of a body as vectors over its DOFs and uses them in two ways: as a
 * mass-orthonormal basis of the motions of each separate part, and as the directions against which
 * finished modes are weighed. Positions and components are first looked up in the geometry's DOF
 * tables. A single DOF without a known place makes the vectors unusable, and both uses then return
 * an empty result instead of a partial one. The basis needs only the places and the two matrices,
 * while the modal masses need shapes that are already M-orthonormal, with the zero modes first.
 */
#include "modes/RigidBody.h"

#include <numeric>
#include <unordered_map>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

namespace zelClassic {

DofPlaces dofPlaces(const FeGeometry& geometry) {
    DofPlaces places;
    std::unordered_map<int64_t, int64_t> node;
    // emplace keeps the first entry, so a node id that occurs twice resolves to its first row of
    // coordinates.
    for (int64_t j = 0; j < geometry.nodeCount; ++j) node.emplace(geometry.nodeIds[j], j);
    const MatrixDouble& xyz = *geometry.nodeCoordinates;
    for (int64_t i = 0; i < geometry.dofCount; ++i) {
        // The first DOF table names the node, the second the component.
        const auto at = node.find(geometry.dofMapB[i]);
        const int64_t component = geometry.dofMapA[i];
        if (at == node.end() || component < 1 || component > 6) {
            // An unplaced DOF still takes a slot in both lists, so that index i stays the DOF's
            // own. The component 0 is what rigidBodyVectors() rejects; the position is only
            // filler.
            places.position.push_back({0, 0, 0});
            places.component.push_back(0);
            continue;
        }
        const double* p = xyz.rows[at->second];
        places.position.push_back({p[0], p[1], p[2]});
        places.component.push_back(static_cast<int>(component));
    }
    return places;
}

std::optional<DofPlaces> dofPlacesFor(const FeGeometry* geometry, int64_t order) {
    if (!geometry || geometry->dofCount != order) return std::nullopt;
    return dofPlaces(*geometry);
}

}  // namespace zelClassic

namespace zelClassic::modes {

// Row i says how DOF i moves under a unit of each motion. A DOF along x at the point (1, 2, 3)
// gets 1, 0, 0 for the translations and 0, 3, -2 for the rotations. On false the matrix is only
// part-filled and must not be used.
bool rigidBodyVectors(const DofPlaces& places, Eigen::MatrixXd& vectors) {
    const Eigen::Index n = static_cast<Eigen::Index>(places.component.size());
    vectors = Eigen::MatrixXd::Zero(n, 6);
    for (Eigen::Index i = 0; i < n; ++i) {
        const int c = places.component[static_cast<std::size_t>(i)];
        if (c < 1 || c > 6) return false;
        const auto& p = places.position[static_cast<std::size_t>(i)];
        if (c <= 3) {
            const int axis = c - 1;
            vectors(i, axis) = 1;
            // A rotation theta about axis a moves the point by theta e_a x p.
            const Eigen::Vector3d point(p[0], p[1], p[2]);
            for (int a = 0; a < 3; ++a) vectors(i, 3 + a) = Eigen::Vector3d::Unit(a).cross(point)(axis);
        } else {
            // A rotational DOF turns by the angle itself wherever it sits, and no translation
            // turns it, so a single 1 is its whole row.
            vectors(i, c - 1) = 1;
        }
    }
    return true;
}

namespace {

// Beyond this many columns the basis is not held (a body in many pieces).
constexpr int64_t kMostRigidMotions = 60;

// The parts the pair's nonzeros join, numbered from 0 in order of their
// first DOF.
std::vector<int64_t> partsOf(const CompressedRows& k, const CompressedRows& m, int64_t& partCount) {
    // Disjoint sets held as parent links. The smaller root wins each join, so a part's root is its
    // lowest DOF. Both matrices are walked, because a coupling in either one ties two DOFs
    // together. A DOF without off-diagonal entries forms a part of its own.
    const auto n = static_cast<std::size_t>(k.order);
    std::vector<int64_t> root(n);
    std::iota(root.begin(), root.end(), 0);
    const auto find = [&root](int64_t i) {
        while (root[static_cast<std::size_t>(i)] != i) {
            // Links each visited DOF to its grandparent, which shortens the chains for later
            // searches without changing any root.
            root[static_cast<std::size_t>(i)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(i)])];
            i = root[static_cast<std::size_t>(i)];
        }
        return i;
    };
    for (const CompressedRows* a : {&k, &m})
        for (std::size_t r = 0; r < n; ++r)
            for (int64_t at = a->rowStart[r]; at < a->rowStart[r + 1]; ++at) {
                const int64_t x = find(static_cast<int64_t>(r)), y = find(a->columns[static_cast<std::size_t>(at)]);
                if (x != y) root[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
            }
    std::vector<int64_t> part(n, -1), number(n, -1);
    partCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = static_cast<std::size_t>(find(static_cast<int64_t>(i)));
        // Numbers are handed out at the first DOF met: with 0 joined to 2 and 1 joined to 3, the
        // parts read 0, 1, 0, 1.
        if (number[r] < 0) number[r] = partCount++;
        part[i] = number[r];
    }
    return part;
}

}  // namespace

Eigen::MatrixXd rigidMotionBasis(const DofPlaces& places, const CompressedRows& k, const CompressedRows& m) {
    Eigen::MatrixXd r;
    const int64_t n = k.order;
    if (static_cast<int64_t>(places.component.size()) != n || !rigidBodyVectors(places, r)) return {};
    int64_t partCount = 0;
    const std::vector<int64_t> part = partsOf(k, m, partCount);
    // Counts six motions for each part, before the mass drops any of them: 10 parts pass, 11 give
    // 66 and an empty basis.
    if (6 * partCount > kMostRigidMotions) return {};
    // Each part's Gram matrix of its six motions, r_p^T M r_p: M joins no
    // two parts, so a row of M r stays in its own part.
    std::vector<Eigen::Matrix<double, 6, 6>> gram(static_cast<std::size_t>(partCount), Eigen::Matrix<double, 6, 6>::Zero());
    for (int64_t i = 0; i < n; ++i) {
        Eigen::Matrix<double, 1, 6> mr = Eigen::Matrix<double, 1, 6>::Zero();
        for (int64_t at = m.rowStart[static_cast<std::size_t>(i)]; at < m.rowStart[static_cast<std::size_t>(i) + 1]; ++at)
            mr += m.values[static_cast<std::size_t>(at)] * r.row(m.columns[static_cast<std::size_t>(at)]);
        gram[static_cast<std::size_t>(part[static_cast<std::size_t>(i)])] += r.row(i).transpose() * mr;
    }
    // The motions each part's mass can tell apart, scaled M-orthonormal.
    std::vector<Eigen::MatrixXd> scaled(static_cast<std::size_t>(partCount));
    std::vector<Eigen::Index> offset(static_cast<std::size_t>(partCount) + 1, 0);
    for (std::size_t p = 0; p < scaled.size(); ++p) {
        // Averaging with the transpose removes the small asymmetry of the sums, since the
        // eigenvalue solver reads only one triangle.
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eigen(0.5 * (gram[p] + gram[p].transpose()));
        const double largest = eigen.eigenvalues().maxCoeff();
        std::vector<Eigen::Index> kept;
        // A part can have fewer than six distinct motions: for a single node with only
        // translations, the rotations repeat them and three are kept. A part without mass keeps
        // none. The cut also leaves out negative eigenvalues, so the square roots below are of
        // positive numbers.
        for (Eigen::Index j = 0; j < 6; ++j)
            if (largest > 0 && eigen.eigenvalues()(j) > 1e-10 * largest) kept.push_back(j);
        scaled[p] = eigen.eigenvectors()(Eigen::all, kept) *
                    eigen.eigenvalues()(kept).cwiseSqrt().cwiseInverse().asDiagonal();
        // Parts that keep 6 and 3 motions get the offsets 0, 6, 9, and the basis 9 columns. A row
        // fills only its own part's columns, and as M joins no two parts, columns of different
        // parts are M-orthogonal.
        offset[p + 1] = offset[p] + scaled[p].cols();
    }
    Eigen::MatrixXd basis = Eigen::MatrixXd::Zero(n, offset.back());
    for (int64_t i = 0; i < n; ++i) {
        const auto p = static_cast<std::size_t>(part[static_cast<std::size_t>(i)]);
        basis.row(i).segment(offset[p], scaled[p].cols()) = r.row(i) * scaled[p];
    }
    return basis;
}

ModalMasses modalMasses(const DofPlaces& places, const NaturalModes& modes,
                        const std::function<Eigen::MatrixXd(const Eigen::MatrixXd&)>& massTimes) {
    ModalMasses masses;
    Eigen::MatrixXd r;
    if (static_cast<int64_t>(places.component.size()) != modes.order || !rigidBodyVectors(places, r)) return masses;
    masses.present = true;
    const Eigen::MatrixXd mr = massTimes(r);
    // Because the shapes are M-orthonormal, the square of an entry is the mass that the mode
    // carries in that direction, with no division by a modal mass.
    const Eigen::MatrixXd gamma = modes.shapes.transpose() * mr;  // modes x 6
    std::array<double, 6> sum{};
    for (int d = 0; d < 6; ++d) {
        masses.totalMass[static_cast<std::size_t>(d)] = r.col(d).dot(mr.col(d));
        for (int64_t i = 0; i < modes.rigidBodyModes; ++i) sum[static_cast<std::size_t>(d)] += gamma(i, d) * gamma(i, d);
    }
    auto share = [&masses](const std::array<double, 6>& part) {
        std::array<double, 6> s{};
        // A direction in which nothing has mass gets the share 0 instead of a division by zero.
        for (std::size_t d = 0; d < 6; ++d) s[d] = masses.totalMass[d] > 0 ? part[d] / masses.totalMass[d] : 0.0;
        return s;
    };
    masses.rigidBodyShare = share(sum);
    // The sum carries on from the zero modes, so their share is in the cumulative values. The
    // lists start at the first elastic mode: entry 0 belongs to mode rigidBodyModes. With no zero
    // modes, a total of 10 and factors of 2 and 1, the effective masses are 4 and 1 and the
    // cumulative shares 0.4 and 0.5.
    for (Eigen::Index i = modes.rigidBodyModes; i < gamma.rows(); ++i) {
        std::array<double, 6> p{}, e{};
        for (int d = 0; d < 6; ++d) {
            p[static_cast<std::size_t>(d)] = gamma(i, d);
            e[static_cast<std::size_t>(d)] = gamma(i, d) * gamma(i, d);
            sum[static_cast<std::size_t>(d)] += e[static_cast<std::size_t>(d)];
        }
        masses.participation.push_back(p);
        masses.effective.push_back(e);
        masses.cumulative.push_back(share(sum));
    }
    return masses;
}

}  // namespace zelClassic::modes
