// Beam-model answers through the exported functions: partition, coupling
// rows, reduced matrices, the display lists, -3 answers, the once-per-handle
// caches and allocation failures on every beam path.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "BeamModels.h"
#include "ReaderTest.h"
#include "SectionFixtures.h"

namespace {

using BeamResultsTest = ReaderTest;

const std::string kTrabexDimensions =
    "Error while reading a Movra 8.x .zel file with Trabex data:\nThe dimensions of the FE matrix do not match the "
    "dimension of the transformation matrix.\n";

// Node 0 (diagonal in column block 0) carries node 1, node 2 (diagonal in
// column block 1) carries node 3, which sits at node 2's place.
FileBuilder twoMasterModel() {
    FileBuilder builder = beam::beamFile({{{0, 0, 0}}, {{1, 2, 3}}, {{5, 0, 0}}, {{5, 0, 0}}}, {"dz", "cz", "zd", "zc"});
    builder.section(3, beam::identity(24));
    builder.section(19, section::matrixDouble(2, 4, {7, 8, 9, 10, 11, 12, 13, 14}));
    builder.section(21, section::matrixInt(2, 2, {55, 66, 77, 88}));
    return builder;
}

uint64_t bits(double value) {
    uint64_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

TEST_F(BeamResultsTest, IndependentNodesAreTheFeGeometry) {
    ClassicFile* file = openQuietly(twoMasterModel());
    ASSERT_NE(file, nullptr);
    Handed<FeGeometry> geometry;
    ASSERT_EQ(zelClassicReadFeGeometry(geometry.out(), file), 0);
    ASSERT_EQ(geometry->nodeCount, 2);
    ASSERT_EQ(geometry->dofCount, 12);
    EXPECT_EQ(geometry->nodeIds[0], 101);
    EXPECT_EQ(geometry->nodeIds[1], 103);
    EXPECT_EQ(geometry->nodeCoordinates->rows[1][0], 5.0);
    for (int64_t dof = 0; dof < 6; ++dof) {
        EXPECT_EQ(geometry->dofMapB[dof], 1000 + dof);
        EXPECT_EQ(geometry->dofMapA[6 + dof], 2012 + dof);
    }
    EXPECT_EQ(recordingMessageCount(), 0);
}

TEST_F(BeamResultsTest, RecoveryRowsAreTheRigidBodyBlocks) {
    ClassicFile* file = openQuietly(twoMasterModel());
    ASSERT_NE(file, nullptr);
    Handed<FeGeometry> geometry;
    Handed<MatrixDouble> matrix;
    ASSERT_EQ(zelClassicReadRecoveryData(geometry.out(), matrix.out(), 0, 0, 0, 0, 0, file), 0);
    ASSERT_EQ(geometry->nodeCount, 2);
    EXPECT_EQ(geometry->nodeIds[0], 102);
    EXPECT_EQ(geometry->nodeIds[1], 104);
    ASSERT_EQ(matrix->rowCount, 12);
    ASSERT_EQ(matrix->columnCount, 12);
    // Node 1 at (1, 2, 3) carried by node 0 at the origin; node 3 on top of
    // node 2, whose zero offsets come out as -0.0 where negated.
    const double m = -0.0;
    const double expected[12][12] = {
        {1, 0, 0, 0, 3, -2, 0, 0, 0, 0, 0, 0}, {0, 1, 0, -3, 0, 1, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 2, -1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, m},  {0, 0, 0, 0, 0, 0, 0, 1, 0, m, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, m, 0},  {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    };
    for (int64_t row = 0; row < 12; ++row)
        for (int64_t column = 0; column < 12; ++column)
            EXPECT_EQ(bits(matrix->rows[row][column]), bits(expected[row][column])) << row << ", " << column;
}

TEST_F(BeamResultsTest, ReducedIdentityIsTheProductOfTWithItself) {
    ClassicFile* file = openQuietly(twoMasterModel());
    ASSERT_NE(file, nullptr);
    Handed<MatrixDouble> reduced;
    ASSERT_EQ(zelClassicReadMatrixDouble(reduced.out(), 3, 0, file), 0);
    ASSERT_EQ(reduced->rowCount, 12);
    ASSERT_EQ(reduced->columnCount, 12);
    // Column blocks 0 and 1 never share a row of T: TᵀT is block diagonal;
    // rows 4, 6, 8 and 10 of column 4 hold 1, 3, -1 and 1; rows 6 and 7 of
    // column 5 hold -2 and 1.
    EXPECT_EQ(reduced->rows[0][0], 2.0);
    EXPECT_EQ(reduced->rows[4][4], 12.0);
    EXPECT_EQ(reduced->rows[4][5], -6.0);
    EXPECT_EQ(reduced->rows[0][4], 3.0);
    EXPECT_EQ(reduced->rows[3][9], 0.0);
    EXPECT_EQ(reduced->rows[9][9], 2.0);
}

TEST_F(BeamResultsTest, MatricesThatDoNotFitTheCouplingAreRefused) {
    struct Case {
        const char* what;
        int64_t rows;
        int64_t columns;
        std::string message;
    };
    const Case cases[] = {
        {"six columns too many", 24, 30, kTrabexDimensions},
        {"not square", 18, 24,
         "Error while reading a Movra 8.x .zel file with Trabex data:\nThe FE matrix has 18 rows, but a matrix to "
         "reduce must be square of order 24.\n"},
    };
    for (const Case& c : cases) {
        FileBuilder builder = twoMasterModel();
        builder.section(2, section::matrixDouble(c.rows, c.columns,
                                                 std::vector<double>(static_cast<std::size_t>(c.rows * c.columns), 1.0)));
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        Handed<MatrixDouble> reduced;
        EXPECT_EQ(zelClassicReadMatrixDouble(reduced.out(), 2, 0, file), -1) << c.what;
        EXPECT_EQ(recordedMessages(),
                  (std::vector<RecordedMessage>{{ZEL_LEVEL_FAILURE, c.message},
                                                {ZEL_LEVEL_FAILURE, failureMessage(hostText(-1))}}))
            << c.what;
        // A is never a host record and T is kept as tiles of the reader's own.
        EXPECT_EQ(recordingLiveRecords(RECORDING_MATRIX_DOUBLE), 0) << c.what;
        EXPECT_EQ(recordingAllocations(RECORDING_MATRIX_DOUBLE), 0) << c.what << ": the shape fails before R";
        close(file);
    }
}

TEST_F(BeamResultsTest, DisplayListsPutTheDependentNodesFirst) {
    ClassicFile* file = openQuietly(twoMasterModel());
    ASSERT_NE(file, nullptr);
    Handed<MatrixDouble> coordinates;
    ASSERT_EQ(zelClassicReadMatrixDouble(coordinates.out(), 20, 0, file), 0);
    ASSERT_EQ(coordinates->rowCount, 4);
    ASSERT_EQ(coordinates->columnCount, 4);
    const double expected[4][4] = {{1, 2, 3, 0}, {5, 0, 0, 0}, {7, 8, 9, 0}, {11, 12, 13, 0}};
    for (int64_t row = 0; row < 4; ++row)
        for (int64_t column = 0; column < 4; ++column)
            EXPECT_EQ(coordinates->rows[row][column], expected[row][column]) << row << ", " << column;
    Handed<MatrixInt> numbers;
    ASSERT_EQ(zelClassicReadMatrixInt(numbers.out(), 22, file), 0);
    ASSERT_EQ(numbers->rowCount, 4);
    ASSERT_EQ(numbers->columnCount, 2);
    const int64_t expectedNumbers[4][2] = {{102, 0}, {104, 0}, {55, 0}, {77, 0}};
    for (int64_t row = 0; row < 4; ++row)
        for (int64_t column = 0; column < 2; ++column)
            EXPECT_EQ(numbers->rows[row][column], expectedNumbers[row][column]) << row << ", " << column;
}

// A stored list without rows holds no columns in the file; its column count
// does not widen the dependent rows.
TEST_F(BeamResultsTest, StoredListsWithoutRowsAddNoColumns) {
    for (const int64_t columns : {int64_t(3), int64_t(4), int64_t(0x7fffffff)}) {
        SCOPED_TRACE(columns);
        FileBuilder builder = twoMasterModel();
        builder.section(19, section::matrixDouble(0, columns, {}));
        builder.section(21, section::matrixInt(0, columns, {}));
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        Handed<MatrixDouble> coordinates;
        ASSERT_EQ(zelClassicReadMatrixDouble(coordinates.out(), 20, 0, file), 0);
        EXPECT_EQ(entriesOf(*coordinates.record), (std::vector<double>{1, 2, 3, 5, 0, 0}));
        Handed<MatrixInt> numbers;
        ASSERT_EQ(zelClassicReadMatrixInt(numbers.out(), 22, file), 0);
        EXPECT_EQ(entriesOf(*numbers.record), (std::vector<int64_t>{102, 104}));
        EXPECT_EQ(numbers->columnCount, 1);
        close(file);
    }
}

// The beam requests, each handing back and freeing what it got.
struct BeamRequest {
    const char* what;
    std::function<int64_t(ClassicFile*)> run;
};

const std::vector<BeamRequest>& beamRequests() {
    static const std::vector<BeamRequest> requests = {
        {"FE geometry", [](ClassicFile* file) {
             Handed<FeGeometry> geometry;
             return zelClassicReadFeGeometry(geometry.out(), file);
         }},
        {"item 3", [](ClassicFile* file) {
             Handed<MatrixDouble> matrix;
             return zelClassicReadMatrixDouble(matrix.out(), 3, 0, file);
         }},
        {"item 20", [](ClassicFile* file) {
             Handed<MatrixDouble> matrix;
             return zelClassicReadMatrixDouble(matrix.out(), 20, 0, file);
         }},
        {"item 22", [](ClassicFile* file) {
             Handed<MatrixInt> matrix;
             return zelClassicReadMatrixInt(matrix.out(), 22, file);
         }},
        {"recovery", [](ClassicFile* file) {
             Handed<FeGeometry> geometry;
             Handed<MatrixDouble> matrix;
             return zelClassicReadRecoveryData(geometry.out(), matrix.out(), 0, 0, 0, 0, 0, file);
         }},
    };
    return requests;
}

TEST_F(BeamResultsTest, WithoutPatternMatrixEveryBeamRequestIsNotAvailable) {
    FileBuilder builder = twoMasterModel();
    builder.slot(25, 0);
    for (const BeamRequest& request : beamRequests()) {
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(request.run(file), -3) << request.what;
        EXPECT_EQ(request.run(file), -3) << request.what;
        EXPECT_EQ(recordingMessageCount(), 0) << request.what;
        close(file);
    }
}

TEST_F(BeamResultsTest, PartitionIsMadeOncePerHandleUnlessItHasNoNodes) {
    ClassicFile* file = openQuietly(twoMasterModel());
    ASSERT_NE(file, nullptr);
    for (const BeamRequest& request : beamRequests()) EXPECT_EQ(request.run(file), 0) << request.what;
    for (const BeamRequest& request : beamRequests()) EXPECT_EQ(request.run(file), 0) << request.what;
    EXPECT_EQ(recordingAllocations(RECORDING_MATRIX_INT), 1 + 2 * 2)
        << "one block state table; each item-22 request reads the stored list and makes its answer";

    // Five rows are no node: nothing is cached and every request reads the
    // pattern matrix again.
    recordingReset();
    FileBuilder empty = beam::beamFile({}, {});
    empty.section(25, section::matrixDouble(5, 6, std::vector<double>(30, 1.0)));
    ClassicFile* emptyFile = openQuietly(empty);
    ASSERT_NE(emptyFile, nullptr);
    EXPECT_EQ(beamRequests()[0].run(emptyFile), -3);
    EXPECT_EQ(beamRequests()[0].run(emptyFile), -3);
    EXPECT_EQ(recordingAllocations(RECORDING_MATRIX_INT), 2);
    EXPECT_EQ(recordingMessageCount(), 0);
}

TEST_F(BeamResultsTest, AllocationFailuresLeaveNothingAliveAndTheCachesUnloaded) {
    for (const BeamRequest& request : beamRequests()) {
        for (int64_t failing = 1;; ++failing) {
            ASSERT_LT(failing, 50) << request.what;
            ClassicFile* file = openQuietly(twoMasterModel());
            ASSERT_NE(file, nullptr);
            recordingFailAllocation(failing);
            const int64_t result = request.run(file);
            recordingFailAllocation(0);
            if (result == 0) {
                close(file);
                break;
            }
            EXPECT_EQ(result, -1) << request.what << ", allocation " << failing;
            EXPECT_EQ(recordedMessages(),
                      (std::vector<RecordedMessage>{{ZEL_LEVEL_FAILURE, failureMessage(hostText(-14))}}))
                << request.what << ", allocation " << failing;
            recordingClearMessages();
            // What failed was not kept: the same request now builds it and succeeds.
            EXPECT_EQ(request.run(file), 0) << request.what << ", allocation " << failing;
            close(file);
            EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0) << request.what << ", allocation " << failing;
        }
    }
}

}  // namespace
