// The exported functions' argument checks and the guarded call's rules for
// result codes and messages.
#include <cstring>
#include <string>
#include <vector>

#include "ReaderTest.h"

namespace {

using InterfaceTest = ReaderTest;

// Builds a file holding item 3 complete and item 2 cut short. The order matters: the truncated
// section comes last, so the file's end falls inside it and item 3 stays readable.
FileBuilder fileWithTruncatedMatrix() {
    FileBuilder builder;
    builder.metaData(2, "plain");
    // One row of two entries, the values that AFailedReadLeavesTheHandleUsable expects back after
    // item 2 has failed.
    builder.section(3, section::matrixDouble(1, 2, {5, 6}));
    // The file ends inside item 2's last entry.
    builder.section(2, section::matrixDouble(2, 2, {1, 2, 3, 4}).truncate(8 + 3 * 8 + 5));
    return builder;
}

TEST_F(InterfaceTest, InitStoresOne) {
    // A start value of 0 or -7 exposes a call that stores nothing, and 123456 one that merely adds
    // to the old value; 1 must stay 1.
    for (int32_t before : {0, 1, -7, 123456}) {
        int32_t value = before;
        zelClassicInit(&value);
        EXPECT_EQ(value, 1);
    }
}

TEST_F(InterfaceTest, NullHandleAnswersNotAvailableWithOutPointersNull) {
    // An arbitrary non-null address that is not dereferenced. Starting from it, the null checks
    // below prove that each call wrote its out pointer even though it failed.
    auto* const garbage = reinterpret_cast<void*>(0x1234);
    FeGeometry* geometry = static_cast<FeGeometry*>(garbage);
    GeoStiff* geoStiff = static_cast<GeoStiff*>(garbage);
    MatrixDouble* matrixDouble = static_cast<MatrixDouble*>(garbage);
    MatrixInt* matrixInt = static_cast<MatrixInt*>(garbage);
    NodeSet* nodeSet = static_cast<NodeSet*>(garbage);
    FeGeometry* recoveryGeometry = static_cast<FeGeometry*>(garbage);
    MatrixDouble* recoveryMatrix = static_cast<MatrixDouble*>(garbage);
    MetaData metaData;
    // The metadata is filled by the caller, not handed out by pointer, so a null handle must leave
    // it alone. The byte pattern lets the loop below notice a change anywhere in it, padding
    // included.
    std::memset(&metaData, 0xAB, sizeof metaData);

    EXPECT_EQ(zelClassicReadFeGeometry(&geometry, nullptr), -3);
    EXPECT_EQ(zelClassicReadGeoStiff(&geoStiff, nullptr), -3);
    EXPECT_EQ(zelClassicReadMatrixDouble(&matrixDouble, 3, 0, nullptr), -3);
    EXPECT_EQ(zelClassicReadMatrixInt(&matrixInt, 19, nullptr), -3);
    EXPECT_EQ(zelClassicReadNodeSet(&nodeSet, nullptr), -3);
    // This call has two out pointers, and both must come back null.
    EXPECT_EQ(zelClassicReadRecoveryData(&recoveryGeometry, &recoveryMatrix, 1, 2, 3, 4, 5, nullptr), -3);
    EXPECT_EQ(zelClassicReadFeMetadata(&metaData, nullptr), -3);
    EXPECT_EQ(geometry, nullptr);
    EXPECT_EQ(geoStiff, nullptr);
    EXPECT_EQ(matrixDouble, nullptr);
    EXPECT_EQ(matrixInt, nullptr);
    EXPECT_EQ(nodeSet, nullptr);
    EXPECT_EQ(recoveryGeometry, nullptr);
    EXPECT_EQ(recoveryMatrix, nullptr);
    for (std::size_t i = 0; i < sizeof metaData; ++i)
        ASSERT_EQ(reinterpret_cast<const unsigned char*>(&metaData)[i], 0xAB) << "byte " << i;
    // Closing null is accepted. It stands before the two counts, so they also cover it: no message
    // and no allocation.
    zelClassicFileClose(nullptr);
    EXPECT_EQ(recordingMessageCount(), 0);
    EXPECT_EQ(recordingAllocations(RECORDING_ALL_KINDS), 0);
}

TEST_F(InterfaceTest, FailureMessageFollowsTheHostText) {
    struct Case {
        const char* what;
        // Makes the host answer the short-read code with a null text, which has to be treated like
        // an empty one.
        bool nullText;
        const char* text;  // replaces the host's text for -6 unless null
        // Whether a failure message is expected; the result is -1 in either case.
        bool printed;
    };
    const Case cases[] = {
        {"host text", false, nullptr, true},
        {"empty text", false, "", false},
        {"null text", true, nullptr, false},
        {"replaced text", false, "cut short", true},
    };
    const FileBuilder builder = fileWithTruncatedMatrix();
    for (const Case& c : cases) {
        // Clears the messages of the case before. Without it the message of the first case would
        // still be in the list compared for the last.
        recordingReset();
        if (c.nullText) recordingSetErrorTextNull(ZEL_ERROR_SHORT_READ);
        if (c.text) recordingSetErrorText(ZEL_ERROR_SHORT_READ, c.text);
        // A replacement text wins, then null counts as empty, and otherwise the host's own text
        // applies. The fourth case therefore expects a message built around "cut short".
        const std::string expectedText = c.text ? c.text : (c.nullText ? "" : hostText(ZEL_ERROR_SHORT_READ));
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        MatrixDouble* matrix = reinterpret_cast<MatrixDouble*>(0x1);
        // The caller gets the general -1, not the host's short-read code; that code only selects
        // the text of the message.
        EXPECT_EQ(zelClassicReadMatrixDouble(&matrix, 2, 0, file), -1) << c.what;
        EXPECT_EQ(matrix, nullptr);
        std::vector<RecordedMessage> expected;
        if (c.printed) expected.push_back({ZEL_LEVEL_FAILURE, failureMessage(expectedText)});
        EXPECT_EQ(recordedMessages(), expected) << c.what;
        // A matrix allocated before the data ran out must have been released again, since the
        // caller receives null and could not free it.
        EXPECT_EQ(recordingLiveRecords(RECORDING_MATRIX_DOUBLE), 0) << c.what;
        close(file);
    }
}

TEST_F(InterfaceTest, AFailedReadLeavesTheHandleUsable) {
    ClassicFile* file = openQuietly(fileWithTruncatedMatrix());
    ASSERT_NE(file, nullptr);
    Handed<MatrixDouble> matrix;
    // Runs the stream into the end of the file. The next read on the same handle succeeds only if
    // neither that end-of-file state nor the position carries over.
    EXPECT_EQ(zelClassicReadMatrixDouble(matrix.out(), 2, 0, file), -1);
    EXPECT_EQ(recordingLiveRecords(RECORDING_MATRIX_DOUBLE), 0);
    ASSERT_EQ(zelClassicReadMatrixDouble(matrix.out(), 3, 0, file), 0);
    // The shape is asserted, not just expected, because the lines below index row 0 and column 1.
    ASSERT_EQ(matrix->rowCount, 1);
    ASSERT_EQ(matrix->columnCount, 2);
    EXPECT_EQ(matrix->rows[0][0], 5.0);
    EXPECT_EQ(matrix->rows[0][1], 6.0);
}

// Both requests answer -3, but only the second explains itself: an absent section is silent, while
// a file version that is too old prints a notice.
TEST_F(InterfaceTest, AbsentAndTooOldSectionsAnswerNotAvailable) {
    FileBuilder builder;
    builder.version(20080729).metaData(2, "old", false).section(50, Bytes().i32s({0, 0}));
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    Handed<MatrixDouble> matrix;
    EXPECT_EQ(zelClassicReadMatrixDouble(matrix.out(), 7, 0, file), -3);
    EXPECT_EQ(recordingMessageCount(), 0);
    // The notice has its own level, not the failure level, and the out pointer is still null.
    Handed<NodeSet> nodeSet;
    EXPECT_EQ(zelClassicReadNodeSet(nodeSet.out(), file), -3);
    EXPECT_EQ(nodeSet.record, nullptr);
    EXPECT_EQ(recordedMessages(),
              (std::vector<RecordedMessage>{
                  {ZEL_LEVEL_NOTICE,
                   "Can not read node set data from Movra 8.x .zel file because file is too old (file version "
                   "20080729).\n"}}));
}

TEST_F(InterfaceTest, ConverterCodesPassThroughTheGuardedCall) {
    FileBuilder builder;
    builder.metaData(2, "cad");
    // One element with layout code 0 and the two nodes 1 and 2, enough to give item 19 a
    // connectivity that reaches the converter.
    builder.sectionAtPlace(184, Bytes().i32(1).i32s({0, 2, 1, 2}));
    struct Case {
        int64_t converterResult;
        int64_t expected;
        bool printed;
    };
    // Of these results only 0 and -3 reach the caller unchanged. Both 7 and -30 become -1 with a
    // message, so a positive converter result is a failure too.
    const Case cases[] = {{0, 0, false}, {7, -1, true}, {-3, -3, false}, {-30, -1, true}};
    for (const Case& c : cases) {
        recordingReset();
        // Set after the reset and before the read, because the read is what calls the converter.
        recordingSetConverterResult(c.converterResult);
        ClassicFile* file = openQuietly(builder);
        Handed<MatrixInt> matrix;
        EXPECT_EQ(zelClassicReadMatrixInt(matrix.out(), 19, file), c.expected) << c.converterResult;
        // The matrix is handed over only on success; with -3 as with -1 the caller holds nothing.
        EXPECT_EQ(matrix.record != nullptr, c.expected == 0);
        std::vector<RecordedMessage> expected;
        // The text belongs to the converter's own code, for example 7, and not to the -1 that the
        // caller sees.
        if (c.printed) expected.push_back({ZEL_LEVEL_FAILURE, failureMessage(hostText(c.converterResult))});
        EXPECT_EQ(recordedMessages(), expected) << c.converterResult;
        matrix.reset();
        close(file);
    }
}

}  // namespace

