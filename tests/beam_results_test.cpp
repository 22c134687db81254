// Beam-model answers through the exported functions: partition, coupling
// rows, reduced matrices, the display lists, -3 answers, the once-per-handle
// caches and allocation failures on every beam path, of the host's records
// and of the reader's own memory (operator new).
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "BeamModels.h"
#include "ReaderTest.h"
#include "SectionFixtures.h"

// The program's operator new, which the reader's own allocations reach too
// where it shares the C++ runtime (not the Windows DLL, which has its own):
// while a test watches, it can fail one chosen call, and it keeps the blocks
// handed out meanwhile so that what stays alive shows.
namespace watchedNew {
std::atomic<bool> watching{false};
std::atomic<int64_t> calls{0};
std::atomic<int64_t> failing{0};  // the call to fail, 1-based; 0: none
constexpr int kSlots = 1 << 14;
void* alive[kSlots];
std::atomic<int64_t> overflow{0};

void keep(void* block) {
    for (void*& slot : alive)
        if (!slot) {
            slot = block;
            return;
        }
    ++overflow;
}

void forget(void* block) {
    for (void*& slot : alive)
        if (slot == block) {
            slot = nullptr;
            return;
        }
}

int64_t aliveCount() {
    int64_t count = overflow;
    for (void* slot : alive) count += slot != nullptr;
    return count;
}
}  // namespace watchedNew

