#include "ExampleModels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "Frame.h"

namespace {

constexpr int64_t kStamp = 20100727;
constexpr int64_t kVersion = 20100727;
constexpr int kSlotSubstructure = 1, kSlotGeoStiff = 4, kSlotMetaData = 7, kSlotRecovery = 49, kSlotNodeSets = 50;
constexpr int kPlaceStamp = 28, kPlaceCadNodes = 172, kPlaceCadElements = 184;
// Items 6 to 44 live in slot item - 1; items 2 and 3 in their own slots.
constexpr int slotOfItem(int item) { return item <= 4 ? item : item - 1; }

// Model codes of the metadata section.
constexpr int64_t kCodeOrdinary = 2;
constexpr int64_t kCodeBeam = 7;

const Material kSteel{210e9, 81e9, 7850.0};

struct NodeSetData {
    std::string name;
    std::vector<int64_t> nodeIds;
};

// Six DOFs per node: the first table names the node, the second the
// component (1 to 3 translations, 4 to 6 rotations).
Bytes substructure(const std::vector<Point>& nodes, const std::vector<int64_t>& nodeIds) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(6 * nodes.size())).i32(static_cast<int64_t>(nodes.size()));
    for (const Point& p : nodes) bytes.f64(p.x).f64(p.y).f64(p.z);
    bytes.i32s(nodeIds);
    for (int64_t id : nodeIds)
        for (int d = 0; d < 6; ++d) bytes.i32(id);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (int d = 1; d <= 6; ++d) bytes.i32(d);
    return bytes;
}

Bytes matrix(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
    return Bytes().i32(static_cast<int64_t>(rows)).i32(static_cast<int64_t>(columns)).f64s(values);
}

Bytes nodeSets(const std::vector<NodeSetData>& sets) {
    std::size_t total = 0;
    for (const NodeSetData& set : sets) total += set.nodeIds.size();
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(sets.size())).i32(static_cast<int64_t>(total));
    for (const NodeSetData& set : sets) {
        bytes.i32(static_cast<int64_t>(set.nodeIds.size())).i32(static_cast<int64_t>(set.name.size()));
        bytes.reversed(set.name).i32s(set.nodeIds);
    }
    return bytes;
}

Bytes cadNodes(const std::vector<Point>& nodes) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(nodes.size()));
    for (const Point& p : nodes) bytes.f64(p.x).f64(p.y).f64(p.z);
    return bytes;
}

// Each element: its CAD node positions, counted from 1.
Bytes cadElements(const std::vector<std::vector<int64_t>>& elements) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(elements.size()));
    for (const auto& element : elements) bytes.i32(0).i32(static_cast<int64_t>(element.size())).i32s(element);
    return bytes;
}

// A strip of plate of width b and thickness t, as a grillage beam.
Section plateStrip(double b, double t) { return {b * t, b * t * t * t / 12, t * b * b * b / 12, b * t * t * t / 3}; }

}  // namespace

ClassicImage::ClassicImage(int64_t stamp, int64_t version) {
    image_.zeros(204);
    putInt(kPlaceStamp, stamp);
    putInt(56, version);
}

void ClassicImage::putInt(int place, int64_t value) {
    image_.overwrite(static_cast<std::size_t>(place), Bytes().i32(value));
}

void ClassicImage::section(int slot, const Bytes& bytes) { sectionAtPlace(4 * (slot - 1), bytes); }

void ClassicImage::sectionAtPlace(int place, const Bytes& bytes) {
    putInt(place, static_cast<int64_t>(image_.size()));
    image_.append(bytes);
}