namespace {

TEST_F(InterfaceTest, StoredConnectivityWithoutEntriesGivesTheConverterNone) {
    struct Case {
        int64_t rows;
        int64_t columns;
        // Entries the converter is told to cover. A 2 x 3 matrix holds six but passes two, its row
        // count; a 3 x 0 matrix passes none although it has three rows.
        int64_t converted;
    };
    // The converter covers the first row-count entries, and never more than
    // the matrix holds.
    const Case cases[] = {{3, 0, 0}, {0, 4, 0}, {0, 0, 0}, {2, 3, 2}};
    for (const Case& c : cases) {
        recordingReset();
        FileBuilder builder;
        builder.metaData(4, "stored connectivity");
        builder.section(18, section::matrixInt(c.rows, c.columns,
                                               std::vector<int64_t>(static_cast<std::size_t>(c.rows * c.columns), -2)));
        // Rows without columns are bounded by the bytes after them.
        builder.place(Bytes().zeros(8));
        recordingSetConverterResult(0);
        ClassicFile* file = openQuietly(builder);
        Handed<MatrixInt> matrix;
        ASSERT_EQ(zelClassicReadMatrixInt(matrix.out(), 19, file), 0);
        // The stored shape survives even without entries, so 3 x 0 is answered as three rows and
        // no columns.
        EXPECT_EQ(matrix->rowCount, c.rows);
        EXPECT_EQ(matrix->columnCount, c.columns);
        // The converter is called once even when there is nothing to convert.
        EXPECT_EQ(recordingConverterCalls(), 1);
        EXPECT_EQ(recordingConverterLastCount(), c.converted) << c.rows << " x " << c.columns;
        // With a count of 0 the converter receives a null entry pointer, so a host must not read
        // through it before looking at the count.
        EXPECT_EQ(recordingConverterLastEntriesNull(), c.converted == 0 ? 1 : 0);
        // Metadata written with 4 reaches the converter as model type 6; the two numbers are not
        // the same scale.
        EXPECT_EQ(recordingConverterLastModelType(), 6);
        matrix.reset();
        close(file);
    }
}

}  // namespace
