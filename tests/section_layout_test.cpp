// Where each section keeps its fields: sections written piece by piece at
// explicit byte offsets, read through the exported functions. Integers are
// stored with extreme and negative values to show the widening with sign.
#include <limits>

#include "SectionFixtures.h"

namespace {

using section::placed;

// Stored as the bytes 80 00 00 00. Widened without its sign it would come back as 2147483648, so
// this value exposes a wrong conversion.
constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();

class SectionLayoutTest : public ReaderTest {
protected:
    // An ordinary model (model code 2) with the section at the slot.
    ClassicFile* openWith(int64_t slot, const Bytes& bytes) {
        // The metadata is needed even though these tests do not look at it: the geometry and
        // recovery reads load it first and answer not available without it.
        FileBuilder builder;
        builder.metaData(2, "layout");
        builder.section(slot, bytes);
        return openQuietly(builder);
    }
};

// The DOF count comes before the node count, and dofMapB before dofMapA. The offsets follow from
// the counts: coordinates at 8, node numbers at 8 + 24 * 2 = 56, dofMapB at 56 + 4 * 2 = 64 and
// dofMapA at 64 + 4 * 12 = 112.
TEST_F(SectionLayoutTest, SubstructureFieldsStandAtTheirOffsets) {
    const std::vector<double> coordinates = {1.5, -2.5, 3.5, 4.5, 5.5, -6.5};
    const std::vector<int64_t> dofMapB = {kLowest, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, kHighest};
    // Shares no value with dofMapB, so a reader that swapped the two maps would be noticed.
    const std::vector<int64_t> dofMapA = {201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, -212};
    // D = 12 and N = 2: 8 + 28 * 2 + 8 * 12 = 160 bytes.
    const Bytes bytes = placed({{0, Bytes().i32(12)},
                                {4, Bytes().i32(2)},
                                {8, Bytes().f64s(coordinates)},
                                {56, Bytes().i32s({kHighest, -1})},
                                {64, Bytes().i32s(dofMapB)},
                                {112, Bytes().i32s(dofMapA)}});
    // Guards the hand-written offsets: a piece of the wrong length or at the wrong place at the
    // end would change the total.
    ASSERT_EQ(bytes.size(), 160u);
    ClassicFile* file = openWith(kSubstructureSlot, bytes);
    ASSERT_NE(file, nullptr);

    Handed<FeGeometry> geometry;
    ASSERT_EQ(zelClassicReadFeGeometry(geometry.out(), file), 0);
    EXPECT_EQ(geometry->nodeCount, 2);
    EXPECT_EQ(geometry->dofCount, 12);
    EXPECT_EQ(geometry->nodeCoordinates->rowCount, 2);
    EXPECT_EQ(geometry->nodeCoordinates->columnCount, 3);
    EXPECT_EQ(entriesOf(*geometry->nodeCoordinates), coordinates);
    // The last of the six stored values, which shows that the three coordinates of a node stand
    // together in one row.
    EXPECT_EQ(geometry->nodeCoordinates->rows[1][2], -6.5);
    EXPECT_EQ(arrayOf(geometry->nodeIds, 2), (std::vector<int64_t>{kHighest, -1}));
    EXPECT_EQ(arrayOf(geometry->dofMapB, 12), dofMapB);
    EXPECT_EQ(arrayOf(geometry->dofMapA, 12), dofMapA);
    EXPECT_EQ(recordingMessageCount(), 0);
}

// A substructure with no nodes and no DOFs is only its 8-byte header. It must still count as
// loaded, so a reader may not take a node count of 0 as the sign of an unfilled cache.
TEST_F(SectionLayoutTest, EmptySubstructureIsCachedAndCopied) {
    ClassicFile* file = openWith(kSubstructureSlot, Bytes().i32s({0, 0}));
    ASSERT_NE(file, nullptr);
    for (int request = 0; request < 2; ++request) {
        Handed<FeGeometry> geometry;
        ASSERT_EQ(zelClassicReadFeGeometry(geometry.out(), file), 0);
        EXPECT_EQ(geometry->nodeCount, 0);
        EXPECT_EQ(geometry->dofCount, 0);
        // The coordinate matrix exists even without rows, so callers can read its counts.
        EXPECT_EQ(geometry->nodeCoordinates->rowCount, 0);
    }
    // The cache and two copies: the section is not read again.
    EXPECT_EQ(recordingAllocations(RECORDING_FE_GEOMETRY), 3);
}

// Changes and releases the first copy and only then takes a third from the cache. If the copies
// shared an array with each other or with the cache, the 999 or the released memory would show up
// in the second or third.
TEST_F(SectionLayoutTest, GeometryCopiesAreIndependentOfEachOtherAndOfTheCache) {
    ClassicFile* file =
        openWith(kSubstructureSlot, section::substructure({1, 2, 3}, {77}, {-5, 6}, {7, -8}));
    ASSERT_NE(file, nullptr);
    Handed<FeGeometry> first;
    Handed<FeGeometry> second;
    ASSERT_EQ(zelClassicReadFeGeometry(first.out(), file), 0);
    ASSERT_EQ(zelClassicReadFeGeometry(second.out(), file), 0);
    EXPECT_NE(first.record, second.record);
    first->nodeIds[0] = 999;
    first.reset();
    Handed<FeGeometry> third;
    ASSERT_EQ(zelClassicReadFeGeometry(third.out(), file), 0);
    // The second was taken before the change and the third after it; both must still hold the
    // section's own values.
    for (const Handed<FeGeometry>* copy : {&second, &third}) {
        EXPECT_EQ(arrayOf(copy->record->nodeIds, 1), (std::vector<int64_t>{77}));
        EXPECT_EQ(entriesOf(*copy->record->nodeCoordinates), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(arrayOf(copy->record->dofMapB, 2), (std::vector<int64_t>{-5, 6}));
        EXPECT_EQ(arrayOf(copy->record->dofMapA, 2), (std::vector<int64_t>{7, -8}));
    }
}

// The doubles stand between the second and the third index array. With two entries the arrays
// begin at 4, 12, 20 and 36, since the values take 8 bytes each and the indices 4.
TEST_F(SectionLayoutTest, GeoStiffArraysFollowOneAnother) {
    // e = 2: 4 + 20 * 2 = 44 bytes.
    const Bytes bytes = placed({{0, Bytes().i32(2)},
                                {4, Bytes().i32s({kLowest, 11})},
                                {12, Bytes().i32s({-21, 22})},
                                {20, Bytes().f64s({0.25, -1e300})},
                                {36, Bytes().i32s({31, kHighest})}});
    ASSERT_EQ(bytes.size(), 44u);
    ClassicFile* file = openWith(kGeoStiffSlot, bytes);
    ASSERT_NE(file, nullptr);
    Handed<GeoStiff> geoStiff;
    ASSERT_EQ(zelClassicReadGeoStiff(geoStiff.out(), file), 0);
    EXPECT_EQ(arrayOf(geoStiff->indexA, 2), (std::vector<int64_t>{kLowest, 11}));
    EXPECT_EQ(arrayOf(geoStiff->indexB, 2), (std::vector<int64_t>{-21, 22}));
    EXPECT_EQ(arrayOf(geoStiff->values, 2), (std::vector<double>{0.25, -1e300}));
    EXPECT_EQ(arrayOf(geoStiff->indexC, 2), (std::vector<int64_t>{31, kHighest}));
}

// Geometric stiffening is not cached, unlike the substructure: every request allocates one record
// and fills it from the file.
TEST_F(SectionLayoutTest, GeoStiffRequestsReadTheSectionEachTime) {
    ClassicFile* file = openWith(kGeoStiffSlot, section::geoStiff({1}, {2}, {3.5}, {4}));
    ASSERT_NE(file, nullptr);
    Handed<GeoStiff> first;
    Handed<GeoStiff> second;
    ASSERT_EQ(zelClassicReadGeoStiff(first.out(), file), 0);
    ASSERT_EQ(zelClassicReadGeoStiff(second.out(), file), 0);
    EXPECT_NE(first.record, second.record);
    for (const Handed<GeoStiff>* read : {&first, &second}) {
        EXPECT_EQ(read->record->indexA[0], 1);
        EXPECT_EQ(read->record->values[0], 3.5);
        EXPECT_EQ(read->record->indexC[0], 4);
    }
    // Counted before the empty section below is read, which would add to it.
    EXPECT_EQ(recordingAllocations(RECORDING_GEO_STIFF), 2);

    // Only the count 0: a record without entries.
    ClassicFile* empty = openWith(kGeoStiffSlot, Bytes().i32(0));
    ASSERT_NE(empty, nullptr);
    Handed<GeoStiff> none;
    EXPECT_EQ(zelClassicReadGeoStiff(none.out(), empty), 0);
    // An empty section is a successful read with a record to release, and differs from a missing
    // one, which answers -3.
    EXPECT_NE(none.record, nullptr);
}

// Both matrices start with rows and then columns, followed by the entries with the column running
// fastest. Entry [1][2] of the doubles is number 1 * 3 + 2 = 5, so it stands at 8 + 5 * 8 = 48.
TEST_F(SectionLayoutTest, DenseMatrixEntriesRowByRow) {
    // r = 2, k = 3: 56 bytes as doubles, 32 as integers.
    const Bytes doubles = placed({{0, Bytes().i32(2)},
                                  {4, Bytes().i32(3)},
                                  {8, Bytes().f64(0.5)},
                                  {16, Bytes().f64(1.5)},
                                  {24, Bytes().f64s({2.5, 3.5, 4.5})},
                                  {48, Bytes().f64(-5.5)}});
    ASSERT_EQ(doubles.size(), 56u);
    // The first three entries are given as single bytes to fix the byte order apart from the
    // builder's own integer writing. The most significant byte comes first: FF FF FF FD is -3 and
    // 00 00 00 2A is 42.
    const Bytes integers = placed({{0, Bytes().i32(2)},
                                   {4, Bytes().i32(3)},
                                   {8, Bytes().raw({0x80, 0x00, 0x00, 0x00})},
                                   {12, Bytes().raw({0xFF, 0xFF, 0xFF, 0xFD})},
                                   {16, Bytes().raw({0x00, 0x00, 0x00, 0x2A})},
                                   {20, Bytes().i32s({kHighest, 0, -1})}});
    ASSERT_EQ(integers.size(), 32u);
    FileBuilder builder;
    builder.metaData(2);
    builder.section(3, doubles);   // item 3
    // The slot number is one below the item number here, while the double matrix above has the
    // same number for both.
    builder.section(6, integers);  // item 7
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);

    Handed<MatrixDouble> matrix;
    ASSERT_EQ(zelClassicReadMatrixDouble(matrix.out(), 3, 0, file), 0);
    EXPECT_EQ(matrix->rowCount, 2);
    EXPECT_EQ(matrix->columnCount, 3);
    EXPECT_EQ(matrix->rows[0][0], 0.5);
    EXPECT_EQ(matrix->rows[0][1], 1.5);
    EXPECT_EQ(matrix->rows[1][2], -5.5);
    EXPECT_EQ(entriesOf(*matrix.record), (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, -5.5}));