// A 400 x 200 x 5 mm steel plate as a grillage of 5 x 3 nodes at 100 mm,
// clamped along x = 0 in use; sensor point between the four nodes of the
// last cell.
Bytes plateModel(PlateTexts texts) {
    const bool oddTexts = texts == PlateTexts::Odd;
    constexpr int columns = 5, rows = 3;
    constexpr double pitch = 0.1, thickness = 0.005;
    std::vector<Point> nodes;
    std::vector<int64_t> ids;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            nodes.push_back({i * pitch, j * pitch, 0.0});
            ids.push_back(static_cast<int64_t>(nodes.size()));
        }
    auto at = [](int i, int j) { return static_cast<std::size_t>(j * columns + i); };

    Frame frame(nodes);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i)
            frame.addBeam(at(i, j), at(i + 1, j), plateStrip(j == 0 || j == rows - 1 ? pitch / 2 : pitch, thickness),
                          kSteel);
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j + 1 < rows; ++j)
            frame.addBeam(at(i, j), at(i, j + 1),
                          plateStrip(i == 0 || i == columns - 1 ? pitch / 2 : pitch, thickness), kSteel);

    ClassicImage image(kStamp, kVersion);
    // Older writers stored texts in a single-byte code page: here Latin-1.
    const char* title = "Steel plate 400 x 200 x 5 mm, grillage of 15 nodes, SI units (m, kg, N)";
    if (oddTexts) title = "Stahlplatte f\xfcr Caf\xe9, 400 x 200 x 5 mm, \"SI\", units";
    if (texts == PlateTexts::Markup) title = "Plate </script><!--<script> & <b>bold</b> \"SI\"";
    image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, title));
    image.section(kSlotSubstructure, substructure(nodes, ids));
    const std::size_t order = frame.order();
    image.section(slotOfItem(2), matrix(order, order, frame.mass()));
    image.section(slotOfItem(3), matrix(order, order, frame.stiffness()));

    // Geometric stiffness of the x strips under a unit axial force, for the
    // out-of-plane motion (w, rotation about y): upper triangle, 1-based DOFs,
    // load case 1.
    std::vector<int64_t> indexA, indexB, indexC;
    std::vector<double> values;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            const double L = pitch;
            const double g[4][4] = {{36, -3 * L, -36, -3 * L},
                                    {-3 * L, 4 * L * L, 3 * L, -L * L},
                                    {-36, 3 * L, 36, 3 * L},
                                    {-3 * L, -L * L, 3 * L, 4 * L * L}};
            const int64_t dof[4] = {static_cast<int64_t>(6 * at(i, j) + 3), static_cast<int64_t>(6 * at(i, j) + 5),
                                    static_cast<int64_t>(6 * at(i + 1, j) + 3),
                                    static_cast<int64_t>(6 * at(i + 1, j) + 5)};
            for (int a = 0; a < 4; ++a)
                for (int b = a; b < 4; ++b) {
                    indexA.push_back(dof[a]);
                    indexB.push_back(dof[b]);
                    values.push_back(g[a][b] / (30 * L));
                    indexC.push_back(1);
                }
        }
    Bytes geo;
    geo.i32(static_cast<int64_t>(values.size())).i32s(indexA).i32s(indexB).f64s(values).i32s(indexC);
    image.section(kSlotGeoStiff, geo);

    std::vector<NodeSetData> sets(3);
    sets[0].name = "CLAMPED_EDGE";
    sets[1].name = "FREE_EDGE";
    sets[2].name = "CENTRE";
    for (int j = 0; j < rows; ++j) {
        sets[0].nodeIds.push_back(ids[at(0, j)]);
        sets[1].nodeIds.push_back(ids[at(columns - 1, j)]);
    }
    sets[2].nodeIds.push_back(ids[at(2, 1)]);
    if (oddTexts) {
        // Two sets of one name, an empty name, and a name in Latin-1 with a
        // comma and a quote, as CSV must quote it.
        sets[1].name = "CENTRE";
        sets.push_back({"", {ids[at(1, 1)]}});
        sets.push_back({"Caf\xe9, \"Nord\"", {ids[at(3, 1)], ids[at(4, 1)]}});
    }
    if (texts == PlateTexts::Markup) sets[1].name = "<!--<script>FREE_EDGE</script>";
    if (texts == PlateTexts::LongSetName) sets[2].name.assign(64 * 1024, 'N');
    image.section(kSlotNodeSets, nodeSets(sets));

    // Sensor node 900 at (0.35, 0.05, 0): its translations are the mean of
    // those of the cell's four corner nodes.
    {
        const int64_t sensor = 900;
        Bytes recovery;
        recovery.i32(1).i32(3).i32s({sensor, sensor, sensor}).i32s({1, 2, 3});
        std::vector<double> weights(3 * order, 0.0);
        for (std::size_t corner : {at(3, 0), at(4, 0), at(3, 1), at(4, 1)})
            for (std::size_t d = 0; d < 3; ++d) weights[d * order + 6 * corner + d] = 0.25;
        recovery.i32(3).i32(static_cast<int64_t>(order)).f64s(weights);
        image.section(kSlotRecovery, recovery);
    }

    // CAD mesh on the same grid: quads, the last column of cells split into
    // triangles, and two lines along the clamped edge.
    std::vector<std::vector<int64_t>> elements;
    auto cad = [&](int i, int j) { return static_cast<int64_t>(at(i, j)) + 1; };
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            if (i + 2 < columns) {
                elements.push_back({cad(i, j), cad(i + 1, j), cad(i + 1, j + 1), cad(i, j + 1)});
            } else {
                elements.push_back({cad(i, j), cad(i + 1, j), cad(i + 1, j + 1)});
                elements.push_back({cad(i, j), cad(i + 1, j + 1), cad(i, j + 1)});
            }
        }
    for (int j = 0; j + 1 < rows; ++j) elements.push_back({cad(0, j), cad(0, j + 1)});
    image.sectionAtPlace(kPlaceCadNodes, cadNodes(nodes));
    image.sectionAtPlace(kPlaceCadElements, cadElements(elements));
    return image.bytes();
}

