// The real host library: record layouts, messages and the sink, error texts,
// legacy element type conversion.
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zelHost.h"
#include "zelSink.h"

namespace {

// Exercises the host library through its own calls: record allocators, message printing, error
// texts and element code conversion. Compile-time checks pin the record layouts first, so a moved
// field stops the build before a test runs. The message tests hand a Captured to the library as
// the sink's context, and capture() appends what arrives there. Sink and minimum level outlive a
// test, so the message tests that change them put back a null sink and level 0.
static_assert(sizeof(MetaData) == 3112, "MetaData is a 3112-byte block");
// Together these offsets leave title at most 3072 - 2048 = 1024 bytes, and modelType starts the
// last 3112 - 3072 = 40 bytes of the block.
static_assert(offsetof(MetaData, title) == 2048, "title at byte 2048");
static_assert(offsetof(MetaData, modelType) == 3072, "modelType at byte 3072");
// With 8-byte pointers, rows fills bytes 24 to 31 and is therefore the last field of the 32-byte
// record.
static_assert(sizeof(MatrixDouble) == 32 && offsetof(MatrixDouble, rows) == 24, "MatrixDouble layout");
static_assert(offsetof(FeGeometry, dofCount) == 24 && offsetof(FeGeometry, dofMapB) == 48, "FeGeometry layout");
static_assert(offsetof(NodeSet, setNames) == 16 && offsetof(NodeSet, setNodeIds) == 32, "NodeSet layout");
static_assert(offsetof(NameList, names) == 16, "NameList layout");
static_assert(offsetof(GeoStiff, values) == 24 && offsetof(GeoStiff, indexC) == 32, "GeoStiff layout");

// The process-wide sink runs in whichever thread prints, several at once.
struct Captured {
    // Held while a message is appended. The tests read messages without taking it, so threads that
    // print must be joined first.
    std::mutex lock;
    std::vector<std::pair<int32_t, std::string>> messages;
};

// The context is the pointer given when the sink was set, so it must point to a Captured that
// lives until the sink is replaced.
void capture(int32_t level, const char* text, void* context) {
    Captured& captured = *static_cast<Captured*>(context);
    std::lock_guard<std::mutex> guard(captured.lock);
    // Builds a std::string from the text, so the stored message does not depend on the printer's
    // buffer after the return.
    captured.messages.emplace_back(level, text);
}

TEST(HostRecordsTest, DenseMatricesAreContiguousZeroFilledRowMajor) {
    // The 5 by 0 shape has rows but no values, a case apart from an ordinary matrix and from a
    // single value.
    for (auto shape : {std::pair<int64_t, int64_t>{3, 4}, {1, 1}, {5, 0}}) {
        MatrixDouble* matrix = zelMemMatrixDoubleDenseAlloc(shape.first, shape.second);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->rowCount, shape.first);
        EXPECT_EQ(matrix->columnCount, shape.second);
        for (int64_t row = 0; row < shape.first; ++row) {
            // In the 3 by 4 matrix row 2 must start 8 values after row 0; in the 5 by 0 one all
            // five row pointers must be equal.
            EXPECT_EQ(matrix->rows[row], matrix->rows[0] + row * shape.second);
            for (int64_t column = 0; column < shape.second; ++column) EXPECT_EQ(matrix->rows[row][column], 0.0);
        }
        EXPECT_EQ(zelMemMatrixDoubleFree(matrix), 0);
    }
    MatrixInt* integers = zelMemMatrixIntDenseAlloc(2, 3);
    ASSERT_NE(integers, nullptr);
    EXPECT_EQ(integers->rows[1], integers->rows[0] + 3);
    EXPECT_EQ(integers->rows[1][2], 0);
    zelMemMatrixIntFree(integers);
}

TEST(HostRecordsTest, ZeroCountsGiveEmptyRecordsAndNegativeCountsNull) {
    // A zero size is a valid request, so the answer is a record that must still be freed; null is
    // kept for refusals.
    MatrixDouble* empty = zelMemMatrixDoubleDenseAlloc(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->rowCount, 0);
    zelMemMatrixDoubleFree(empty);
    FeGeometry* geometry = zelMemFeGeometryAlloc(0, 0);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->nodeCoordinates->rowCount, 0);
    // The three coordinate columns are there even when there are no nodes.
    EXPECT_EQ(geometry->nodeCoordinates->columnCount, 3);
    zelMemFeGeometryFree(geometry);
    NodeSet* sets = zelMemNodeSetAlloc(0, 0);
    ASSERT_NE(sets, nullptr);
    zelMemNodeSetFree(sets);
    GeoStiff* geoStiff = zelMemGeoStiffAlloc(0);
    ASSERT_NE(geoStiff, nullptr);
    EXPECT_EQ(geoStiff->entryCount, 0);
    zelMemGeoStiffFree(geoStiff);

    EXPECT_EQ(zelMemMatrixDoubleDenseAlloc(-1, 3), nullptr);
    EXPECT_EQ(zelMemMatrixIntDenseAlloc(3, -1), nullptr);
    EXPECT_EQ(zelMemFeGeometryAlloc(-6, 1), nullptr);
    EXPECT_EQ(zelMemFeGeometryAlloc(6, -1), nullptr);
    EXPECT_EQ(zelMemNodeSetAlloc(-1, 0), nullptr);
    EXPECT_EQ(zelMemGeoStiffAlloc(-1), nullptr);
    // Sizes that cannot be held are refused, not wrapped around.
    EXPECT_EQ(zelMemMatrixDoubleDenseAlloc(INT64_C(1) << 40, INT64_C(1) << 40), nullptr);
    EXPECT_EQ(zelMemMatrixDoubleFree(nullptr), -1);
}