    Handed<MatrixInt> table;
    ASSERT_EQ(zelClassicReadMatrixInt(table.out(), 7, file), 0);
    EXPECT_EQ(table->rowCount, 2);
    EXPECT_EQ(table->columnCount, 3);
    EXPECT_EQ(entriesOf(*table.record), (std::vector<int64_t>{kLowest, -3, 42, kHighest, 0, -1}));
}

// The matrix counts have no fixed place. They follow the two DOF maps, at 8 + 8 * d: offset 104
// for 12 DOFs and offset 8 for none.
TEST_F(SectionLayoutTest, RecoveryCountsTablesAndMatrix) {
    struct Case {
        const char* what;
        Bytes bytes;
        // Stored on its own and not derived from the DOF count: one case has 5 nodes and no DOFs.
        int64_t nodeCount;
        // Its length also gives the expected DOF count, as both maps have one entry per DOF.
        std::vector<int64_t> dofMapB;
        std::vector<int64_t> dofMapA;
        int64_t rows;
        int64_t columns;
        std::vector<double> values;
    };
    std::vector<int64_t> mapB;
    std::vector<int64_t> mapA;
    for (int64_t dof = 0; dof < 12; ++dof) {
        // The extreme value stands first in this map and the negative one last in the other, so
        // both ends of the integer block are checked for sign. The bases 100 and 200 keep the maps
        // apart.
        mapB.push_back(dof == 0 ? kLowest : 100 + dof);
        mapA.push_back(dof == 11 ? -1 : 200 + dof);
    }
    const Case cases[] = {
        {"n = 2, d = 12",
         placed({{0, Bytes().i32(2)},
                 {4, Bytes().i32(12)},
                 {8, Bytes().i32s(mapB)},
                 {56, Bytes().i32s(mapA)},
                 {104, Bytes().i32s({3, 2})},
                 {112, Bytes().f64s({1, 2, 3, 4, 5, 6})}}),
         2, mapB, mapA, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"d = 0: the matrix counts follow the DOF count",
         placed({{0, Bytes().i32(5)}, {4, Bytes().i32(0)}, {8, Bytes().i32s({1, 2})}, {16, Bytes().f64s({-7, 8})}}), 5,
         {}, {}, 1, 2, {-7, 8}},
        {"r = 0: nothing after m", placed({{0, Bytes().i32s({1, 1, 9, -9, 0, 4})}}), 1, {9}, {-9}, 0, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassicFile* file = openWith(kRecoverySlot, c.bytes);
        ASSERT_NE(file, nullptr);
        Handed<FeGeometry> geometry;
        Handed<MatrixDouble> matrix;
        ASSERT_EQ(zelClassicReadRecoveryData(geometry.out(), matrix.out(), 0, 0, 0, 0, 0, file), 0);
        EXPECT_EQ(geometry->nodeCount, c.nodeCount);
        EXPECT_EQ(geometry->dofCount, static_cast<int64_t>(c.dofMapB.size()));
        EXPECT_EQ(arrayOf(geometry->dofMapB, geometry->dofCount), c.dofMapB);
        EXPECT_EQ(arrayOf(geometry->dofMapA, geometry->dofCount), c.dofMapA);
        EXPECT_EQ(matrix->rowCount, c.rows);
        EXPECT_EQ(matrix->columnCount, c.columns);
        EXPECT_EQ(entriesOf(*matrix.record), c.values);
        // Only the 3 by 2 matrix has these entries. Its row 1 starts at the third value; a reader
        // that took the counts the other way round would start row 1 at the fourth and find 4.
        if (c.rows == 3) {
            EXPECT_EQ(matrix->rows[1][0], 3);
            EXPECT_EQ(matrix->rows[2][1], 6);
        }
    }
}

// Neither half of the pair is cached, so two requests make two geometries and two matrices.
TEST_F(SectionLayoutTest, RecoveryRequestsReturnIndependentPairs) {
    ClassicFile* file = openWith(kRecoverySlot, section::recovery(1, {3}, {4}, 1, 1, {2.5}));
    ASSERT_NE(file, nullptr);
    Handed<FeGeometry> firstGeometry, secondGeometry;
    Handed<MatrixDouble> firstMatrix, secondMatrix;
    ASSERT_EQ(zelClassicReadRecoveryData(firstGeometry.out(), firstMatrix.out(), 0, 0, 0, 0, 0, file), 0);
    ASSERT_EQ(zelClassicReadRecoveryData(secondGeometry.out(), secondMatrix.out(), 0, 0, 0, 0, 0, file), 0);
    EXPECT_NE(firstGeometry.record, secondGeometry.record);
    EXPECT_NE(firstMatrix.record, secondMatrix.record);
    EXPECT_EQ(secondGeometry->dofMapB[0], 3);
    EXPECT_EQ(secondMatrix->rows[0][0], 2.5);
    // A count of 2 also shows that the recovery read does not load a substructure into the
    // handle's cache, which would be counted as the same kind.
    EXPECT_EQ(recordingAllocations(RECORDING_FE_GEOMETRY), 2);
    EXPECT_EQ(recordingAllocations(RECORDING_MATRIX_DOUBLE), 2);
}

// Each set is stored as node count, name length, name and node numbers, with no padding, so the
// numbers may start at odd offsets such as 37. Name characters are stored last to first: the bytes
// 42 41 are read as "AB" and "zyx" as "xyz".
TEST_F(SectionLayoutTest, NodeSetsInStoredOrder) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> names;
        std::vector<int64_t> counts;
        // The numbers of all sets, joined in stored order. A set starts where the counts before it
        // add up to: with counts 1, 0 and 2 the last set starts at index 1.
        std::vector<int64_t> nodeIds;
    };
    // With a name length of -5 the node numbers follow at once, exactly as with length 0. It is
    // not a failure, in contrast to a negative node count.
    const Case cases[] = {
        {"two sets of 2 and 3 nodes",
         placed({{0, Bytes().i32s({2, 5})},
                 {8, Bytes().i32s({2, 2})},
                 {16, Bytes().raw({0x42, 0x41})},
                 {18, Bytes().i32s({10, kLowest})},
                 {26, Bytes().i32s({3, 3})},
                 {34, Bytes().raw("zyx")},
                 {37, Bytes().i32s({-1, 31, kHighest})}}),
         {"AB", "xyz"}, {2, 3}, {10, kLowest, -1, 31, kHighest}},
        {"a set without nodes between two others",
         section::nodeSets({{"first", {1}}, {"empty", {}}, {"last", {2, 3}}}), {"first", "empty", "last"}, {1, 0, 2},
         {1, 2, 3}},
        {"an empty name, stored with length 0", section::nodeSets({{"", {4}}}), {""}, {1}, {4}},
        {"a negative name length reads no name",
         Bytes().i32s({1, 1}).i32s({1, -5}).i32(9), {""}, {1}, {9}},
        {"no sets", Bytes().i32s({0, 0}), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassicFile* file = openWith(kNodeSetSlot, c.bytes);
        ASSERT_NE(file, nullptr);
        Handed<NodeSet> nodeSet;
        ASSERT_EQ(zelClassicReadNodeSet(nodeSet.out(), file), 0);
        std::vector<std::string> names;
        // Takes as many names as the case expects, so the case without sets touches no name at
        // all.
        for (std::size_t set = 0; set < c.names.size(); ++set) names.push_back(nodeSet->setNames->names[set]);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(arrayOf(nodeSet->setNodeCounts, static_cast<int64_t>(c.counts.size())), c.counts);
        EXPECT_EQ(arrayOf(nodeSet->setNodeIds, static_cast<int64_t>(c.nodeIds.size())), c.nodeIds);
    }
}

// Node sets are read from the file for each request, so both records are complete and have their
// own names and numbers.
TEST_F(SectionLayoutTest, NodeSetRequestsReadTheSectionEachTime) {
    ClassicFile* file = openWith(kNodeSetSlot, section::nodeSets({{"all", {5, 6}}}));
    ASSERT_NE(file, nullptr);
    Handed<NodeSet> first;
    Handed<NodeSet> second;
    ASSERT_EQ(zelClassicReadNodeSet(first.out(), file), 0);
    ASSERT_EQ(zelClassicReadNodeSet(second.out(), file), 0);
    EXPECT_NE(first.record, second.record);
    EXPECT_STREQ(second->setNames->names[0], "all");
    EXPECT_EQ(arrayOf(second->setNodeIds, 2), (std::vector<int64_t>{5, 6}));
    // One record per request; a cache with copies would have made three.
    EXPECT_EQ(recordingAllocations(RECORDING_NODE_SET), 2);
}

}  // namespace