// A steel cantilever of 1.2 m, a square box of 100 x 100 mm with 5 mm walls:
// four axis nodes (the beam's nodes) and at each of them four corner nodes
// carried rigidly. The stored matrices are those of the corner stringers and
// the frames between them; the reduction to the axis gives the beam.
Bytes beamModel() {
    constexpr int stations = 4;
    constexpr double length = 1.2, half = 0.05, wall = 0.005;
    const double step = length / (stations - 1);
    const double corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    std::vector<Point> nodes;
    std::vector<int64_t> ids;
    for (int s = 0; s < stations; ++s) {
        const double x = s * step;
        nodes.push_back({x, 0.0, 0.0});
        ids.push_back(100 * (s + 1));
        for (int c = 0; c < 4; ++c) {
            nodes.push_back({x, corners[c][0], corners[c][1]});
            ids.push_back(100 * (s + 1) + c + 1);
        }
    }
    auto axis = [](int s) { return static_cast<std::size_t>(5 * s); };
    auto corner = [](int s, int c) { return static_cast<std::size_t>(5 * s + 1 + c); };

    // Each stringer carries a quarter of the wall; the frames are wall strips
    // of one station pitch.
    const double wallArea = 4 * (2 * half) * wall;
    const Section stringer{wallArea / 4, 2e-8, 2e-8, 4e-8};
    const Section frameStrip = plateStrip(step, wall);
    Frame frame(nodes);
    for (int s = 0; s + 1 < stations; ++s)
        for (int c = 0; c < 4; ++c) frame.addBeam(corner(s, c), corner(s + 1, c), stringer, kSteel);
    for (int s = 0; s < stations; ++s)
        for (int c = 0; c < 4; ++c) frame.addBeam(corner(s, c), corner(s, (c + 1) % 4), frameStrip, kSteel);

    ClassicImage image(kStamp, kVersion);
    image.section(kSlotMetaData, metaDataSection(kCodeBeam, "Cantilever box beam 1.2 m, steel 100 x 100 x 5 mm, SI units (m, kg, N)"));
    image.section(kSlotSubstructure, substructure(nodes, ids));
    const std::size_t order = frame.order();
    image.section(slotOfItem(2), matrix(order, order, frame.mass()));
    image.section(slotOfItem(3), matrix(order, order, frame.stiffness()));

    // Pattern matrix: six rows per node, one column block per axis node; an
    // axis node has the identity in its own block, a corner node the
    // rigid-body coupling to its station's axis node.
    const std::size_t columns = 6 * stations;
    std::vector<double> pattern(order * columns, 0.0);
    for (int s = 0; s < stations; ++s) {
        const std::size_t block = 6 * static_cast<std::size_t>(s);
        for (std::size_t d = 0; d < 6; ++d) pattern[(6 * axis(s) + d) * columns + block + d] = 1.0;
        for (int c = 0; c < 4; ++c) {
            const std::size_t row = 6 * corner(s, c);
            const double dy = corners[c][0], dz = corners[c][1];
            for (std::size_t d = 0; d < 6; ++d) pattern[(row + d) * columns + block + d] = 1.0;
            pattern[row * columns + block + 4] = dz;
            pattern[row * columns + block + 5] = -dy;
            pattern[(row + 1) * columns + block + 3] = -dz;
            pattern[(row + 2) * columns + block + 3] = dy;
        }
    }
    image.section(slotOfItem(26), matrix(order, columns, pattern));

    std::vector<NodeSetData> sets(2);
    sets[0].name = "ROOT";
    sets[1].name = "TIP";
    for (std::size_t n = 0; n < 5; ++n) {
        sets[0].nodeIds.push_back(ids[n]);
        sets[1].nodeIds.push_back(ids[5 * (stations - 1) + n]);
    }
    image.section(kSlotNodeSets, nodeSets(sets));

    // CAD mesh: the four walls and the two end caps as quads, the axis as
    // lines. CAD positions 1 to 16 are the corners, 17 to 20 the axis points.
    std::vector<Point> cadPoints;
    for (int s = 0; s < stations; ++s)
        for (int c = 0; c < 4; ++c) cadPoints.push_back(nodes[corner(s, c)]);
    for (int s = 0; s < stations; ++s) cadPoints.push_back(nodes[axis(s)]);
    auto cadCorner = [](int s, int c) { return static_cast<int64_t>(4 * s + c + 1); };
    std::vector<std::vector<int64_t>> elements;
    for (int s = 0; s + 1 < stations; ++s)
        for (int c = 0; c < 4; ++c)
            elements.push_back({cadCorner(s, c), cadCorner(s, (c + 1) % 4), cadCorner(s + 1, (c + 1) % 4),
                                cadCorner(s + 1, c)});
    elements.push_back({cadCorner(0, 0), cadCorner(0, 3), cadCorner(0, 2), cadCorner(0, 1)});
    elements.push_back({cadCorner(stations - 1, 0), cadCorner(stations - 1, 1), cadCorner(stations - 1, 2),
                        cadCorner(stations - 1, 3)});
    for (int s = 0; s + 1 < stations; ++s) elements.push_back({4 * stations + s + 1, 4 * stations + s + 2});
    image.sectionAtPlace(kPlaceCadNodes, cadNodes(cadPoints));
    image.sectionAtPlace(kPlaceCadElements, cadElements(elements));
    return image.bytes();
}

