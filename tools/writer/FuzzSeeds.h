// Seed inputs of the reader's fuzz target: the example files and small files
// with every section kind, both metadata layouts and the old file versions,
// each behind a read program (the input layout is fuzz/ReadProgram.h).
// Small seeds fuzz better: apart from the two example files every seed holds
// only a few entries per section, enough to reach each reader and each of
// its refusals. Header only, so that zelwrite needs no other source.
#pragma once

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "../../fuzz/ReadProgram.h"
#include "ExampleModels.h"

namespace fuzzseeds {

using program::addStep;
using program::encodeOffset;
using program::Read;

constexpr int64_t kStamp = 20100727;
constexpr int kSlotSubstructure = 1, kSlotGeoStiff = 4, kSlotMetaData = 7, kSlotRecovery = 49, kSlotNodeSets = 50;
constexpr int kPlaceCadNodes = 172, kPlaceCadElements = 184;
constexpr int slotOfItem(int item) { return item <= 4 ? item : item - 1; }

// The five accepted format stamps, the version gates' thresholds and the
// version from which the metadata holds three more integers.
constexpr int64_t kStamps[] = {20010322, 20070612, 20080730, 20100101, 20100727};
constexpr int64_t kOldestVersion = 20010322, kCadVersion = 20070612, kNodeSetVersion = 20080730,
                  kExtendedMetaDataVersion = 20100101;
constexpr int64_t kCodeOrdinary = 2, kCodeBeam = 7;

// Item bytes of the program (decodeItem reads 0..191 as the byte modulo 47).
constexpr uint8_t item(int number) { return static_cast<uint8_t>(number); }
constexpr uint8_t kItemPastTable = 192;        // item 47
constexpr uint8_t kItemTwoToThe32 = 192 + 21;  // 2^32
constexpr uint8_t kItemAllOnes = 255 - 32;     // 2^64 - 1
// Items 3 and 19 in the low 32 bits, 15 << 32 and 31 << 32 above them.
constexpr uint8_t kItemAlias3 = 3 + 47 * 5;
constexpr uint8_t kItemAlias19 = 19 + 47 * 5;

// Six DOFs per node, numbered by node and component.
inline Bytes substructure(const std::vector<double>& coordinates, const std::vector<int64_t>& ids) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(6 * ids.size())).i32(static_cast<int64_t>(ids.size())).f64s(coordinates).i32s(ids);
    for (int64_t id : ids)
        for (int d = 0; d < 6; ++d) bytes.i32(id);
    for (std::size_t n = 0; n < ids.size(); ++n)
        for (int d = 1; d <= 6; ++d) bytes.i32(d);
    return bytes;
}

inline Bytes matrixDouble(int64_t rows, int64_t columns, const std::vector<double>& values) {
    return Bytes().i32(rows).i32(columns).f64s(values);
}

inline Bytes matrixInt(int64_t rows, int64_t columns, const std::vector<int64_t>& values) {
    return Bytes().i32(rows).i32(columns).i32s(values);
}

inline Bytes geoStiff() { return Bytes().i32(2).i32s({1, 2}).i32s({1, 3}).f64s({0.5, -0.25}).i32s({1, 1}); }

struct StoredSet {
    std::string name;
    std::vector<int64_t> nodes;
};

inline Bytes nodeSets(const std::vector<StoredSet>& sets, int64_t total) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(sets.size())).i32(total);
    for (const StoredSet& set : sets)
        bytes.i32(static_cast<int64_t>(set.nodes.size())).i32(static_cast<int64_t>(set.name.size()))
            .reversed(set.name).i32s(set.nodes);
    return bytes;
}

// One node, three DOFs, a 3 x 2 matrix.
inline Bytes recovery() {
    return Bytes().i32(1).i32(3).i32s({9, 9, 9}).i32s({1, 2, 3}).i32(3).i32(2).f64s({0.5, 0.5, 1, 0, 0, 1});
}

inline Bytes cadNodes(int64_t count) {
    Bytes bytes;
    bytes.i32(count);
    for (int64_t node = 0; node < count; ++node) bytes.f64(0.1 * static_cast<double>(node)).f64(0.0).f64(1.0);
    return bytes;
}

struct StoredElement {
    int64_t layoutCode;
    std::vector<int64_t> entries;  // node count times the layout's stride
    int64_t nodeCount;
};

inline Bytes cadElements(const std::vector<StoredElement>& elements) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(elements.size()));
    for (const StoredElement& element : elements) bytes.i32(element.layoutCode).i32(element.nodeCount).i32s(element.entries);
    return bytes;
}

