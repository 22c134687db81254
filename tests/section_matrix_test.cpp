// Dense matrix requests: where the section is found, the shapes without
// entries, and the element type conversion of item 19.
#include <limits>

#include "SectionFixtures.h"

namespace {

using SectionMatrixTest = ReaderTest;

// One file and one handle serve every case. An offset of 0 sends the read through the item's slot;
// any other offset is taken as the position itself, and then the item number does not matter, so
// even item 99 succeeds at explicitAt.
TEST_F(SectionMatrixTest, SectionIsFoundByItemOrByOffset) {
    FileBuilder builder;
    builder.metaData(2);
    // Item 3 sits in slot 3, whereas items 7, 14 and 15 below sit one slot lower than their number
    // (6, 13 and 14).
    builder.section(3, section::matrixDouble(1, 1, {3}));
    // Item 7's slot holds a position that cannot be reached.
    builder.slot(6, -8);
    // place() appends the section without pointing a slot at it, so only a request that passes
    // this position can reach it.
    const int64_t explicitAt = builder.place(section::matrixDouble(1, 2, {7.5, -7.5}));
    builder.slot(13, -4);  // item 14
    builder.slot(14, static_cast<int64_t>(builder.size()) + 1000);  // item 15
    // Taken after the last append, so it is the first position behind the file's last byte.
    const int64_t end = static_cast<int64_t>(builder.size());
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);

    // code is the expected result: 0 for success, -3 for an item that is not there, -1 for a
    // failed read. values is compared only when code is 0.
    const struct {
        const char* what;
        uint64_t item;
        int64_t offset;
        int64_t code;
        std::vector<double> values;
    } cases[] = {
        {"item 3 from its slot", 3, 0, 0, {3}},
        {"item 7 at an explicit position: its slot is not read", 7, explicitAt, 0, {7.5, -7.5}},
        {"item 99 at an explicit position", 99, explicitAt, 0, {7.5, -7.5}},
        {"item 99 without a position", 99, 0, -3, {}},
        {"item 0 has no slot", 0, 0, -3, {}},
        {"item 5 has no slot", 5, 0, -3, {}},
        {"item 47", 47, 0, -3, {}},
        {"item -1", std::numeric_limits<uint64_t>::max(), 0, -3, {}},
        {"empty slot", 30, 0, -3, {}},
        {"negative slot position", 14, 0, -1, {}},
        {"slot position beyond the end", 15, 0, -1, {}},
        {"negative offset", 3, -1, -1, {}},
        {"offset beyond the end", 3, end, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages are counted per case; without clearing, one failing case would spoil the counts
        // of those after it.
        recordingClearMessages();
        Handed<MatrixDouble> matrix;
        EXPECT_EQ(zelClassicReadMatrixDouble(matrix.out(), c.item, c.offset, file), c.code);
        if (c.code == 0) {
            ASSERT_NE(matrix.record, nullptr);
            EXPECT_EQ(entriesOf(*matrix.record), c.values);
            EXPECT_EQ(recordingMessageCount(), 0);
        } else {
            EXPECT_EQ(matrix.record, nullptr);
        }
        // An absent item is an ordinary answer: it returns -3 but reports nothing.
        if (c.code == -3) {
            EXPECT_EQ(recordingMessageCount(), 0);
        }
        if (c.code == -1) {
            // A negative position already fails at the seek, whether it comes from the caller or
            // from item 14's slot (-4). A position at or behind the end can be sought, and the
            // read there then comes up short.
            const bool seek = c.offset < 0 || c.item == 14;
            expectOnlyFailure(seek ? ZEL_ERROR_SEEK_FAILED : ZEL_ERROR_SHORT_READ);
        }
    }
}

TEST_F(SectionMatrixTest, ShapesWithoutEntries) {
    const struct {
        int64_t rows;
        int64_t columns;
    } shapes[] = {{0, 3}, {2, 0}, {0, 0}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns));
        FileBuilder builder;
        builder.metaData(2);
        builder.section(3, section::matrixDouble(shape.rows, shape.columns, {}));
        builder.section(6, section::matrixInt(shape.rows, shape.columns, {}));
        // Sections usually have others behind them.
        builder.place(Bytes().zeros(64));
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        Handed<MatrixDouble> doubles;
        ASSERT_EQ(zelClassicReadMatrixDouble(doubles.out(), 3, 0, file), 0);
        // The stored shape survives although there are no entries: 0 x 3 still reports 3 columns.
        EXPECT_EQ(doubles->rowCount, shape.rows);
        EXPECT_EQ(doubles->columnCount, shape.columns);
        Handed<MatrixInt> integers;
        ASSERT_EQ(zelClassicReadMatrixInt(integers.out(), 7, file), 0);
        EXPECT_EQ(integers->rowCount, shape.rows);
        EXPECT_EQ(integers->columnCount, shape.columns);
        close(file);
    }
}

