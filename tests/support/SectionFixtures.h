// Section layouts beyond the common ones, the seven reads behind one call,
// and the checks that the section tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReaderTest.h"

// Recorded messages print as their level and text in failed expectations.
inline void PrintTo(const RecordedMessage& message, std::ostream* out) {
    *out << "{level " << message.level << ", \"" << message.text << "\"}";
}

// Directory places of the sections with a fixed use.
inline constexpr int64_t kSubstructureSlot = 1;
inline constexpr int64_t kGeoStiffSlot = 4;
inline constexpr int64_t kMetaDataSlot = 7;
inline constexpr int64_t kRecoverySlot = 49;
inline constexpr int64_t kNodeSetSlot = 50;
inline constexpr int64_t kCadNodePlace = 172;
inline constexpr int64_t kCadElementPlace = 184;

namespace section {

inline Bytes geoStiff(const std::vector<int64_t>& indexA, const std::vector<int64_t>& indexB,
                      const std::vector<double>& values, const std::vector<int64_t>& indexC) {
    return Bytes().i32(static_cast<int64_t>(indexA.size())).i32s(indexA).i32s(indexB).f64s(values).i32s(indexC);
}

struct StoredNodeSet {
    std::string name;  // in reading order; stored reversed
    std::vector<int64_t> nodes;
};
// totalNodeCount < 0: the sum of the set sizes.
inline Bytes nodeSets(const std::vector<StoredNodeSet>& sets, int64_t totalNodeCount = -1) {
    int64_t sum = 0;
    for (const StoredNodeSet& set : sets) sum += static_cast<int64_t>(set.nodes.size());
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(sets.size())).i32(totalNodeCount < 0 ? sum : totalNodeCount);
    for (const StoredNodeSet& set : sets)
        bytes.i32(static_cast<int64_t>(set.nodes.size()))
            .i32(static_cast<int64_t>(set.name.size()))
            .reversed(set.name)
            .i32s(set.nodes);
    return bytes;
}

inline Bytes recovery(int64_t nodeCount, const std::vector<int64_t>& dofMapB, const std::vector<int64_t>& dofMapA,
                      int64_t rows, int64_t columns, const std::vector<double>& values) {
    return Bytes()
        .i32(nodeCount)
        .i32(static_cast<int64_t>(dofMapB.size()))
        .i32s(dofMapB)
        .i32s(dofMapA)
        .i32(rows)
        .i32(columns)
        .f64s(values);
}

// x, y, z of each node in turn.
inline Bytes cadNodes(const std::vector<double>& coordinates) {
    return Bytes().i32(static_cast<int64_t>(coordinates.size() / 3)).f64s(coordinates);
}

struct StoredCadElement {
    int64_t layoutCode;
    int64_t nodeCount;
    std::vector<int64_t> entries;  // every integer of the node entries, as stored
};
inline Bytes cadElements(const std::vector<StoredCadElement>& elements) {
    Bytes bytes;
    bytes.i32(static_cast<int64_t>(elements.size()));
    for (const StoredCadElement& element : elements) bytes.i32(element.layoutCode).i32(element.nodeCount).i32s(element.entries);
    return bytes;
}

// A section image whose pieces stand at the given byte offsets from its
// start; the gaps are zero.
struct Piece {
    int64_t at;
    Bytes bytes;
};
inline Bytes placed(const std::vector<Piece>& pieces) {
    Bytes image;
    for (const Piece& piece : pieces) {
        std::vector<unsigned char>& data = image.data();
        const std::size_t end = static_cast<std::size_t>(piece.at) + piece.bytes.size();
        if (data.size() < end) data.resize(end, 0);
        std::copy(piece.bytes.data().begin(), piece.bytes.data().end(), data.begin() + piece.at);
    }
    return image;
}

}  // namespace section

// The seven reads, each freeing what it hands out.
enum class Read { FeGeometry, FeMetadata, GeoStiff, MatrixDouble, MatrixInt, NodeSet, RecoveryData };

inline const char* readName(Read read) {
    switch (read) {
        case Read::FeGeometry: return "FeGeometry";
        case Read::FeMetadata: return "FeMetadata";
        case Read::GeoStiff: return "GeoStiff";
        case Read::MatrixDouble: return "MatrixDouble";
        case Read::MatrixInt: return "MatrixInt";
        case Read::NodeSet: return "NodeSet";
        case Read::RecoveryData: return "RecoveryData";
    }
    return "?";
}