// A line, a triangle and a quad in the plain layout.
inline std::vector<StoredElement> plainElements() { return {{0, {1, 2}, 2}, {0, {1, 2, 3}, 3}, {0, {1, 2, 3, 4}, 4}}; }

// Every section kind with one or two entries each, under the given stamp and
// version; the metadata layout follows the version as the reader expects,
// unless another is asked for.
inline Bytes everySection(int64_t stamp, int64_t version, int64_t modelCode = kCodeOrdinary, int layout = -1) {
    const bool extended = layout < 0 ? version == 0 || version >= kExtendedMetaDataVersion : layout == 1;
    ClassicImage image(stamp, version);
    image.section(kSlotMetaData, metaDataSection(modelCode, "seed", extended));
    image.section(kSlotSubstructure, substructure({0, 0, 0, 1, 0, 0}, {1, 2}));
    image.section(slotOfItem(2), matrixDouble(2, 2, {1, 0.5, 0.5, 2}));
    image.section(slotOfItem(6), matrixInt(2, 1, {4, -4}));
    image.section(kSlotGeoStiff, geoStiff());
    image.section(kSlotNodeSets, nodeSets({{"EDGE", {1, 2}}}, 2));
    image.section(kSlotRecovery, recovery());
    image.sectionAtPlace(kPlaceCadNodes, cadNodes(4));
    image.sectionAtPlace(kPlaceCadElements, cadElements(plainElements()));
    return image.bytes();
}

inline Bytes directoryOnly(int64_t stamp, int64_t version) {
    ClassicImage image(stamp, version);
    return image.bytes();
}

// A beam model of two nodes: the axis node at the origin, independent, and
// one node 0.1 m off it, carried rigidly. withCad puts the CAD sections in
// place of the stored items 20 and 22.
inline Bytes smallBeam(bool withCad) {
    ClassicImage image(kStamp, kStamp);
    image.section(kSlotMetaData, metaDataSection(kCodeBeam, "beam seed", true));
    image.section(kSlotSubstructure, substructure({0, 0, 0, 0, 0.1, 0}, {10, 11}));
    std::vector<double> stiffness(144, 0.0), mass(144, 0.0);
    for (int i = 0; i < 12; ++i) {
        stiffness[i * 12 + i] = 2.0 + i;
        mass[i * 12 + i] = 1.0;
        if (i + 6 < 12) stiffness[i * 12 + i + 6] = stiffness[(i + 6) * 12 + i] = -1.0;
    }
    image.section(slotOfItem(2), matrixDouble(12, 12, mass));
    image.section(slotOfItem(3), matrixDouble(12, 12, stiffness));
    std::vector<double> pattern(12 * 6, 0.0);
    for (int d = 0; d < 6; ++d) pattern[d * 6 + d] = pattern[(6 + d) * 6 + d] = 1.0;
    // The dependent node's rigid offsets (dy = 0.1).
    pattern[6 * 6 + 5] = -0.1;
    pattern[8 * 6 + 3] = 0.1;
    image.section(slotOfItem(26), matrixDouble(12, 6, pattern));
    if (withCad) {
        image.sectionAtPlace(kPlaceCadNodes, cadNodes(2));
        image.sectionAtPlace(kPlaceCadElements, cadElements({{0, {1, 2}, 2}}));
    } else {
        image.section(slotOfItem(20), matrixDouble(1, 3, {0, 0, 1}));
        image.section(slotOfItem(22), matrixInt(1, 1, {500}));
    }
    return image.bytes();
}

// Four nodes over two column blocks: an independent node in each block, a
// node carried by the first, and a node with no coupling at all, which the
// origin node takes. The stiffness holds an infinity and a NaN, whose rows
// take the dense sums.
inline Bytes twoBlockBeam() {
    ClassicImage image(kStamp, kStamp);
    image.section(kSlotMetaData, metaDataSection(kCodeBeam, "", true));
    image.section(kSlotSubstructure, substructure({0, 0, 0, 0, 0, 0.2, 1, 0, 0, 1, 0.1, 0}, {1, 2, 3, 4}));
    constexpr int order = 24, columns = 12;
    std::vector<double> pattern(order * columns, 0.0);
    for (int d = 0; d < 6; ++d) {
        pattern[d * columns + d] = 1.0;                // node 0, block 0: diagonal
        pattern[(6 + d) * columns + d] = 1.0;          // node 1, block 0: coupled
        pattern[(12 + d) * columns + 6 + d] = 1.0;     // node 2, block 1: diagonal
    }
    pattern[6 * columns + 4] = 0.2;
    image.section(slotOfItem(26), matrixDouble(order, columns, pattern));
    std::vector<double> stiffness(order * order, 0.0);
    for (int i = 0; i < order; ++i) stiffness[i * order + i] = 1.0 + i;
    stiffness[3 * order + 5] = std::numeric_limits<double>::infinity();
    stiffness[20 * order + 1] = std::numeric_limits<double>::quiet_NaN();
    image.section(slotOfItem(3), matrixDouble(order, order, stiffness));
    return image.bytes();
}

