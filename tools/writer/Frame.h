// Stiffness and consistent mass of a space frame of straight Euler-Bernoulli
// beams with six DOFs per node, so that the example matrices are those of a
// real (if small) structure: symmetric, with rigid-body modes, in SI units.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

struct Point {
    double x, y, z;
};

struct Section {
    double area;     // m^2
    double iy;       // m^4, bending about the local y axis
    double iz;       // m^4, bending about the local z axis
    double torsion;  // m^4, torsion constant
};

struct Material {
    double youngs;   // Pa
    double shear;    // Pa
    double density;  // kg/m^3
};

class Frame {
public:
    explicit Frame(std::vector<Point> nodes);
    // Adds a beam between nodes a and b (0-based).
    void addBeam(std::size_t a, std::size_t b, const Section& section, const Material& material);

    std::size_t order() const { return 6 * nodes_.size(); }
    // Row-major, order() x order().
    const std::vector<double>& stiffness() const { return stiffness_; }
    const std::vector<double>& mass() const { return mass_; }

private:
    using Block = std::array<std::array<double, 12>, 12>;
    void scatter(std::vector<double>& target, const Block& local, const std::array<std::array<double, 3>, 3>& rotation,
                 std::size_t a, std::size_t b);

    std::vector<Point> nodes_;
    std::vector<double> stiffness_;
    std::vector<double> mass_;
};
