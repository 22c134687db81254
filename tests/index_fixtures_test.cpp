// The index on small files built for one point each: counts from the file
// whatever the host keeps in its own fields, the CAD items' gate, section
// positions, the integer reads and every refusal of a range or a state.
#include <cstdint>
#include <string>
#include <vector>

#include "SectionFixtures.h"
#include <zelClassic/zelClassicIndex.h>

namespace {

class IndexFixtureTest : public ReaderTest {
protected:
    void TearDown() override {
        for (ZelIndex* index : indexes_) zelIndexClose(index);
        indexes_.clear();
        ReaderTest::TearDown();
    }
    ZelIndex* openIndex(const std::string& path) {
        ZelIndex* index = zelIndexOpen(path.c_str());
        if (index) indexes_.push_back(index);
        return index;
    }
    static ZelIndexItem entryOf(ZelIndex* index, uint64_t item) {
        ZelIndexItem entry{};
        EXPECT_EQ(zelIndexItem(index, item, &entry), 0);
        return entry;
    }

private:
    std::vector<ZelIndex*> indexes_;
};

std::vector<int64_t> sequence(int64_t first, int64_t count) {
    std::vector<int64_t> values;
    for (int64_t k = 0; k < count; ++k) values.push_back(first + k);
    return values;
}

// A host that keeps its own values in NodeSet.setCount and totalNodeCount:
// the index counts sets and nodes from the section, and its answerBytes is
// what the reader's record takes, the node numbers being most of it.
TEST_F(IndexFixtureTest, NodeSetCountsComeFromTheFile) {
    FileBuilder builder;
    builder.metaData(2);
    builder.section(kNodeSetSlot, section::nodeSets({{"few", sequence(1, 4)}, {"many", sequence(100, 296)}}));
    const std::string path = builder.write();
    recordingSetHostFieldSentinels(1);
    ZelIndex* index = openIndex(path);
    ASSERT_NE(index, nullptr);
    const ZelIndexItem entry = entryOf(index, 46);
    EXPECT_EQ(entry.state, ZEL_INDEX_PRESENT);
    EXPECT_EQ(entry.entryCount, 2);
    EXPECT_EQ(entry.nodeCount, 300);
    const char* name = nullptr;
    int64_t nodes = 0;
    ASSERT_EQ(zelIndexNodeSet(index, 1, &name, &nodes), 0);
    EXPECT_STREQ(name, "many");
    EXPECT_EQ(nodes, 296);
    EXPECT_EQ(zelIndexNodeSet(index, 2, &name, &nodes), -3);

    ClassicFile* file = open(path);
    const uint64_t before = recordingLiveBytes();
    Handed<NodeSet> sets;
    ASSERT_EQ(zelClassicReadNodeSet(sets.out(), file), 0);
    const int64_t allocated = static_cast<int64_t>(recordingLiveBytes() - before);
    EXPECT_NEAR(static_cast<double>(entry.answerBytes), static_cast<double>(allocated), 160.0);
}

// Items 19 to 22 of a file with CAD sections pass the CAD sections' gate,
// 20070612; without them they are stored matrices behind the matrices' gate.
TEST_F(IndexFixtureTest, TheCadItemsGateIsTheCadSectionsGate) {
    const struct {
        int64_t version;
        bool cad;
        int32_t state;
        int64_t gate;
    } cases[] = {
        {20070611, true, ZEL_INDEX_TOO_OLD, 20070612}, {20070612, true, ZEL_INDEX_PRESENT, 20070612},
        {0, true, ZEL_INDEX_PRESENT, 20070612},        {20070611, false, ZEL_INDEX_PRESENT, 20010322},
        {20010321, false, ZEL_INDEX_TOO_OLD, 20010322},
    };
    for (const auto& c : cases) {
        FileBuilder builder;
        builder.version(c.version);
        builder.metaData(2, "", c.version == 0);
        builder.section(18, section::matrixInt(4, 1, {-2, 12546, 1, 2}));  // a line, as the host converts it
        builder.section(19, section::matrixDouble(1, 3, {1, 2, 3}));
        builder.section(20, section::matrixInt(1, 1, {7}));
        builder.section(21, section::matrixInt(1, 1, {7}));
        if (c.cad) {
            builder.sectionAtPlace(kCadNodePlace, section::cadNodes({0, 0, 0, 1, 0, 0}));
            builder.sectionAtPlace(kCadElementPlace, section::cadElements({{0, 2, {1, 2}}}));
        }
        ZelIndex* index = openIndex(builder.write());
        ASSERT_NE(index, nullptr);
        for (uint64_t item = 19; item <= 22; ++item) {
            const ZelIndexItem entry = entryOf(index, item);
            const std::string where = "version " + std::to_string(c.version) + (c.cad ? " with" : " without") +
                                      " CAD sections, item " + std::to_string(item);
            EXPECT_EQ(entry.state, c.state) << where;
            EXPECT_EQ(entry.minimumVersion, c.gate) << where;
            // Below 20010322 the metadata, read first, is what is too old.
            const std::string note = c.cad ? tooOldNote("read CAD data", c.version) : tooOldNote("metadata data", c.version);
            EXPECT_EQ(std::string(entry.message) + "\n", c.state == ZEL_INDEX_TOO_OLD ? note : "\n") << where;
        }
    }
}

// The position of the section an answer comes from: for the items the CAD
// lists answer, that CAD section, whatever the item's own slot holds.
TEST_F(IndexFixtureTest, SectionPositionsAreBytesOfTheFile) {
    FileBuilder builder;
    builder.metaData(2);
    const int64_t stored = static_cast<int64_t>(builder.size());
    builder.section(3, section::matrixDouble(1, 1, {5}));
    const int64_t nodes = static_cast<int64_t>(builder.size());
    builder.sectionAtPlace(kCadNodePlace, section::cadNodes({0, 0, 0, 1, 0, 0}));
    const int64_t elements = static_cast<int64_t>(builder.size());
    builder.sectionAtPlace(kCadElementPlace, section::cadElements({{0, 2, {1, 2}}}));
    // Slots of items 19 to 22 holding what no section position can be.
    for (int64_t slot = 18; slot <= 21; ++slot) builder.slot(slot, INT32_MIN);
    ZelIndex* index = openIndex(builder.write());
    ASSERT_NE(index, nullptr);
    const struct {
        uint64_t item;
        int64_t position;
    } cases[] = {{3, stored + 0}, {19, elements}, {20, nodes}, {21, elements}, {22, nodes}};
    for (const auto& c : cases) {
        const ZelIndexItem entry = entryOf(index, c.item);
        EXPECT_EQ(entry.state, ZEL_INDEX_PRESENT) << c.item;
        EXPECT_EQ(entry.sectionPosition, c.position) << c.item;
    }
    EXPECT_EQ(entryOf(index, 3).sectionPosition, stored);
}

// Integer matrices through the index, whole rows and blocks, against the
// values the builder wrote, the extremes of 32 bits among them.
TEST_F(IndexFixtureTest, IntegerRowsAndBlocks) {
    const std::vector<int64_t> values = {INT32_MIN, -1, 0, 1, INT32_MAX, 7, 8, 9, 10, 11, 12, -12};
    FileBuilder builder;
    builder.metaData(2);
    builder.section(20, section::matrixInt(3, 4, values));  // item 21
    ZelIndex* index = openIndex(builder.write());
    ASSERT_NE(index, nullptr);
    const ZelIndexItem entry = entryOf(index, 21);
    ASSERT_EQ(entry.state, ZEL_INDEX_PRESENT);
    EXPECT_EQ(entry.kind, ZEL_INDEX_INT);
    EXPECT_EQ(entry.valueBytes, 4);
    std::vector<int64_t> rows(12, 99);
    ASSERT_EQ(zelIndexReadRowsInt(index, 21, 0, 3, rows.data()), 0);
    EXPECT_EQ(rows, values);
    ASSERT_EQ(zelIndexReadRowsInt(index, 21, 2, 1, rows.data()), 0);
    EXPECT_EQ(std::vector<int64_t>(rows.begin(), rows.begin() + 4), std::vector<int64_t>(values.begin() + 8, values.end()));
    std::vector<int64_t> block(4, 99);
    ASSERT_EQ(zelIndexReadBlockInt(index, 21, 0, 2, 1, 2, block.data()), 0);
    EXPECT_EQ(block, (std::vector<int64_t>{-1, 0, 7, 8}));
    ASSERT_EQ(zelIndexReadBlockInt(index, 21, 1, 2, 3, 1, block.data()), 0);
    EXPECT_EQ(std::vector<int64_t>(block.begin(), block.begin() + 2), (std::vector<int64_t>{9, -12}));
    // The double reads refuse an integer item, and the integer reads a double one.
    std::vector<double> doubles(12);
    EXPECT_EQ(zelIndexReadRowsDouble(index, 21, 0, 1, doubles.data()), -3);
    EXPECT_EQ(zelIndexReadBlockDouble(index, 21, 0, 1, 0, 1, doubles.data()), -3);
}

// Blocks of every shape of a matrix whose rows are 24 KB (doubles) and
// 20 KB (integers) long: narrow and wide runs read one by one, whole rows
// read at once, single rows and no rows.
TEST_F(IndexFixtureTest, BlocksOfEveryWidth) {
    constexpr int64_t rows = 100, doubleColumns = 3000, intColumns = 5000;
    std::vector<double> doubles;
    for (int64_t k = 0; k < rows * doubleColumns; ++k) doubles.push_back(0.5 * static_cast<double>(k));
    std::vector<int64_t> ints;
    for (int64_t k = 0; k < rows * intColumns; ++k) ints.push_back(k % 2 ? -k : k);
    FileBuilder builder;
    builder.metaData(2);
    builder.section(3, section::matrixDouble(rows, doubleColumns, doubles));
    builder.section(20, section::matrixInt(rows, intColumns, ints));  // item 21
    ZelIndex* index = openIndex(builder.write());
    ASSERT_NE(index, nullptr);
    const struct {
        int64_t firstRow, rowCount, firstColumn, columnCount;
    } blocks[] = {{0, rows, 0, 1},     {3, 90, 2999, 1},   {0, rows, 10, 3},      {1, 98, 100, 2000},
                  {0, rows, 0, 2990},  {0, rows, 0, 3000}, {50, 1, 5, 17},        {99, 1, 0, 3000},
                  {0, rows, 1500, 1500}, {7, 0, 3, 3}};
    for (const auto& b : blocks) {
        const std::string where = "rows " + std::to_string(b.firstRow) + "+" + std::to_string(b.rowCount) +
                                  ", columns " + std::to_string(b.firstColumn) + "+" + std::to_string(b.columnCount);
        std::vector<double> block(static_cast<std::size_t>(std::max<int64_t>(1, b.rowCount * b.columnCount)), -1);
        ASSERT_EQ(zelIndexReadBlockDouble(index, 3, b.firstRow, b.rowCount, b.firstColumn, b.columnCount, block.data()), 0)
            << where;
        for (int64_t r = 0; r < b.rowCount; ++r)
            for (int64_t c = 0; c < b.columnCount; ++c)
                ASSERT_EQ(block[static_cast<std::size_t>(r * b.columnCount + c)],
                          doubles[static_cast<std::size_t>((b.firstRow + r) * doubleColumns + b.firstColumn + c)])
                    << where << " at " << r << ", " << c;
        // The integer matrix, with its columns moved to keep inside it.
        const int64_t firstColumn = b.firstColumn * intColumns / doubleColumns;
        std::vector<int64_t> intBlock(block.size(), -1);
        ASSERT_EQ(zelIndexReadBlockInt(index, 21, b.firstRow, b.rowCount, firstColumn, b.columnCount, intBlock.data()), 0)
            << where;
        for (int64_t r = 0; r < b.rowCount; ++r)
            for (int64_t c = 0; c < b.columnCount; ++c)
                ASSERT_EQ(intBlock[static_cast<std::size_t>(r * b.columnCount + c)],
                          ints[static_cast<std::size_t>((b.firstRow + r) * intColumns + firstColumn + c)])
                    << where << " at " << r << ", " << c;
    }
}

// Every range that runs out of item 3 of plate.zel, and every state the
// reads refuse: -1 with a message for a range, -3 silently for a state.
TEST_F(IndexFixtureTest, RefusedRangesAndStates) {
    ZelIndex* index = openIndex(std::string(ZEL_EXAMPLES_DIR) + "/plate.zel");
    ASSERT_NE(index, nullptr);
    const ZelIndexItem entry = entryOf(index, 3);
    ASSERT_EQ(entry.state, ZEL_INDEX_PRESENT);
    const int64_t rows = entry.rowCount, cols = entry.columnCount;
    ASSERT_GT(rows, 2);
    ASSERT_GT(cols, 2);
    std::vector<double> values(static_cast<std::size_t>((rows + 1) * (cols + 1)));
    const struct {
        int64_t firstRow, rowCount, firstColumn, columnCount, result;
    } ranges[] = {
        {0, rows, 0, cols, 0},         {rows, 0, cols, 0, 0},          {1, 1, 1, cols - 1, 0},
        {0, 1, 1, cols, -1},           {0, 1, cols, 1, -1},            {0, 1, -1, 1, -1},
        {0, 1, 0, -1, -1},             {0, 1, cols + 1, 0, -1},        {-1, 1, 0, 1, -1},
        {0, -1, 0, 1, -1},             {rows, 1, 0, 1, -1},            {1, rows, 0, 1, -1},
        {INT64_MAX, 1, 0, 1, -1},      {0, 1, INT64_MAX, 1, -1},       {0, 1, 1, INT64_MAX, -1},
    };
    for (const auto& r : ranges) {
        recordingClearMessages();
        const std::string where = "rows " + std::to_string(r.firstRow) + "+" + std::to_string(r.rowCount) +
                                  ", columns " + std::to_string(r.firstColumn) + "+" + std::to_string(r.columnCount);
        EXPECT_EQ(zelIndexReadBlockDouble(index, 3, r.firstRow, r.rowCount, r.firstColumn, r.columnCount, values.data()),
                  r.result)
            << where;
        EXPECT_EQ(recordingMessageCount(), r.result == 0 ? 0 : 1) << where;
        if (r.result != 0 && recordingMessageCount() == 1) {
            EXPECT_EQ(recordingMessageLevel(0), ZEL_LEVEL_FAILURE) << where;
        }
    }
    // The row reads refuse the same rows.
    EXPECT_EQ(zelIndexReadRowsDouble(index, 3, rows, 1, values.data()), -1);
    EXPECT_EQ(zelIndexReadRowsDouble(index, 3, 0, rows + 1, values.data()), -1);

    // States: silently -3.
    recordingClearMessages();
    for (const uint64_t item : {uint64_t{0}, uint64_t{5}, uint64_t{9}, uint64_t{16}, uint64_t{47}, UINT64_MAX}) {
        EXPECT_EQ(zelIndexReadRowsDouble(index, item, 0, 0, values.data()), -3) << item;
        EXPECT_EQ(zelIndexReadBlockInt(index, item, 0, 0, 0, 0, nullptr), -3) << item;
    }
    for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
        const ZelIndexItem other = entryOf(index, item);
        if (other.state == ZEL_INDEX_PRESENT && !other.computed && other.kind != ZEL_INDEX_RECOVERY) continue;
        EXPECT_EQ(zelIndexReadRowsDouble(index, item, 0, 0, values.data()), -3) << item;
        EXPECT_EQ(zelIndexReadBlockDouble(index, item, 0, 0, 0, 0, values.data()), -3) << item;
    }
    EXPECT_EQ(recordingMessageCount(), 0);
    EXPECT_EQ(zelIndexReadRowsDouble(nullptr, 3, 0, 1, values.data()), -3);
    EXPECT_EQ(zelIndexReadBlockDouble(nullptr, 3, 0, 1, 0, 1, values.data()), -3);
    EXPECT_EQ(zelIndexReadRowsInt(nullptr, 3, 0, 1, nullptr), -3);
    EXPECT_EQ(zelIndexReadBlockInt(nullptr, 3, 0, 1, 0, 1, nullptr), -3);
}

}  // namespace