class SeedWriter {
public:
    explicit SeedWriter(std::string directory) : directory_(std::move(directory)) {}

    // The input: the program's length, the program, the file.
    void write(const std::string& name, const std::vector<uint8_t>& steps, const Bytes& file) {
        if (!ok_) return;
        if (steps.size() > 255) {
            std::fprintf(stderr, "zelwrite: the program of seed %s is too long\n", name.c_str());
            ok_ = false;
            return;
        }
        std::vector<unsigned char> bytes;
        bytes.push_back(static_cast<unsigned char>(steps.size()));
        bytes.insert(bytes.end(), steps.begin(), steps.end());
        bytes.insert(bytes.end(), file.data().begin(), file.data().end());
        const std::string path = directory_ + "/" + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (!out || std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "zelwrite: cannot write %s\n", path.c_str());
            ok_ = false;
        }
    }
    void writeDefault(const std::string& name, const Bytes& file) { write(name, {}, file); }
    bool ok() const { return ok_; }

private:
    std::string directory_;
    bool ok_ = true;
};

// The five single reads, then the same again in the opposite order.
inline std::vector<uint8_t> singleReads() {
    const Read reads[] = {Read::FeMetadata, Read::FeGeometry, Read::GeoStiff, Read::NodeSet, Read::RecoveryData};
    std::vector<uint8_t> steps;
    for (Read read : reads) addStep(steps, read);
    for (int index = 4; index >= 0; --index) addStep(steps, reads[index]);
    return steps;
}

// Matrix reads of the items an example file holds, at their own sections and
// at explicit offsets of every kind, some of them asked twice.
inline std::vector<uint8_t> matrixReads() {
    using namespace program;
    std::vector<uint8_t> steps;
    addStep(steps, Read::MatrixDouble, item(2));
    addStep(steps, Read::MatrixDouble, item(3), encodeOffset(kSlotLow, 2));  // item 3's own section
    addStep(steps, Read::MatrixDouble, item(3), encodeOffset(kSlotHigh, 5)); // the pattern matrix's
    addStep(steps, Read::MatrixDouble, item(3), encodeOffset(kSmall, 0));
    addStep(steps, Read::MatrixDouble, item(3), encodeOffset(kFraction, 16));
    addStep(steps, Read::MatrixDouble, item(2), encodeOffset(kEnd, 8));
    addStep(steps, Read::MatrixDouble, item(2), encodeOffset(kEnd, 20));
    addStep(steps, Read::MatrixDouble, item(2), encodeOffset(kFar, 0));
    addStep(steps, Read::MatrixDouble, item(2), encodeOffset(kFar, 25));
    addStep(steps, Read::MatrixDouble, item(20));
    addStep(steps, Read::MatrixDouble, item(20), encodeOffset(kSmall, 4));
    addStep(steps, Read::MatrixDouble, item(26));
    addStep(steps, Read::MatrixInt, item(19));
    addStep(steps, Read::MatrixInt, item(21));
    addStep(steps, Read::MatrixInt, item(22));
    addStep(steps, Read::MatrixInt, item(6));
    addStep(steps, Read::MatrixDouble, item(2));
    addStep(steps, Read::MatrixDouble, item(3), encodeOffset(kSlotLow, 2));
    addStep(steps, Read::MatrixInt, item(22));
    return steps;
}

// Items outside the table, some with a table item in the low 32 bits.
inline std::vector<uint8_t> outsideReads() {
    std::vector<uint8_t> steps;
    for (uint8_t byte : {kItemPastTable, kItemTwoToThe32, kItemAllOnes, kItemAlias3, kItemAlias19}) {
        addStep(steps, Read::MatrixDouble, byte);
        addStep(steps, Read::MatrixInt, byte);
    }
    addStep(steps, Read::MatrixDouble, kItemAlias3, encodeOffset(program::kSlotLow, 2));
    return steps;
}