TEST(HostRecordsTest, RecordsAreSizedByTheirArguments) {
    FeGeometry* geometry = zelMemFeGeometryAlloc(12, 2);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->dofCount, 12);
    EXPECT_EQ(geometry->nodeCount, 2);
    EXPECT_EQ(geometry->nodeCoordinates->rowCount, 2);
    // These writes hit the last element of their arrays, index 1 for 2 nodes and 11 for 12 dofs,
    // so an array sized by the wrong argument would be overrun.
    geometry->nodeIds[1] = 7;
    geometry->dofMapA[11] = 8;
    geometry->dofMapB[11] = 9;
    geometry->nodeCoordinates->rows[1][2] = 1.5;
    EXPECT_EQ(geometry->dofMapA[0], 0);
    zelMemFeGeometryFree(geometry);

    NodeSet* sets = zelMemNodeSetAlloc(3, 5);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->setCount, 3);
    EXPECT_EQ(sets->totalNodeCount, 5);
    EXPECT_EQ(sets->setNames->nameCount, 3);
    EXPECT_EQ(sets->setNames->nameCapacity, ZEL_NAME_CAPACITY);
    for (int set = 0; set < 3; ++set) {
        ASSERT_NE(sets->setNames->names[set], nullptr);
        // A zero last byte keeps a name of up to ZEL_NAME_CAPACITY - 1 characters terminated.
        EXPECT_EQ(sets->setNames->names[set][ZEL_NAME_CAPACITY - 1], '\0');
        if (set > 0) {
            // Names must start at least a full capacity apart, in ascending order, so filling one
            // cannot run into the next.
            EXPECT_GE(sets->setNames->names[set] - sets->setNames->names[set - 1], ZEL_NAME_CAPACITY);
        }
    }
    // Node ids are sized by the total of 5, node counts by the 3 sets, hence last indices 4 and 2.
    sets->setNodeIds[4] = 1;
    sets->setNodeCounts[2] = 1;
    zelMemNodeSetFree(sets);

    MetaData* metaData = zelMemMetaDataAlloc();
    ASSERT_NE(metaData, nullptr);
    EXPECT_EQ(metaData->modelType, 0);
    zelMemMetaDataFree(metaData);
}

TEST(HostMessagesTest, SinkReceivesFormattedMessagesFromTheMinimumLevel) {
    Captured captured;
    zelHostSetMessageSink(capture, &captured);
    // Level 5 itself passes: of the three messages below, 4 is dropped while 5 and 6 arrive.
    zelHostSetMinimumLevel(5);
    zelMessagePrint(4, "Opening %s\n", "a.zel");
    zelMessagePrint(5, "version %lld\n", static_cast<long long>(-3));
    zelMessagePrint(6, "Error while %s Movra 8.x .zel file:\n%s\n", "reading", "text");
    zelHostSetMinimumLevel(0);
    // The sink is removed before the first ASSERT, which leaves the test on failure and would
    // otherwise leave the library pointing at a destroyed local.
    zelHostSetMessageSink(nullptr, nullptr);
    ASSERT_EQ(captured.messages.size(), 2u);
    EXPECT_EQ(captured.messages[0], (std::pair<int32_t, std::string>{5, "version -3\n"}));
    EXPECT_EQ(captured.messages[1],
              (std::pair<int32_t, std::string>{6, "Error while reading Movra 8.x .zel file:\ntext\n"}));
}

