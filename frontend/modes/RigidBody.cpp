#include "modes/RigidBody.h"

#include <unordered_map>

#include <Eigen/Geometry>

namespace zelClassic {

DofPlaces dofPlaces(const FeGeometry& geometry) {
    DofPlaces places;
    std::unordered_map<int64_t, int64_t> node;
    for (int64_t j = 0; j < geometry.nodeCount; ++j) node.emplace(geometry.nodeIds[j], j);
    const MatrixDouble& xyz = *geometry.nodeCoordinates;
    for (int64_t i = 0; i < geometry.dofCount; ++i) {
        // The first DOF table names the node, the second the component.
        const auto at = node.find(geometry.dofMapB[i]);
        const int64_t component = geometry.dofMapA[i];
        if (at == node.end() || component < 1 || component > 6) {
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

}  // namespace zelClassic

namespace zelClassic::modes {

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
            vectors(i, c - 1) = 1;
        }
    }
    return true;
}

ModalMasses modalMasses(const DofPlaces& places, const NaturalModes& modes,
                        const std::function<Eigen::MatrixXd(const Eigen::MatrixXd&)>& massTimes) {
    ModalMasses masses;
    Eigen::MatrixXd r;
    if (static_cast<int64_t>(places.component.size()) != modes.order || !rigidBodyVectors(places, r)) return masses;
    masses.present = true;
    const Eigen::MatrixXd mr = massTimes(r);
    const Eigen::MatrixXd gamma = modes.shapes.transpose() * mr;  // modes x 6
    std::array<double, 6> sum{};
    for (int d = 0; d < 6; ++d) {
        masses.totalMass[static_cast<std::size_t>(d)] = r.col(d).dot(mr.col(d));
        for (int64_t i = 0; i < modes.rigidBodyModes; ++i) sum[static_cast<std::size_t>(d)] += gamma(i, d) * gamma(i, d);
    }
    auto share = [&masses](const std::array<double, 6>& part) {
        std::array<double, 6> s{};
        for (std::size_t d = 0; d < 6; ++d) s[d] = masses.totalMass[d] > 0 ? part[d] / masses.totalMass[d] : 0.0;
        return s;
    };
    masses.rigidBodyShare = share(sum);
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
