/*
 * Builds the dense global stiffness and mass matrices of a beam structure, one beam at a time. The
 * constructor fixes the node list and zeroes both matrices; each addBeam call then fills two 12 x
 * 12 blocks in the beam's own axes, and scatter turns them into global axes and adds them in.
 * Contributions accumulate, so beams meeting at a node sum there, and adding the same beam twice
 * doubles it.
 */
#include "Frame.h"

#include <cmath>
#include <utility>

namespace {

using Rotation = std::array<std::array<double, 3>, 3>;

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The vector must not be zero, so a beam's two nodes need different positions; a zero length would
// yield NaN.
std::array<double, 3> normalised(const std::array<double, 3>& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Rows: the local x (along the beam), y and z axes in global coordinates.
Rotation localAxes(const Point& a, const Point& b) {
    const std::array<double, 3> ex = normalised({b.x - a.x, b.y - a.y, b.z - a.z});
    // Global z as the reference, unless the beam runs along it.
    const std::array<double, 3> reference = std::fabs(ex[2]) > 0.9 ? std::array<double, 3>{0, 1, 0}
                                                                    : std::array<double, 3>{0, 0, 1};
    // The product vanishes if the reference is parallel to ex, hence the switch above within about
    // 26 degrees of global z. This factor order gives a beam along global x the identity: (0,0,1)
    // x (1,0,0) = (0,1,0).
    const std::array<double, 3> ey = normalised(cross(reference, ex));
    // Already of unit length, since ex and ey are perpendicular unit vectors.
    const std::array<double, 3> ez = cross(ex, ey);
    return {ex, ey, ez};
}

// A template because Frame::Block is private and cannot be named here. It overwrites the lower
// triangle, so callers fill only entries with row <= column.
template <class Block>
void symmetrise(Block& k) {
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = 0; j < i; ++j) k[i][j] = k[j][i];
}

}  // namespace

// order() reads nodes_, which must therefore stay declared before the matrices. Two nodes give
// order 12 and 144 entries each.
Frame::Frame(std::vector<Point> nodes)
    : nodes_(std::move(nodes)),
      stiffness_(order() * order(), 0.0),
      mass_(order() * order(), 0.0) {}

// Block indices 0-2 are the translations and 3-5 the rotations of a; 6-11 repeat this for b. Both
// indices must be below the node count.
void Frame::addBeam(std::size_t a, std::size_t b, const Section& s, const Material& m) {
    const Point& p = nodes_[a];
    const Point& q = nodes_[b];
    const double L = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
    const double L2 = L * L, L3 = L2 * L;
    const double E = m.youngs;

    Block k{};
    k[0][0] = k[6][6] = E * s.area / L;
    k[0][6] = -E * s.area / L;
    k[3][3] = k[9][9] = m.shear * s.torsion / L;
    k[3][9] = -m.shear * s.torsion / L;
    // Bending in the local x-y plane (v, rotation about z).
    k[1][1] = k[7][7] = 12 * E * s.iz / L3;
    k[1][7] = -12 * E * s.iz / L3;
    k[1][5] = k[1][11] = 6 * E * s.iz / L2;
    k[5][7] = k[7][11] = -6 * E * s.iz / L2;
    k[5][5] = k[11][11] = 4 * E * s.iz / L;
    k[5][11] = 2 * E * s.iz / L;
    // Bending in the local x-z plane (w, rotation about y).
    k[2][2] = k[8][8] = 12 * E * s.iy / L3;
    k[2][8] = -12 * E * s.iy / L3;
    // Signs are opposite to the x-y plane because a positive rotation about y turns x towards -z.
    k[2][4] = k[2][10] = -6 * E * s.iy / L2;
    k[4][8] = k[8][10] = 6 * E * s.iy / L2;
    k[4][4] = k[10][10] = 4 * E * s.iy / L;
    k[4][10] = 2 * E * s.iy / L;
    symmetrise(k);

    // With 420 as common denominator, the translation terms add up to the beam's mass: 156 + 54 +
    // 54 + 156 = 420.
    const double c = m.density * s.area * L / 420.0;
    // Rotary inertia about the axis takes iy + iz, not the torsion constant used for the
    // stiffness.
    const double polar = m.density * (s.iy + s.iz) * L;
    Block mm{};
    mm[0][0] = mm[6][6] = 140 * c;
    mm[0][6] = 70 * c;
    mm[3][3] = mm[9][9] = polar / 3;
    mm[3][9] = polar / 6;
    mm[1][1] = mm[7][7] = 156 * c;
    mm[1][5] = 22 * L * c;
    mm[1][7] = 54 * c;
    mm[1][11] = -13 * L * c;
    mm[5][5] = mm[11][11] = 4 * L2 * c;
    mm[5][7] = 13 * L * c;
    mm[5][11] = -3 * L2 * c;
    mm[7][11] = -22 * L * c;
    mm[2][2] = mm[8][8] = 156 * c;
    mm[2][4] = -22 * L * c;
    mm[2][8] = 54 * c;
    mm[2][10] = 13 * L * c;
    mm[4][4] = mm[10][10] = 4 * L2 * c;
    mm[4][8] = -13 * L * c;
    mm[4][10] = -3 * L2 * c;
    mm[8][10] = 22 * L * c;
    symmetrise(mm);

    const Rotation r = localAxes(p, q);
    scatter(stiffness_, k, r, a, b);
    scatter(mass_, mm, r, a, b);
}

void Frame::scatter(std::vector<double>& target, const Block& local, const Rotation& r, std::size_t a,
                    std::size_t b) {
    // Global block = T^T * local * T with T = diag(R, R, R, R).
    auto t = [&r](std::size_t i, std::size_t j) { return i / 3 == j / 3 ? r[i % 3][j % 3] : 0.0; };
    Block global{};
    // Only the upper triangle is summed and then mirrored, so the result is
    // symmetric to the last bit.
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = i; j < 12; ++j) {
            double sum = 0;
            for (std::size_t p = 0; p < 12; ++p)
                for (std::size_t q = 0; q < 12; ++q) sum += t(p, i) * local[p][q] * t(q, j);
            global[i][j] = global[j][i] = sum;
        }
    const std::size_t n = order();
    // Maps block indices to global ones: with b = 2, local index 8 lands on 12 + 2 = 14.
    const std::size_t base[2] = {6 * a, 6 * b};
    for (std::size_t i = 0; i < 12; ++i)
        for (std::size_t j = 0; j < 12; ++j) target[(base[i / 6] + i % 6) * n + base[j / 6] + j % 6] += global[i][j];
}