// One request: a read and, for the matrix reads, its item and offset.
struct Request {
    Read read;
    uint64_t item = 0;
    int64_t offset = 0;
};

// The requests the section tests make, one for each kind of section.
inline const Request kFeGeometry{Read::FeGeometry};
inline const Request kFeMetadata{Read::FeMetadata};
inline const Request kGeoStiff{Read::GeoStiff};
inline const Request kStoredDouble{Read::MatrixDouble, 3, 0};
inline const Request kStoredInt{Read::MatrixInt, 7};
inline const Request kCadCoordinates{Read::MatrixDouble, 20, 0};
inline const Request kCadConnectivity{Read::MatrixInt, 19};
inline const Request kCadElementTable{Read::MatrixInt, 21};
inline const Request kCadNodeIds{Read::MatrixInt, 22};
inline const Request kNodeSet{Read::NodeSet};
inline const Request kRecovery{Read::RecoveryData};

inline std::string describe(const Request& request) {
    std::string text = readName(request.read);
    if (request.read == Read::MatrixDouble || request.read == Read::MatrixInt)
        text += " item " + std::to_string(request.item) + " offset " + std::to_string(request.offset);
    return text;
}

// The recorded messages are exactly the one failure message for the code.
inline void expectOnlyFailure(int64_t code) {
    const std::vector<RecordedMessage> expected = {
        {ZEL_LEVEL_FAILURE, "Error while reading Movra 8.x .zel file:\n" + std::string(zelMessageError(code)) + "\n"}};
    EXPECT_EQ(recordedMessages(), expected);
}

inline std::string tooOldNote(const char* what, int64_t version) {
    return "Can not " + std::string(what) + " from Movra 8.x .zel file because file is too old (file version " +
           std::to_string(version) + ").\n";
}

inline std::vector<int64_t> entriesOf(const MatrixInt& matrix) {
    std::vector<int64_t> values;
    for (int64_t row = 0; row < matrix.rowCount; ++row)
        for (int64_t column = 0; column < matrix.columnCount; ++column) values.push_back(matrix.rows[row][column]);
    return values;
}
inline std::vector<double> entriesOf(const MatrixDouble& matrix) {
    std::vector<double> values;
    for (int64_t row = 0; row < matrix.rowCount; ++row)
        for (int64_t column = 0; column < matrix.columnCount; ++column) values.push_back(matrix.rows[row][column]);
    return values;
}
inline std::vector<int64_t> arrayOf(const int64_t* values, int64_t count) {
    return count > 0 ? std::vector<int64_t>(values, values + count) : std::vector<int64_t>();
}
inline std::vector<double> arrayOf(const double* values, int64_t count) {
    return count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
}

// Sections placed behind this padding lie outside the stream's buffer of
// the directory, so reading them again goes back to the file on disk: a test
// that rewrites the file between requests sees whether a section was read
// again.
inline void padBeyondStreamBuffer(FileBuilder& builder) { builder.place(Bytes().zeros(64 * 1024)); }

// An ordinary model with every section the readers know: metadata, FE
// substructure, geometric stiffening, double matrix item 3, integer matrix
// item 7, CAD nodes and elements, recovery data and node sets.
inline FileBuilder everySection(int64_t version = kDefaultVersion) {
    FileBuilder builder;
    builder.version(version);
    builder.metaData(2, "every section", version == 0 || version >= 20100101);
    builder.section(kSubstructureSlot, section::substructure({1, 2, 3, 4, 5, 6}, {11, 12}, {1, 2}, {3, 4}));
    builder.section(kGeoStiffSlot, section::geoStiff({1, 2}, {3, 4}, {0.5, 1.5}, {5, 6}));
    builder.section(3, section::matrixDouble(2, 2, {1, 2, 3, 4}));
    builder.section(6, section::matrixInt(1, 3, {-1, 0, 1}));
    builder.sectionAtPlace(kCadNodePlace, section::cadNodes({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    builder.sectionAtPlace(kCadElementPlace, section::cadElements({{0, 3, {1, 2, 3}}, {0, 2, {1, 2}}}));
    builder.section(kRecoverySlot, section::recovery(1, {1, 2}, {3, 4}, 2, 1, {0.25, 0.75}));
    builder.section(kNodeSetSlot, section::nodeSets({{"set", {11, 12}}}));
    return builder;
}