// Without a sink, standard error gets each message behind its level's name,
// from the minimum level on.
TEST(HostMessagesTest, WithoutASinkStandardErrorNamesTheLevel) {
    zelHostSetMessageSink(nullptr, nullptr);
    const struct {
        int32_t level;
        const char* printed;
    } cases[] = {{4, "info: version -3\n"}, {5, "note: version -3\n"}, {6, "error: version -3\n"}, {7, "error: version -3\n"}};
    for (const auto& c : cases) {
        // Capturing around a single print lets the whole output be compared, prefix included.
        testing::internal::CaptureStderr();
        zelMessagePrint(c.level, "version %lld\n", static_cast<long long>(-3));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.level;
    }
    zelHostSetMinimumLevel(5);
    testing::internal::CaptureStderr();
    zelMessagePrint(4, "below\n");
    zelMessagePrint(5, "at %d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "note: at 5\n");
    zelHostSetMinimumLevel(0);
}

TEST(HostMessagesTest, ThreadSinkTakesOnlyItsOwnThreadsMessagesAtEveryLevel) {
    Captured process;
    zelHostSetMessageSink(capture, &process);
    // Levels 4 and 5 lie below this minimum, so the 200 messages per thread can arrive only if a
    // thread's sink ignores it.
    zelHostSetMinimumLevel(6);
    Captured perThread[2];
    auto printFrom = [&perThread](int index) {
        // Set from inside the new thread, because the setting applies to the calling thread.
        zelHostSetThreadMessageSink(capture, &perThread[index]);
        for (int round = 0; round < 200; ++round) zelMessagePrint(4 + index, "thread %d round %d\n", index, round);
        zelHostSetThreadMessageSink(nullptr, nullptr);
        // With the thread's sink gone, this falls back to the process-wide sink, and level 6 meets
        // the minimum.
        zelMessagePrint(6, "thread %d done\n", index);
    };
    std::thread first(printFrom, 0);
    std::thread second(printFrom, 1);
    // Both joins come before the process sink is removed and before the vectors are read without
    // their lock.
    first.join();
    second.join();
    zelHostSetMinimumLevel(0);
    zelHostSetMessageSink(nullptr, nullptr);
    for (int index = 0; index < 2; ++index) {
        ASSERT_EQ(perThread[index].messages.size(), 200u) << index;
        for (int round = 0; round < 200; ++round)
            EXPECT_EQ(perThread[index].messages[round],
                      (std::pair<int32_t, std::string>{4 + index, "thread " + std::to_string(index) + " round " +
                                                                      std::to_string(round) + "\n"}));
    }
    // Just the two closing messages are expected. Either thread may finish first, so their levels
    // are checked and not their order.
    ASSERT_EQ(process.messages.size(), 2u);
    for (const auto& message : process.messages) EXPECT_EQ(message.first, 6);
}

TEST(HostMessagesTest, EveryReaderCodeHasItsOwnText) {
    const int64_t codes[] = {ZEL_ERROR_INCONSISTENT_BEAM_DATA, ZEL_ERROR_SEEK_FAILED,    ZEL_ERROR_SHORT_READ,
                             ZEL_ERROR_OUT_OF_MEMORY,          ZEL_ERROR_NAME_TOO_LONG,  ZEL_ERROR_NEGATIVE_COUNT,
                             ZEL_ERROR_NODE_SET_OVERFLOW,      ZEL_ERROR_UNKNOWN_ELEMENT_TYPE, ZEL_ERROR_NOT_AVAILABLE};
    std::vector<std::string> texts;
    for (int64_t code : codes) {
        const char* text = zelMessageError(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::string(text).size(), 10u) << code;
        texts.push_back(text);
    }
    // Compares each pair once, 36 pairs for the nine codes.
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
    EXPECT_STREQ(zelMessageError(12345), "Unknown error.");
}

TEST(HostElementsTest, ConvertsLegacyCodesInPlace) {
    // An element is a negative marker, a type code and its nodes. The marker does not give the
    // node count: -3 precedes both three and four nodes here, so the code decides, and the lengths
    // 4 + 5 + 6 make up the 15 values.
    std::vector<int64_t> list = {-2, 12546, 1001, 1002, -3, 37123, 1001, 1002, 1003, -3, 37124, 1, 2, 3, 4};
    EXPECT_EQ(zelElementLegacyConvertTypes(2, static_cast<int64_t>(list.size()), list.data()), 0);
    EXPECT_EQ(list, (std::vector<int64_t>{-2, ZEL_ELEMENT_LINE, 1001, 1002, -3, ZEL_ELEMENT_TRIANGLE, 1001, 1002,
                                          1003, -3, ZEL_ELEMENT_QUAD, 1, 2, 3, 4}));
    // A null list is accepted when its length is 0; the next test has it refused with length 3.
    EXPECT_EQ(zelElementLegacyConvertTypes(10, 0, nullptr), 0);
}

TEST(HostElementsTest, RefusesListsItCannotReadAndLeavesThemUnchanged) {
    const std::vector<std::vector<int64_t>> bad = {
        {-3, 99999, 1, 2, 3},           // unknown code
        {3, 37123, 1, 2, 3},            // no marker
        {-3, 37123, 1, 2},              // cut inside the element
        {-2, 12546, 1, 2, -3},          // cut after a marker
        {-2, 12546, 1, 2, -3, 37124, 5}, // second element cut
    };
    for (const std::vector<int64_t>& original : bad) {
        std::vector<int64_t> list = original;
        EXPECT_EQ(zelElementLegacyConvertTypes(2, static_cast<int64_t>(list.size()), list.data()),
                  ZEL_ERROR_UNKNOWN_ELEMENT_TYPE);
        // The last list starts with a valid line element, so converting while still checking would
        // leave its 12546 changed. The whole list has to be checked before the first write.
        EXPECT_EQ(list, original);
    }
    EXPECT_EQ(zelElementLegacyConvertTypes(2, 3, nullptr), ZEL_ERROR_UNKNOWN_ELEMENT_TYPE);
}

}  // namespace
