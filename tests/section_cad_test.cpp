// The CAD node and element sections: the matrix items they answer, the
// element records, the once-per-handle load and the sections without entries.
#include <array>
#include <climits>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "SectionFixtures.h"
#include "zelSink.h"

namespace {

using SectionCadTest = ReaderTest;

// Item numbers as the read functions take them. Item 20 is a matrix of doubles; the other three
// are read as integers.
constexpr uint64_t kConnectivity = 19;
constexpr uint64_t kCoordinates = 20;
constexpr uint64_t kElementTable = 21;
constexpr uint64_t kNodeIds = 22;

// Stored sections for items 19 to 22 (slots 18 to 21), which the CAD
// sections replace when the file has them.
FileBuilder withStoredItems() {
    // Each section holds its own item number, negated for the integer items, so a test can tell
    // from the value alone that an answer came from the stored section and not from a CAD section.
    FileBuilder builder;
    builder.metaData(2);
    builder.section(18, section::matrixInt(1, 1, {-19}));
    builder.section(19, section::matrixDouble(1, 3, {20, 20, 20}));
    builder.section(20, section::matrixInt(1, 1, {-21}));
    builder.section(21, section::matrixInt(1, 1, {-22}));
    return builder;
}

// Reads one item as a single column. A failed read is reported here and gives an empty list, so
// the null record is not touched and the caller's comparison still runs.
std::vector<int64_t> readInts(uint64_t item, ClassicFile* file) {
    Handed<MatrixInt> matrix;
    EXPECT_EQ(zelClassicReadMatrixInt(matrix.out(), item, file), 0) << "item " << item;
    if (!matrix.record) return {};
    EXPECT_EQ(matrix->columnCount, 1) << "item " << item;
    return entriesOf(*matrix.record);
}

// Coordinates have three columns, one row per node, and come back as one flat list. An offset of 0
// names no position.
std::vector<double> readDoubles(uint64_t item, int64_t offset, ClassicFile* file) {
    Handed<MatrixDouble> matrix;
    EXPECT_EQ(zelClassicReadMatrixDouble(matrix.out(), item, offset, file), 0) << "item " << item;
    if (!matrix.record) return {};
    EXPECT_EQ(matrix->columnCount, 3) << "item " << item;
    return entriesOf(*matrix.record);
}

TEST_F(SectionCadTest, NodeSectionAnswersItems20And22) {
    FileBuilder builder = withStoredItems();
    // A valid matrix at a position of its own. If the named position were followed, -1 would come
    // back in place of the CAD coordinates.
    const int64_t elsewhere = builder.place(section::matrixDouble(1, 3, {-1, -1, -1}));
    builder.sectionAtPlace(kCadNodePlace, section::cadNodes({1, 2, 3, 4, 5, 6}));
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readDoubles(kCoordinates, 0, file), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Also when the caller names a position.
    EXPECT_EQ(readDoubles(kCoordinates, elsewhere, file), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The section stores only coordinates. The identifiers are made from the position, 1000 plus
    // the count from one, so six doubles give the nodes 1001 and 1002.
    EXPECT_EQ(readInts(kNodeIds, file), (std::vector<int64_t>{1001, 1002}));
    // The element items still come from their stored sections.
    recordingSetConverterResult(0);
    EXPECT_EQ(readInts(kConnectivity, file), (std::vector<int64_t>{-19}));
    EXPECT_EQ(readInts(kElementTable, file), (std::vector<int64_t>{-21}));
    EXPECT_EQ(recordingMessageCount(), 0);
}

TEST_F(SectionCadTest, WithoutCadSectionsTheStoredItemsAnswer) {
    ClassicFile* file = openQuietly(withStoredItems());
    ASSERT_NE(file, nullptr);
    // With a result set, the host returns it and leaves the entries as they are, so the raw -19
    // can be compared.
    recordingSetConverterResult(0);
    EXPECT_EQ(readInts(kConnectivity, file), (std::vector<int64_t>{-19}));
    EXPECT_EQ(readDoubles(kCoordinates, 0, file), (std::vector<double>{20, 20, 20}));
    EXPECT_EQ(readInts(kElementTable, file), (std::vector<int64_t>{-21}));
    EXPECT_EQ(readInts(kNodeIds, file), (std::vector<int64_t>{-22}));
    // The stored item 19 goes through the converter too.
    EXPECT_EQ(recordingConverterCalls(), 1);
}

TEST_F(SectionCadTest, ElementSectionAnswersItems19And21) {
    FileBuilder builder = withStoredItems();
    // Each element is given as layout code, node count and node entries: here a 2-node and a
    // 4-node element.
    builder.sectionAtPlace(kCadElementPlace, section::cadElements({{0, 2, {1, 2}}, {0, 4, {1, 2, 3, 4}}}));
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    recordingSetConverterResult(0);
    // Each element becomes a marker, a type code and its node identifiers. The first gives -2,
    // 12546, 1001, 1002 and the second six entries, together the ten the converter is told of
    // below.
    EXPECT_EQ(readInts(kConnectivity, file),
              (std::vector<int64_t>{-2, 12546, 1001, 1002, -3, 37124, 1001, 1002, 1003, 1004}));
    EXPECT_EQ(recordingConverterLastModelType(), 2);
    EXPECT_EQ(recordingConverterLastCount(), 10);
    EXPECT_EQ(recordingConverterLastEntriesNull(), 0);
    // The table numbers the elements from one.
    EXPECT_EQ(readInts(kElementTable, file), (std::vector<int64_t>{1, 2}));
    // Checked after item 21 was read as well: only the connectivity goes through the converter.
    EXPECT_EQ(recordingConverterCalls(), 1);
    // The node items still come from their stored sections.
    EXPECT_EQ(readDoubles(kCoordinates, 0, file), (std::vector<double>{20, 20, 20}));
    EXPECT_EQ(readInts(kNodeIds, file), (std::vector<int64_t>{-22}));
}

TEST_F(SectionCadTest, HostConvertsACopyOfTheConnectivity) {
    FileBuilder builder;
    builder.metaData(3);  // model type 8
    // The second element names node 3 before node 1, and that order must survive as 1003, 1001.
    builder.sectionAtPlace(kCadElementPlace, section::cadElements({{0, 3, {1, 2, 3}}, {0, 2, {3, 1}}}));
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    // No converter result is set in this test, so the host really converts: the type code 37123
    // becomes the triangle constant and 12546 the line constant.
    const std::vector<int64_t> converted = {-3, ZEL_ELEMENT_TRIANGLE, 1001, 1002, 1003, -2, ZEL_ELEMENT_LINE, 1003, 1001};
    // The second request converts the handle's unconverted list again.
    EXPECT_EQ(readInts(kConnectivity, file), converted);
    // Had the first conversion written into the handle's own list, this call would hand the
    // converter codes that are already converted.
    EXPECT_EQ(readInts(kConnectivity, file), converted);
    EXPECT_EQ(recordingConverterLastModelType(), 8);
    EXPECT_EQ(recordingConverterCalls(), 2);
}

TEST_F(SectionCadTest, ElementRecordsByLayoutCodeAndNodeCount) {
    // Integers per node entry: the position v, then what the layout asks.
    const struct {
        int64_t layoutCode;
        // Integers read for each node. A wrong stride would take filler for node positions or lose
        // the start of the next element.
        int64_t stride;
    } layouts[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 1}};
    const struct {
        int64_t nodeCount;
        // Only elements with 2, 3 or 4 nodes are recorded; the others are read past and leave no
        // trace.
        bool recorded;
        // Not simply the negated node count: 3 and 4 nodes share -3 and differ only in the type
        // code.
        int64_t marker;
        int64_t typeCode;
    } counts[] = {{0, false, 0, 0},      {-1, false, 0, 0},    {1, false, 0, 0},     {2, true, -2, 12546},
                  {3, true, -3, 37123}, {4, true, -3, 37124}, {5, false, 0, 0}};
    for (const auto& layout : layouts) {
        for (const auto& count : counts) {
            SCOPED_TRACE("layout " + std::to_string(layout.layoutCode) + ", nodes " + std::to_string(count.nodeCount));
            // The element under test between two 3-node elements.
            section::StoredCadElement tested{layout.layoutCode, count.nodeCount, {}};
            std::vector<int64_t> expectedConnectivity = {-3, 37123, 1001, 1002, 1003};
            if (count.recorded) expectedConnectivity.insert(expectedConnectivity.end(), {count.marker, count.typeCode});
            // Does not run for a node count of 0 or -1, so such an element is stored with no
            // entries after its two header integers.
            for (int64_t node = 0; node < count.nodeCount; ++node) {
                // Position 10 becomes identifier 1010, clear of the neighbours' 1001 to 1006.
                tested.entries.push_back(10 + node);
                // Filler that no valid node position equals. With stride 3 the stored entries run
                // 10, -99, -99, 11, -99, -99, and only 10 and 11 may show up in the connectivity.
                for (int64_t further = 1; further < layout.stride; ++further) tested.entries.push_back(-99);
                if (count.recorded) expectedConnectivity.push_back(1010 + node);
            }
            // The element behind the tested one shows that its entries were consumed exactly. Five
            // nodes at stride 3 are 15 integers to pass over even though nothing is recorded.
            expectedConnectivity.insert(expectedConnectivity.end(), {-3, 37123, 1004, 1005, 1006});
            FileBuilder builder;
            builder.metaData(2);
            builder.sectionAtPlace(kCadElementPlace,
                                   section::cadElements({{0, 3, {1, 2, 3}}, tested, {0, 3, {4, 5, 6}}}));
            ClassicFile* file = openQuietly(builder);
            ASSERT_NE(file, nullptr);
            recordingSetConverterResult(0);
            EXPECT_EQ(readInts(kConnectivity, file), expectedConnectivity);
            // Numbers follow the recorded elements, so a skipped one leaves no gap: the third
            // stored element then has number 2.
            const std::vector<int64_t> expectedTable =
                count.recorded ? std::vector<int64_t>{1, 2, 3} : std::vector<int64_t>{1, 2};
            EXPECT_EQ(readInts(kElementTable, file), expectedTable);
            close(file);
        }
    }
}

TEST_F(SectionCadTest, NodeSectionIsReadOncePerHandle) {
    FileBuilder builder;
    builder.metaData(2);
    padBeyondStreamBuffer(builder);
    builder.sectionAtPlace(kCadNodePlace, section::cadNodes({1, 2, 3, 4, 5, 6}));
    const std::string path = builder.write();
    // A modification time of whole seconds, which every system's clock and
    // the runtime's setter hold exactly, so that it can be put back.
    const auto written = std::chrono::time_point_cast<std::chrono::seconds>(std::filesystem::last_write_time(path));
    std::filesystem::last_write_time(path, written);
    ClassicFile* file = open(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readDoubles(kCoordinates, 0, file), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Rewritten with one node at the same size, its modification time put
    // back: to the handle it is the file it read, and it keeps the two nodes
    // it read (a rewrite it can tell is read anew, see file_change_test).
    FileBuilder rewritten;
    rewritten.metaData(2);
    padBeyondStreamBuffer(rewritten);
    rewritten.sectionAtPlace(kCadNodePlace, section::cadNodes({7, 8, 9}).zeros(24));
    ASSERT_EQ(rewritten.size(), builder.size());
    FileBuilder::writeBytes(path, rewritten.image().data());
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(readInts(kNodeIds, file), (std::vector<int64_t>{1001, 1002}));
    EXPECT_EQ(readDoubles(kCoordinates, 0, file), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SectionCadTest, SectionsWithoutEntriesAreReadAgain) {
    // Each first image yields no entries; the second, of the same length,
    // does, and the next request finds it.
    const struct {
        const char* what;
        int64_t place;
        // Padded to the length of the filled image. No nodes: 4 + 24 bytes, a count and one node's
        // doubles. No elements: 4 + 16, a count and four integers. The 5-node element takes 32
        // bytes, so its counterpart of 20 gets 12 more.
        Bytes empty;
        Bytes filled;
        uint64_t item;
        std::vector<int64_t> before;
        std::vector<int64_t> after;
    } cases[] = {
        {"no CAD nodes", kCadNodePlace, Bytes().i32(0).zeros(24), section::cadNodes({7, 8, 9}), kNodeIds, {}, {1001}},
        {"no CAD elements", kCadElementPlace, Bytes().i32(0).zeros(16), section::cadElements({{0, 2, {1, 2}}}),
         kElementTable, {}, {1}},
        {"only 5-node elements", kCadElementPlace, section::cadElements({{0, 5, {1, 2, 3, 4, 5}}}),
         section::cadElements({{0, 2, {1, 2}}}).zeros(12), kElementTable, {}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both images must have equal length, so that the file can be overwritten under the open
        // handle without moving anything.
        ASSERT_EQ(c.empty.size(), c.filled.size());
        FileBuilder empty;
        empty.metaData(2);
        padBeyondStreamBuffer(empty);
        empty.sectionAtPlace(c.place, c.empty);
        FileBuilder filled;
        filled.metaData(2);
        padBeyondStreamBuffer(filled);
        filled.sectionAtPlace(c.place, c.filled);
        const std::string path = empty.write();
        ClassicFile* file = open(path);
        ASSERT_NE(file, nullptr);
        // An empty section is a success with no rows and one column, not -3, and asking twice
        // gives the same answer.
        for (int request = 0; request < 2; ++request) {
            Handed<MatrixInt> matrix;
            ASSERT_EQ(zelClassicReadMatrixInt(matrix.out(), c.item, file), 0);
            EXPECT_EQ(matrix->rowCount, 0);
            EXPECT_EQ(matrix->columnCount, 1);
        }
        FileBuilder::writeBytes(path, filled.image().data());
        // The same handle now sees the new content. An empty list does not count as loaded, so
        // this request reads the section once more.
        EXPECT_EQ(readInts(c.item, file), c.after);
        close(file);
    }
}

// A negative node count is a size no array can take: the array's own length
// error. A negative element count is more elements than any file holds: the
// records are read until the file ends. Neither allocates a record, and the
// lists stay empty, so the next request fails alike.
TEST_F(SectionCadTest, NegativeCountsGiveTheLengthErrorOrReadOnToTheEnd) {
    // The text of this error differs between standard libraries, so it is taken from a real
    // exception and not spelled out.
    std::string lengthError;
    try {
        // The reader keeps the CAD coordinates as triples of doubles.
        std::vector<std::array<double, 3>> tooLong(static_cast<std::size_t>(int64_t(-1)));
    } catch (const std::length_error& error) {
        lengthError = error.what();
    }
    // Stays empty if nothing was thrown, and the comparisons below would then have no text to
    // match.
    ASSERT_FALSE(lengthError.empty());
    const struct {
        const char* what;
        int64_t place;
        // Placed last, so reading on meets the end of the file. The integers 3, 3, 1, 0, 0, 2
        // announce layout 3 with three nodes, which needs nine entries; only four follow, and the
        // end comes inside the second node.
        Bytes bytes;
        std::vector<uint64_t> items;
        std::string text;
    } cases[] = {
        {"node count -1", kCadNodePlace, Bytes().i32(-1).f64s({1, 2, 3}), {kNodeIds, kCoordinates}, lengthError},
        {"node count -2^31", kCadNodePlace, Bytes().i32(INT32_MIN), {kNodeIds}, lengthError},
        {"element count -1, then one element", kCadElementPlace, Bytes().i32(-1).i32s({0, 2, 1, 2}),
         {kElementTable, kConnectivity}, hostText(ZEL_ERROR_SHORT_READ)},
        {"element count -2, then a cut element", kCadElementPlace, Bytes().i32(-2).i32s({3, 3, 1, 0, 0, 2}),
         {kElementTable}, hostText(ZEL_ERROR_SHORT_READ)},
        {"element count -1, nothing after it", kCadElementPlace, Bytes().i32(-1), {kConnectivity},
         hostText(ZEL_ERROR_SHORT_READ)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored sections for the same items are present, so the -1 below also shows that a
        // broken CAD section does not fall back to them.
        FileBuilder builder = withStoredItems();
        builder.sectionAtPlace(c.place, c.bytes);
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        // Rules out the converter as the source of a failure.
        recordingSetConverterResult(0);
        // Counts both matrix kinds, since the items of one case may need either.
        const auto matrixAllocations = [] {
            return recordingAllocations(RECORDING_MATRIX_INT) + recordingAllocations(RECORDING_MATRIX_DOUBLE);
        };
        const int64_t allocationsBefore = matrixAllocations();
        // The second round shows that a failed load keeps nothing. With count -1 and one complete
        // element, that element is read before the end is met; if it were kept, the next request
        // would answer with it.
        for (int attempt = 0; attempt < 2; ++attempt)
            for (const uint64_t item : c.items) {
                // Each request is compared with its own single message, so those of earlier ones
                // have to go first.
                recordingClearMessages();
                Handed<MatrixInt> ints;
                Handed<MatrixDouble> doubles;
                // Only the reader that matches the item is called; the other record stays null
                // from the start.
                const int64_t result = item == kCoordinates ? zelClassicReadMatrixDouble(doubles.out(), item, 0, file)
                                                            : zelClassicReadMatrixInt(ints.out(), item, file);
                EXPECT_EQ(result, -1) << "item " << item << ", attempt " << attempt;
                EXPECT_EQ(ints.record, nullptr);
                EXPECT_EQ(doubles.record, nullptr);
                EXPECT_EQ(recordedMessages(), (std::vector<RecordedMessage>{{ZEL_LEVEL_FAILURE, failureMessage(c.text)}}))
                    << "item " << item;
            }
        // Compares allocations, not live records, so a matrix that was created and released again
        // would also be noticed.
        EXPECT_EQ(matrixAllocations(), allocationsBefore);
        close(file);
    }
}

}  // namespace