// One dense double matrix of any order as item 3, for the inspector's
// benchmarks: entries with long decimal expansions, as computed values have.
Bytes squareMatrixModel(int64_t order) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(order * order));
    for (int64_t r = 0; r < order; ++r)
        for (int64_t c = 0; c < order; ++c) values.push_back(static_cast<double>(r) * 0.5 - static_cast<double>(c) / 3.0);
    ClassicImage image(kStamp, kVersion);
    image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "Dense matrix of order " + std::to_string(order)));
    image.section(slotOfItem(3), matrix(static_cast<std::size_t>(order), static_cast<std::size_t>(order), values));
    return std::move(image.bytes());
}

// A helix of point masses joined by springs that act along x, y and z
// apart, each direction with a stiffness of its own: a free body with three
// rigid-body modes and distinct elastic ones, without CAD data. Lumped
// masses, so the mass matrix is diagonal.
Bytes chainModel(int64_t nodeCount, bool grounded) {
    const std::size_t nodes = static_cast<std::size_t>(std::max<int64_t>(2, nodeCount)), order = 3 * nodes;
    std::vector<Point> points;
    std::vector<int64_t> ids;
    for (std::size_t i = 0; i < nodes; ++i) {
        const double turn = 0.3 * static_cast<double>(i);
        points.push_back({0.1 * std::cos(turn), 0.1 * std::sin(turn), 0.01 * static_cast<double>(i)});
        ids.push_back(static_cast<int64_t>(i + 1));
    }
    std::vector<double> mass(order * order, 0.0), stiffness(order * order, 0.0);
    const double directionStiffness[3] = {1e4, 1.7e4, 2.9e4};
    for (std::size_t i = 0; i < nodes; ++i)
        for (std::size_t d = 0; d < 3; ++d) {
            const std::size_t a = 3 * i + d;
            mass[a * order + a] = 1.0 + 0.5 * std::sin(static_cast<double>(i));
            if (grounded && i == 0) stiffness[a * order + a] += directionStiffness[d];
            if (i + 1 == nodes) continue;
            const std::size_t b = a + 3;
            const double k = directionStiffness[d] * (1.0 + 0.3 * std::cos(static_cast<double>(i)));
            stiffness[a * order + a] += k, stiffness[b * order + b] += k;
            stiffness[a * order + b] -= k, stiffness[b * order + a] -= k;
        }
    Bytes sub;
    sub.i32(static_cast<int64_t>(order)).i32(static_cast<int64_t>(nodes));
    for (const Point& p : points) sub.f64(p.x).f64(p.y).f64(p.z);
    sub.i32s(ids);
    for (int64_t id : ids)
        for (int d = 0; d < 3; ++d) sub.i32(id);
    for (std::size_t n = 0; n < nodes; ++n)
        for (int d = 1; d <= 3; ++d) sub.i32(d);

    std::vector<NodeSetData> sets(2);
    sets[0].name = "ENDS";
    sets[0].nodeIds = {ids.front(), ids.back()};
    sets[1].name = "EVERY TENTH";
    for (std::size_t i = 0; i < nodes; i += 10) sets[1].nodeIds.push_back(ids[i]);

    ClassicImage image(kStamp, kVersion);
    image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "Spring chain of " + std::to_string(nodes) +
                                                                     " point masses on a helix, " +
                                                                     (grounded ? "the first held by springs to the ground" : "free") +
                                                                     ", no CAD data"));
    image.section(kSlotSubstructure, sub);
    image.section(slotOfItem(2), matrix(order, order, mass));
    image.section(slotOfItem(3), matrix(order, order, stiffness));
    image.section(kSlotNodeSets, nodeSets(sets));
    return std::move(image.bytes());
}