TEST_F(SectionMatrixTest, ConverterIsGivenTheRowCountAndTheFirstEntry) {
    // count is what the converter should be told: the rows, not the entries, so 2 for a 2 x 3
    // matrix. Without entries it is 0 with a null pointer, even when the header names 2 rows.
    const struct {
        const char* what;
        bool cad;
        Bytes bytes;
        int64_t count;
        bool entriesNull;
    } cases[] = {
        {"stored 2 x 3: the first two entries", false, section::matrixInt(2, 3, {1, 2, 3, 4, 5, 6}), 2, false},
        {"stored without rows", false, section::matrixInt(0, 3, {}), 0, true},
        {"stored without columns: no entries at all", false, section::matrixInt(2, 0, {}).zeros(8), 0, true},
        {"CAD section with only 5-node elements", true, section::cadElements({{0, 5, {1, 2, 3, 4, 5}}}), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileBuilder builder;
        builder.metaData(4);  // model type 6
        if (c.cad) builder.sectionAtPlace(kCadElementPlace, c.bytes);
        else builder.section(18, c.bytes);
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        // Reset after opening, so that the single converter call expected below belongs to this
        // request alone.
        recordingReset();
        recordingSetConverterResult(0);
        Handed<MatrixInt> matrix;
        ASSERT_EQ(zelClassicReadMatrixInt(matrix.out(), 19, file), 0);
        // The converter is called even when there is nothing to convert.
        EXPECT_EQ(recordingConverterCalls(), 1);
        EXPECT_EQ(recordingConverterLastModelType(), 6);
        EXPECT_EQ(recordingConverterLastCount(), c.count);
        EXPECT_EQ(recordingConverterLastEntriesNull(), c.entriesNull ? 1 : 0);
        // Only the first case has entries. All six come back in stored order, not just the two the
        // converter was told of.
        if (c.count == 2) {
            EXPECT_EQ(entriesOf(*matrix.record), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
        }
        close(file);
    }
}

TEST_F(SectionMatrixTest, ConverterFailureFreesTheMatrix) {
    // result is what the converter returns, code what the caller gets: 7 becomes -1, while -3
    // passes through unchanged.
    const struct {
        int64_t result;
        int64_t code;
    } cases[] = {{7, -1}, {ZEL_ERROR_UNKNOWN_ELEMENT_TYPE, -1}, {-3, -3}};
    for (const bool cad : {false, true}) {
        FileBuilder builder;
        builder.metaData(2);
        builder.section(18, section::matrixInt(5, 1, {-2, 12546, 1001, 1002, 0}));
        // The stored list stays in the file; the second pass adds a CAD section beside it.
        if (cad) builder.sectionAtPlace(kCadElementPlace, section::cadElements({{0, 2, {1, 2}}}));
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        // All three results run on the same handle, so a failed conversion must not stop the next
        // request from reaching the converter.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(cad ? "CAD" : "stored") + " list, converter result " + std::to_string(c.result));
            recordingClearMessages();
            recordingSetConverterResult(c.result);
            Handed<MatrixInt> matrix;
            EXPECT_EQ(zelClassicReadMatrixInt(matrix.out(), 19, file), c.code);
            EXPECT_EQ(matrix.record, nullptr);
            // The caller gets a null pointer and so could not free the matrix; the read itself has
            // to release it.
            EXPECT_EQ(recordingLiveRecords(RECORDING_MATRIX_INT), 0);
            // The message carries the converter's own number (7, say) although the caller sees
            // only -1; -3 stays silent here too.
            if (c.code == -1) expectOnlyFailure(c.result);
            else EXPECT_EQ(recordingMessageCount(), 0);
        }
        close(file);
    }
}

}  // namespace