// The beam answers: independent and dependent nodes, reduced matrices, the
// lists of items 20 and 22, and a reduction of a matrix at an offset.
inline std::vector<uint8_t> beamReads() {
    using namespace program;
    std::vector<uint8_t> steps;
    addStep(steps, Read::FeGeometry);
    addStep(steps, Read::RecoveryData);
    addStep(steps, Read::MatrixDouble, item(3));
    addStep(steps, Read::MatrixDouble, item(2));
    addStep(steps, Read::MatrixDouble, item(20));
    addStep(steps, Read::MatrixInt, item(22));
    addStep(steps, Read::MatrixDouble, item(8), encodeOffset(kSlotLow, 2));
    addStep(steps, Read::MatrixDouble, item(26), encodeOffset(kSlotHigh, 5));
    addStep(steps, Read::MatrixDouble, item(3));
    addStep(steps, Read::RecoveryData);
    addStep(steps, Read::FeGeometry);
    return steps;
}

}  // namespace fuzzseeds

// Writes the seeds into the existing directory; false when one cannot be
// written (the message is printed).
inline bool writeFuzzSeeds(const std::string& directory) {
    using namespace fuzzseeds;
    SeedWriter seeds(directory);

    const Bytes plate = plateModel();
    const Bytes beam = beamModel();
    seeds.writeDefault("plate-default", plate);
    seeds.write("plate-single-reads", singleReads(), plate);
    seeds.write("plate-matrices", matrixReads(), plate);
    seeds.write("plate-outside-items", outsideReads(), plate);
    seeds.writeDefault("beam-default", beam);
    seeds.write("beam-reads", beamReads(), beam);
    seeds.write("beam-matrices", matrixReads(), beam);

    // Every stamp with its own version, and the versions about each gate.
    for (int64_t stamp : kStamps) seeds.writeDefault("stamp-" + std::to_string(stamp), everySection(stamp, stamp));
    for (int64_t version : {int64_t(0), int64_t(-1), kOldestVersion - 1, kCadVersion - 1, kNodeSetVersion - 1,
                            kExtendedMetaDataVersion - 1})
        seeds.writeDefault("version-" + std::to_string(version), everySection(kStamp, version));
    // Metadata of the other layout than the version says.
    seeds.writeDefault("metadata-short-in-new-file", everySection(kStamp, kStamp, kCodeOrdinary, 0));
    seeds.writeDefault("metadata-long-in-old-file",
                       everySection(kStamp, kExtendedMetaDataVersion - 1, kCodeOrdinary, 1));
    for (int64_t code : {1, 3, 4, 5, 8, 99})
        seeds.writeDefault("model-code-" + std::to_string(code), everySection(kStamp, kStamp, code));
    seeds.write("every-section-single-reads", singleReads(), everySection(kStamp, kStamp));
    seeds.write("every-section-matrices", matrixReads(), everySection(kStamp, kStamp));
    seeds.writeDefault("directory-only", directoryOnly(kStamp, kStamp));
    seeds.writeDefault("directory-cut", directoryOnly(kStamp, kStamp).truncate(100));
    {
        // The file ends inside the title.
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "a title cut short", true));
        seeds.writeDefault("metadata-title-cut", image.bytes().truncate(image.bytes().size() - 60));
    }

    // Matrices: zero columns, zero rows, negative and oversized counts,
    // stored CAD items with known and unknown element codes.
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.section(slotOfItem(2), matrixDouble(5, 0, {}).zeros(5));
        image.section(slotOfItem(3), matrixDouble(0, 4, {}));
        image.section(slotOfItem(6), matrixInt(-2, 3, {}));
        image.section(slotOfItem(7), matrixInt(2, -3, {}));
        image.section(slotOfItem(10), matrixDouble(1000, 1000, {1, 2}));
        image.section(slotOfItem(19), matrixInt(15, 1, {-2, 12546, 1, 2, -3, 37123, 1, 2, 3, -3, 37124, 1, 2, 3, 4}));
        image.section(slotOfItem(20), matrixDouble(2, 3, {0, 0, 0, 1, 1, 1}));
        image.section(slotOfItem(21), matrixInt(2, 1, {1, 2}));
        image.section(slotOfItem(22), matrixInt(2, 1, {1001, 1002}));
        seeds.writeDefault("matrices", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.section(slotOfItem(19), matrixInt(3, 1, {-2, 5, 1}));
        image.section(slotOfItem(26), matrixDouble(1, 1, {std::numeric_limits<double>::quiet_NaN()}));
        seeds.writeDefault("unknown-element-code", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(slotOfItem(19), matrixInt(4, 0, {}).zeros(4));
        seeds.writeDefault("no-metadata-connectivity-without-columns", image.bytes());
    }

    // Geometric stiffening, node sets and recovery at their limits.
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.section(kSlotGeoStiff, Bytes().i32(-1));
        image.section(kSlotNodeSets, nodeSets({{"A", {1}}, {"", {}}, {std::string(255, 'n'), {2, 3}}}, 3));
        image.section(kSlotRecovery, Bytes().i32(2).i32(1).i32s({7}).i32s({1}).i32(0).i32(0));
        seeds.writeDefault("limits", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.section(kSlotGeoStiff, Bytes().i32(1000).i32s({1, 2}));
        image.section(kSlotNodeSets, nodeSets({{"OVER", {1, 2, 3}}}, 2));
        image.section(kSlotRecovery, Bytes().i32(1).i32(-1));
        image.section(kSlotSubstructure, Bytes().i32(6).i32(100000));
        seeds.writeDefault("refusals", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.section(kSlotNodeSets, Bytes().i32(1).i32(0).i32(0).i32(256).zeros(256));
        image.section(kSlotSubstructure, substructure({}, {}));
        seeds.writeDefault("name-too-long", image.bytes());
    }

    // CAD elements of every layout code and of node counts the lists keep
    // and skip.
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.sectionAtPlace(kPlaceCadNodes, cadNodes(3));
        image.sectionAtPlace(kPlaceCadElements, cadElements({{1, {1, 0, 2, 0}, 2},
                                                             {2, {1, 0, 2, 0, 3, 0}, 3},
                                                             {3, {1, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 0}, 4},
                                                             {0, {1}, 1},
                                                             {0, {1, 2, 3, 1, 2}, 5},
                                                             {0, {}, 0},
                                                             {7, {1, 2}, 2}}));
        seeds.writeDefault("cad-layouts", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeOrdinary, "", true));
        image.sectionAtPlace(kPlaceCadNodes, cadNodes(-1));
        image.sectionAtPlace(kPlaceCadElements, Bytes().i32(2).i32(0).i32(-4));
        seeds.writeDefault("cad-negative-counts", image.bytes());
    }

    // Beam models, and the inconsistencies the reduction refuses.
    seeds.writeDefault("beam-small", smallBeam(false));
    seeds.write("beam-small-reads", beamReads(), smallBeam(false));
    seeds.writeDefault("beam-small-cad", smallBeam(true));
    seeds.writeDefault("beam-two-blocks", twoBlockBeam());
    seeds.write("beam-two-blocks-reads", beamReads(), twoBlockBeam());
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeBeam, "", true));
        image.section(kSlotSubstructure, substructure({0, 0, 0}, {1}));
        image.section(slotOfItem(26), matrixDouble(12, 6, std::vector<double>(72, 1.0)));
        image.section(slotOfItem(3), matrixDouble(6, 6, std::vector<double>(36, 1.0)));
        seeds.writeDefault("beam-pattern-too-long", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeBeam, "", true));
        image.section(kSlotSubstructure, Bytes().i32(5).i32(1).f64s({0, 0, 0}).i32(1).i32s({1, 1, 1, 1, 1})
                                             .i32s({1, 2, 3, 4, 5}));
        image.section(slotOfItem(26), matrixDouble(6, 0, {}).zeros(6));
        image.section(slotOfItem(2), matrixDouble(6, 5, std::vector<double>(30, 1.0)));
        seeds.writeDefault("beam-dof-count-wrong", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeBeam, "", true));
        image.section(kSlotSubstructure, substructure({0, 0, 0}, {1}));
        image.section(slotOfItem(26), matrixDouble(6, 0, {}).zeros(6));
        image.section(slotOfItem(20), matrixDouble(1, 2, {0, 0}));
        image.section(slotOfItem(22), matrixInt(1, 0, {}).zeros(1));
        seeds.writeDefault("beam-no-columns", image.bytes());
    }
    {
        ClassicImage image(kStamp, kStamp);
        image.section(kSlotMetaData, metaDataSection(kCodeBeam, "", true));
        image.section(kSlotSubstructure, substructure({}, {}));
        image.section(slotOfItem(26), matrixDouble(0, 6, {}));
        image.section(slotOfItem(3), matrixDouble(0, 0, {}));
        seeds.writeDefault("beam-no-nodes", image.bytes());
    }
    return seeds.ok();
}