std::vector<std::string> damageKinds() {
    return {"truncated", "bad-stamp", "no-metadata", "no-substructure", "stub", "odd-texts", "markup-texts", "long-set-name"};
}

bool damage(Bytes& image, const std::string& kind) {
    auto put = [&image](int place, int64_t value) {
        image.overwrite(static_cast<std::size_t>(place), Bytes().i32(value));
    };
    if (kind == "truncated") image.truncate(image.size() / 2);
    else if (kind == "bad-stamp") put(kPlaceStamp, 20100728);
    else if (kind == "no-metadata") put(4 * (kSlotMetaData - 1), 0);
    else if (kind == "no-substructure") put(4 * (kSlotSubstructure - 1), 0);
    else if (kind == "stub") image.truncate(20);  // too short for the format stamp
    else if (kind == "odd-texts") image = plateModel(PlateTexts::Odd);
    else if (kind == "markup-texts") image = plateModel(PlateTexts::Markup);
    else if (kind == "long-set-name") image = plateModel(PlateTexts::LongSetName);
    else return false;
    return true;
}

namespace {

bool readAll(std::FILE* in, void* into, std::size_t bytes) { return std::fread(into, 1, bytes, in) == bytes; }

}  // namespace

int writeEigenproblem(const std::string& inputPath, const std::string& outputPath) {
    std::FILE* in = inputPath == "-" ? stdin : std::fopen(inputPath.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "zelwrite: cannot read %s\n", inputPath.c_str());
        return 1;
    }
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "zelwrite: %s\n", why);
        if (in != stdin) std::fclose(in);
        return 1;
    };
    int64_t counts[2];
    if (!readAll(in, counts, sizeof counts) || counts[0] < 1 || counts[0] > 100000 || counts[1] < 0 ||
        counts[1] > counts[0])
        return fail("the input does not start with the order and the node count");
    const std::size_t order = static_cast<std::size_t>(counts[0]), nodes = static_cast<std::size_t>(counts[1]);
    ClassicImage image(kStamp, kVersion);
    image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "Eigenproblem of order " + std::to_string(order)));
    if (nodes > 0) {
        std::vector<double> xyz(3 * nodes);
        std::vector<int64_t> node(order), component(order);
        if (!readAll(in, xyz.data(), 8 * xyz.size()) || !readAll(in, node.data(), 8 * order) ||
            !readAll(in, component.data(), 8 * order))
            return fail("the input ends inside the nodes or the DOF tables");
        Bytes sub;
        sub.i32(static_cast<int64_t>(order)).i32(static_cast<int64_t>(nodes)).f64s(xyz);
        for (std::size_t j = 0; j < nodes; ++j) sub.i32(static_cast<int64_t>(j + 1));
        for (int64_t j : node) sub.i32(j + 1);
        sub.i32s(component);
        image.section(kSlotSubstructure, sub);
    }
    // The mass first, then the stiffness, each streamed row by row: a
    // section must start below 2^31 bytes, not end there.
    const uint64_t matrixBytes = 8 + 8 * static_cast<uint64_t>(order) * order;
    const uint64_t massAt = image.bytes().size(), stiffnessAt = massAt + matrixBytes;
    if (stiffnessAt >= (uint64_t{1} << 31)) return fail("the stiffness would start past 2^31 bytes");
    image.putInt(4 * (slotOfItem(2) - 1), static_cast<int64_t>(massAt));
    image.putInt(4 * (slotOfItem(3) - 1), static_cast<int64_t>(stiffnessAt));
    std::FILE* out = std::fopen(outputPath.c_str(), "wb");
    if (!out) return fail("cannot write the output");
    bool written = std::fwrite(image.bytes().data().data(), 1, image.bytes().size(), out) == image.bytes().size();
    std::vector<double> row(order);
    for (int matrix = 0; matrix < 2 && written; ++matrix) {
        Bytes head;
        head.i32(static_cast<int64_t>(order)).i32(static_cast<int64_t>(order));
        written = std::fwrite(head.data().data(), 1, head.size(), out) == head.size();
        for (std::size_t r = 0; r < order && written; ++r) {
            if (!readAll(in, row.data(), 8 * order)) {
                written = false;
                break;
            }
            Bytes bytes;
            bytes.f64s(row);
            written = std::fwrite(bytes.data().data(), 1, bytes.size(), out) == bytes.size();
        }
    }
    if (std::fclose(out) != 0 || !written) {
        std::remove(outputPath.c_str());
        return fail("the input ended inside the matrices, or the output could not be written");
    }
    if (in != stdin) std::fclose(in);
    return 0;
}