void* operator new(std::size_t size) {
    const bool watched = watchedNew::watching;
    if (watched && ++watchedNew::calls == watchedNew::failing) throw std::bad_alloc();
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (watched) watchedNew::keep(block);
    return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
    if (block && watchedNew::watching) watchedNew::forget(block);
    std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

namespace {

using BeamResultsTest = ReaderTest;

// Runs `work` with operator new watched, failing its call `failing` (0: none).
template <class Work>
auto watchingNew(int64_t failing, Work&& work) {
    watchedNew::calls = 0;
    watchedNew::failing = failing;
    watchedNew::watching = true;
    auto result = work();
    watchedNew::watching = false;
    watchedNew::failing = 0;
    return result;
}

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

// Any double request with an explicit position is reduced, whatever the
// item: the stored matrix there is A.
TEST_F(BeamResultsTest, AnExplicitOffsetIsReducedForEveryItem) {
    FileBuilder builder = twoMasterModel();
    const int64_t elsewhere = builder.place(beam::identity(24));
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    Handed<MatrixDouble> expected;
    ASSERT_EQ(zelClassicReadMatrixDouble(expected.out(), 3, 0, file), 0);
    for (const uint64_t item : {uint64_t(7), uint64_t(20), uint64_t(26), uint64_t(0), uint64_t(99)}) {
        SCOPED_TRACE(item);
        Handed<MatrixDouble> reduced;
        ASSERT_EQ(zelClassicReadMatrixDouble(reduced.out(), item, elsewhere, file), 0);
        ASSERT_EQ(reduced->rowCount, 12);
        ASSERT_EQ(reduced->columnCount, 12);
        for (int64_t row = 0; row < 12; ++row)
            for (int64_t column = 0; column < 12; ++column)
                EXPECT_EQ(bits(reduced->rows[row][column]), bits(expected->rows[row][column])) << row << ", " << column;
    }
    // A stored matrix of the wrong order at that position is refused as A.
    FileBuilder wrong = twoMasterModel();
    const int64_t small = wrong.place(beam::identity(6));
    ClassicFile* wrongFile = openQuietly(wrong);
    ASSERT_NE(wrongFile, nullptr);
    Handed<MatrixDouble> refused;
    EXPECT_EQ(zelClassicReadMatrixDouble(refused.out(), 7, small, wrongFile), -1);
    EXPECT_EQ(recordedMessages(), (std::vector<RecordedMessage>{{ZEL_LEVEL_FAILURE, kTrabexDimensions},
                                                                {ZEL_LEVEL_FAILURE, failureMessage(hostText(-1))}}));
}

// Rows whose blocks are all zero, all diagonal or all coupled hang on the
// first node at the origin, here node 2; node 0 lies elsewhere.
TEST_F(BeamResultsTest, UniformRowsHangOnTheNodeAtTheOrigin) {
    FileBuilder builder = beam::beamFile({{{1, 2, 3}}, {{5, 0, 0}}, {{0, 0, 1e-11}}, {{4, -4, 2}}, {{0, 0, 0}}},
                                         {"zz", "dz", "zd", "cc", "dd"});
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    Handed<FeGeometry> independents;
    ASSERT_EQ(zelClassicReadFeGeometry(independents.out(), file), 0);
    EXPECT_EQ(arrayOf(independents->nodeIds, independents->nodeCount), (std::vector<int64_t>{102, 103}));
    Handed<FeGeometry> dependents;
    Handed<MatrixDouble> matrix;
    ASSERT_EQ(zelClassicReadRecoveryData(dependents.out(), matrix.out(), 0, 0, 0, 0, 0, file), 0);
    EXPECT_EQ(arrayOf(dependents->nodeIds, dependents->nodeCount), (std::vector<int64_t>{101, 104, 105}));
    ASSERT_EQ(matrix->rowCount, 18);
    ASSERT_EQ(matrix->columnCount, 12);
    // Each dependent node's translation rows in column block 1 (node 2):
    // (1, 0, 0, 0, dz, -dy), (0, 1, 0, -dz, 0, dx), (0, 0, 1, dy, -dx, 0).
    const double offsets[3][3] = {{1, 2, 3 - 1e-11}, {4, -4, 2 - 1e-11}, {0, 0, -1e-11}};
    for (int64_t q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        const double dx = offsets[q][0], dy = offsets[q][1], dz = offsets[q][2];
        const double expected[3][6] = {{1, 0, 0, 0, dz, -dy}, {0, 1, 0, -dz, 0, dx}, {0, 0, 1, dy, -dx, 0}};
        for (int64_t row = 0; row < 3; ++row) {
            for (int64_t column = 0; column < 6; ++column) {
                EXPECT_EQ(matrix->rows[6 * q + row][column], 0.0) << row << ", " << column;
                EXPECT_EQ(bits(matrix->rows[6 * q + row][6 + column]), bits(expected[row][column])) << row << ", " << column;
            }
        }
    }
}

// What the reduction cannot work with: a pattern matrix without a single
// column block, display lists narrower than what is copied from each row.
TEST_F(BeamResultsTest, PatternsAndListsTooNarrowAreRefused) {
    const auto trabex = [](const std::string& explanation) {
        return "Error while reading a Movra 8.x .zel file with Trabex data:\n" + explanation + "\n";
    };
    struct Case {
        const char* what;
        int64_t slot;
        Bytes section;
        std::vector<std::size_t> requests;  // positions in beamRequests()
        std::string explanation;
    };
    const Case cases[] = {
        {"pattern of five columns", 25, section::matrixDouble(24, 5, std::vector<double>(120, 1.0)), {0, 1, 2, 3, 4},
         "The pattern matrix has 5 columns, fewer than one block of six."},
        {"pattern without columns", 25, section::matrixDouble(24, 0, {}), {0, 1, 4},
         "The pattern matrix has 0 columns, fewer than one block of six."},
        {"item 20 of two columns", 19, section::matrixDouble(2, 2, {1, 2, 3, 4}), {2},
         "The node list of item 20 has 2 columns, fewer than the three coordinates."},
        {"item 20 of one column", 19, section::matrixDouble(3, 1, {1, 2, 3}), {2},
         "The node list of item 20 has 1 columns, fewer than the three coordinates."},
        {"item 20 without columns", 19, section::matrixDouble(2, 0, {}), {2},
         "The node list of item 20 has 0 columns, fewer than the three coordinates."},
        {"item 22 without columns", 21, section::matrixInt(2, 0, {}), {3}, "The node number list of item 22 has no column."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBuilder builder = twoMasterModel();
        builder.section(c.slot, c.section);
        builder.place(Bytes().zeros(64));  // the bytes that rows without columns count for
        for (const std::size_t position : c.requests) {
            const BeamRequest& request = beamRequests()[position];
            ClassicFile* file = openQuietly(builder);
            ASSERT_NE(file, nullptr);
            for (int attempt = 0; attempt < 2; ++attempt) {
                recordingClearMessages();
                EXPECT_EQ(request.run(file), -1) << request.what;
                EXPECT_EQ(recordedMessages(),
                          (std::vector<RecordedMessage>{{ZEL_LEVEL_FAILURE, trabex(c.explanation)},
                                                        {ZEL_LEVEL_FAILURE, failureMessage(hostText(-1))}}))
                    << request.what;
            }
            close(file);
            EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0) << request.what;
        }
    }
}

// Only the FE geometry and the recovery answer copy six DOF entries per node
// out of the substructure's tables; every other beam answer holds for any
// DOF count.
TEST_F(BeamResultsTest, OnlyTheAnswersThatCopyDofEntriesNeedSixPerNode) {
    for (const int64_t dofsPerNode : {int64_t(0), int64_t(5), int64_t(6), int64_t(7)}) {
        SCOPED_TRACE(dofsPerNode);
        FileBuilder builder =
            beam::beamFile({{{0, 0, 0}}, {{1, 2, 3}}, {{5, 0, 0}}, {{5, 0, 0}}}, {"dz", "cz", "zd", "zc"}, dofsPerNode);
        builder.section(3, beam::identity(24));
        builder.section(19, section::matrixDouble(1, 3, {7, 8, 9}));
        builder.section(21, section::matrixInt(1, 1, {55}));
        for (const BeamRequest& request : beamRequests()) {
            ClassicFile* file = openQuietly(builder);
            ASSERT_NE(file, nullptr);
            const bool copiesDofEntries = request.what == std::string("FE geometry") || request.what == std::string("recovery");
            if (!copiesDofEntries || dofsPerNode >= 6) {
                EXPECT_EQ(request.run(file), 0) << request.what;
                EXPECT_EQ(recordingMessageCount(), 0) << request.what;
            } else {
                const std::string fewer = "Error while reading a Movra 8.x .zel file with Trabex data:\nThe FE "
                                          "substructure has " + std::to_string(4 * dofsPerNode) +
                                          " DOFs, but its 4 nodes need six each.\n";
                EXPECT_EQ(request.run(file), -1) << request.what;
                EXPECT_EQ(recordedMessages(), (std::vector<RecordedMessage>{{ZEL_LEVEL_FAILURE, fewer},
                                                                            {ZEL_LEVEL_FAILURE, failureMessage(hostText(-1))}}))
                    << request.what;
            }
            close(file);
        }
    }
    // With more than six per node the answer takes entries 6j .. 6j+5 of node j.
    FileBuilder wide = beam::beamFile({{{0, 0, 0}}, {{1, 2, 3}}}, {"dz", "cz"}, 7);
    ClassicFile* file = openQuietly(wide);
    ASSERT_NE(file, nullptr);
    Handed<FeGeometry> geometry;
    ASSERT_EQ(zelClassicReadFeGeometry(geometry.out(), file), 0);
    EXPECT_EQ(arrayOf(geometry->dofMapB, geometry->dofCount), (std::vector<int64_t>{1000, 1001, 1002, 1003, 1004, 1005}));
}

}  // namespace

namespace {

// operator new failing at each of its calls in turn, for every beam request:
// -1 with one failure message, nothing of the reader's memory or the host's
// records left, and the same request succeeds on the same handle afterwards.
TEST_F(BeamResultsTest, OperatorNewFailingAnywhereFailsTheReadCleanly) {
    const FileBuilder builder = twoMasterModel();
    for (const BeamRequest& request : beamRequests()) {
        int64_t failed = 0;
        for (int64_t failing = 1;; ++failing) {
            ASSERT_LT(failing, 5000) << request.what;
            ClassicFile* file = openQuietly(builder);
            ASSERT_NE(file, nullptr);
            std::fill(std::begin(watchedNew::alive), std::end(watchedNew::alive), nullptr);
            watchedNew::overflow = 0;
            const int64_t result = watchingNew(failing, [&] { return request.run(file); });
            const bool reached = watchedNew::calls >= failing;
            if (!reached) {
                EXPECT_EQ(result, 0) << request.what;
                close(file);
                if (failing == 1) GTEST_SKIP() << "the reader does not allocate through this program's operator new";
                break;
            }
            ++failed;
            EXPECT_EQ(result, -1) << request.what << ", call " << failing;
            const std::vector<RecordedMessage> messages = recordedMessages();
            ASSERT_EQ(messages.size(), 1u) << request.what << ", call " << failing;
            EXPECT_EQ(messages[0].level, ZEL_LEVEL_FAILURE);
            EXPECT_EQ(messages[0].text.rfind("Error while reading Movra 8.x .zel file:\n", 0), 0u) << messages[0].text;
            const int64_t retried = watchingNew(0, [&] {
                recordingClearMessages();
                const int64_t again = request.run(file);
                close(file);
                return again;
            });
            EXPECT_EQ(retried, 0) << request.what << ", call " << failing;
            EXPECT_EQ(recordingMessageCount(), 0) << request.what << ", call " << failing;
            EXPECT_EQ(watchedNew::aliveCount(), 0) << request.what << ", call " << failing;
            EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0) << request.what << ", call " << failing;
        }
        EXPECT_GT(failed, 0) << request.what;
    }
}

// A reduced read streams A from the file: once the partition is made, the
// host is asked for one record, the result, and never for A.
TEST_F(BeamResultsTest, AReducedReadAsksTheHostOnlyForItsResult) {
    ClassicFile* file = openQuietly(twoMasterModel());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(beamRequests()[0].run(file), 0);
    for (const uint64_t item : {uint64_t(3), uint64_t(3)}) {
        const int64_t before = recordingAllocations(RECORDING_ALL_KINDS);
        recordingRestartByteCounts();
        Handed<MatrixDouble> reduced;
        ASSERT_EQ(zelClassicReadMatrixDouble(reduced.out(), item, 0, file), 0);
        ASSERT_EQ(reduced->rowCount, 12);
        EXPECT_EQ(recordingAllocations(RECORDING_ALL_KINDS) - before, 1);
        // The 12 x 12 result and its row table, less than A's 24 x 24 entries alone.
        EXPECT_GE(recordingRequestedBytes(), 12u * 12u * sizeof(double));
        EXPECT_LT(recordingRequestedBytes(), 24u * 24u * sizeof(double));
    }
}

// Whose master a dependent node has, told by its rows of the recovery matrix:
// row block q carries the rigid-body rows of the offsets in column block p.
void expectCarried(const MatrixDouble& recovery, int64_t q, int64_t p, const std::array<double, 3>& offset) {
    const double dx = offset[0], dy = offset[1], dz = offset[2];
    const double rigid[6][6] = {{1, 0, 0, 0, dz, -dy}, {0, 1, 0, -dz, 0, dx}, {0, 0, 1, dy, -dx, 0},
                                {0, 0, 0, 1, 0, 0},    {0, 0, 0, 0, 1, 0},    {0, 0, 0, 0, 0, 1}};
    for (int64_t row = 0; row < 6; ++row)
        for (int64_t column = 0; column < recovery.columnCount; ++column) {
            const bool inBlock = column / 6 == p;
            const double expected = inBlock ? rigid[row][column % 6] : 0.0;
            EXPECT_EQ(recovery.rows[6 * q + row][column], expected) << "row " << 6 * q + row << ", column " << column;
        }
}

// The partition's corner cases, each with the nodes it makes independent and
// the master of each dependent node (its position among the independent ones).
TEST_F(BeamResultsTest, PartitionCornerCases) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 3>> coordinates;
        std::vector<std::string> blocks;
        std::vector<int64_t> independents;  // node numbers
        std::vector<int64_t> dependents;
        std::vector<int64_t> masters;  // position of each dependent's master among the independents
    };
    const Case cases[] = {
        {"one zero on a diagonal makes a coupled block",
         {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}}, {"dz", "oz", "zd"}, {101, 103}, {102}, {0}},
        {"an all-coupled row hangs on the origin node, not on the last diagonal node",
         {{{0, 0, 0}}, {{5, 0, 0}}, {{1, 2, 3}}}, {"dz", "zd", "cc"}, {101, 102}, {103}, {0}},
        {"a node at (0, 3, 0) is not at the origin",
         {{{0, 3, 0}}, {{0, 0, 0}}, {{1, 1, 1}}}, {"dz", "zd", "zz"}, {101, 102}, {103}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassicFile* file = openQuietly(beam::beamFile(c.coordinates, c.blocks));
        ASSERT_NE(file, nullptr);
        Handed<FeGeometry> independents;
        ASSERT_EQ(zelClassicReadFeGeometry(independents.out(), file), 0);
        EXPECT_EQ(arrayOf(independents->nodeIds, independents->nodeCount), c.independents);
        Handed<FeGeometry> dependents;
        Handed<MatrixDouble> recovery;
        ASSERT_EQ(zelClassicReadRecoveryData(dependents.out(), recovery.out(), 0, 0, 0, 0, 0, file), 0);
        ASSERT_EQ(arrayOf(dependents->nodeIds, dependents->nodeCount), c.dependents);
        for (std::size_t q = 0; q < c.dependents.size(); ++q) {
            const std::size_t node = static_cast<std::size_t>(c.dependents[q] - 101);
            const std::size_t master =
                static_cast<std::size_t>(c.independents[static_cast<std::size_t>(c.masters[q])] - 101);
            std::array<double, 3> offset;
            for (int axis = 0; axis < 3; ++axis) offset[axis] = c.coordinates[node][axis] - c.coordinates[master][axis];
            expectCarried(*recovery.record, static_cast<int64_t>(q), c.masters[q], offset);
        }
        close(file);
    }
}

// A pattern matrix of three nodes for a substructure of four: every beam
// request refuses it, with the explanation and the read's failure.
TEST_F(BeamResultsTest, APatternOfTheWrongNodeCountIsRefused) {
    FileBuilder builder = twoMasterModel();
    builder.section(25, beam::patternMatrix({"dz", "cz", "zd"}));
    for (const BeamRequest& request : beamRequests()) {
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(request.run(file), -1) << request.what;
        EXPECT_EQ(recordedMessages(),
                  (std::vector<RecordedMessage>{
                      {ZEL_LEVEL_FAILURE, "Error while reading a Movra 8.x .zel file with Trabex data:\nThe pattern "
                                          "matrix describes 3 nodes, but the FE substructure has 4 nodes.\n"},
                      {ZEL_LEVEL_FAILURE, failureMessage(hostText(-1))}}))
            << request.what;
        close(file);
        EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0) << request.what;
    }
}

}  // namespace
