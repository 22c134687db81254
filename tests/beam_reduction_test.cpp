// The fast beam reduction against the dense reference loops, bit for bit, on
// random beam models and random coupling matrices full of signed zeros,
// subnormals, infinities and NaN.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "LiteralReduction.h"
#include "ReaderTest.h"
#include "Reduction.h"

namespace {

using BeamReductionTest = ReaderTest;

const double kInfinity = std::numeric_limits<double>::infinity();
const double kSubnormal = std::numeric_limits<double>::denorm_min() * 12345.0;

// The NaN that the processor makes of infinity times zero.
double machineNaN() {
    volatile double infinity = kInfinity;
    volatile double zero = 0.0;
    return infinity * zero;
}

// Where two different NaNs meet, which of them an addition or product keeps
// depends on the operand order the compiler picked, and the compiler treats
// both as commutative. So NaN results compare bit for bit only when a single
// NaN pattern is about: the machine's own.
enum class NaNs { machineOnly, mixed };

// A value drawn from a mix of ordinary numbers, zeros of both signs,
// subnormals, huge values whose products overflow and, when allowed,
// infinities and NaN of both signs with a payload.
double drawValue(ModelRandom& random, bool nonFinite, NaNs nans) {
    const int64_t kind = random.below(nonFinite ? 100 : 90);
    if (kind < 30) return 0.0;
    if (kind < 40) return -0.0;
    if (kind < 47) return random.chance(50) ? kSubnormal : -kSubnormal;
    if (kind < 50) return 1e300 * random.symmetric();
    if (kind < 90) return random.symmetric() * 4.0;
    if (kind < 94) return random.chance(50) ? kInfinity : -kInfinity;
    if (nans == NaNs::machineOnly) return machineNaN();
    if (kind < 97) return fromBits(0x7ff8000000000000u | static_cast<uint64_t>(random.below(1000)));
    return -machineNaN();
}

// Most rows of A finite, so that the fast path carries most of the work.
HostRecord<MatrixDouble> randomStored(ModelRandom& random, int64_t order, int64_t nonFinitePercent, NaNs nans) {
    HostRecord<MatrixDouble> stored = allocateMatrixDouble(order, order);
    for (int64_t i = 0; i < order; ++i) {
        const bool nonFinite = random.chance(nonFinitePercent);
        for (int64_t k = 0; k < order; ++k) stored->rows[i][k] = drawValue(random, nonFinite, nans);
    }
    return stored;
}

// Independent nodes, nodes carried by them, by nothing (-1) or by a
// dependent node; some at their master's place (zero offsets), some with
// coordinates that are not finite or subnormal.
std::vector<ModelNode> randomBeamNodes(ModelRandom& random, int64_t nodeCount, bool specialCoordinates,
                                       int64_t independentPercent = 30) {
    std::vector<ModelNode> nodes(static_cast<std::size_t>(nodeCount));
    std::vector<int64_t> independents;
    for (int64_t node = 0; node < nodeCount; ++node)
        if (random.chance(independentPercent)) independents.push_back(node);
    for (int64_t node = 0; node < nodeCount; ++node) {
        ModelNode& model = nodes[static_cast<std::size_t>(node)];
        for (double& coordinate : model.coordinates)
            coordinate = specialCoordinates && random.chance(8) ? drawValue(random, true, NaNs::mixed) : 5.0 * random.symmetric();
        const int64_t kind = random.below(100);
        if (kind < 10 || independents.empty()) model.master = -1;
        else if (kind < 20) model.master = random.below(nodeCount);  // often dependent itself
        else model.master = independents[static_cast<std::size_t>(random.below(static_cast<int64_t>(independents.size())))];
    }
    for (int64_t node : independents) nodes[static_cast<std::size_t>(node)].master = node;
    for (int64_t node = 0; node < nodeCount; ++node) {
        ModelNode& model = nodes[static_cast<std::size_t>(node)];
        if (model.master >= 0 && model.master != node && random.chance(20))
            model.coordinates = nodes[static_cast<std::size_t>(model.master)].coordinates;
    }
    return nodes;
}

// Any coupling matrix: tiles that are zero, that fill only the rigid-body
// positions, or that are full, with every kind of value.
HostRecord<MatrixDouble> randomCoupling(ModelRandom& random, int64_t rowBlocks, int64_t columnBlocks,
                                        bool nonFiniteTiles) {
    HostRecord<MatrixDouble> coupling = allocateMatrixDouble(6 * rowBlocks, 6 * columnBlocks);
    static const bool rigid[6][6] = {{1, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 1, 0},
                                     {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}};
    for (int64_t rowBlock = 0; rowBlock < rowBlocks; ++rowBlock)
        for (int64_t block = 0; block < columnBlocks; ++block) {
            const int64_t kind = random.below(100);
            if (kind < 50) continue;
            const bool nonFinite = nonFiniteTiles && random.chance(20);
            for (int64_t row = 0; row < 6; ++row)
                for (int64_t column = 0; column < 6; ++column) {
                    double& entry = coupling->rows[6 * rowBlock + row][6 * block + column];
                    if (kind < 60) entry = random.chance(50) ? -0.0 : 0.0;
                    else if (kind < 85) entry = rigid[row][column] ? drawValue(random, nonFinite, NaNs::machineOnly) : -0.0;
                    else entry = drawValue(random, nonFinite, NaNs::machineOnly);
                }
        }
    return coupling;
}

bool same(double fast, double literal, NaNs nans) {
    if (nans == NaNs::mixed && std::isnan(fast) && std::isnan(literal)) return true;
    return bitsOf(fast) == bitsOf(literal);
}

// Reduces with both and compares every entry's bits.
void expectSameBits(const MatrixDouble& stored, const MatrixDouble& coupling, NaNs nans, const std::string& what) {
    const int64_t order = coupling.columnCount;
    HostRecord<MatrixDouble> fast = allocateMatrixDouble(order, order);
    HostRecord<MatrixDouble> literal = allocateMatrixDouble(order, order);
    accumulateReducedMatrix(stored, coupling, *fast);
    literalReducedMatrix(stored, coupling, *literal);
    int64_t mismatches = 0;
    for (int64_t l = 0; l < order; ++l)
        for (int64_t j = 0; j < order; ++j)
            if (!same(fast->rows[l][j], literal->rows[l][j], nans) && ++mismatches <= 3)
                ADD_FAILURE() << what << ": entry (" << l << ", " << j << ") is " << fast->rows[l][j] << ", not "
                              << literal->rows[l][j];
    EXPECT_EQ(mismatches, 0) << what;
}

TEST_F(BeamReductionTest, RandomBeamModelsMatchTheDenseLoopsBitForBit) {
    ModelRandom random(26);
    for (int model = 0; model < 400; ++model) {
        const int64_t nodeCount = 1 + random.below(14);
        const std::vector<ModelNode> nodes = randomBeamNodes(random, nodeCount, model % 4 == 0);
        HostRecord<MatrixDouble> coupling = couplingMatrixOf(nodes);
        HostRecord<MatrixDouble> stored = randomStored(random, coupling->rowCount, model % 3 == 0 ? 0 : 15, NaNs::mixed);
        expectSameBits(*stored, *coupling, NaNs::mixed, "beam model " + std::to_string(model));
    }
}

TEST_F(BeamReductionTest, RandomCouplingMatricesMatchTheDenseLoopsBitForBit) {
    ModelRandom random(6);
    for (int model = 0; model < 400; ++model) {
        const int64_t rowBlocks = 1 + random.below(10);
        const int64_t columnBlocks = random.below(5);
        HostRecord<MatrixDouble> coupling = randomCoupling(random, rowBlocks, columnBlocks, model % 4 == 0);
        HostRecord<MatrixDouble> stored =
            randomStored(random, coupling->rowCount, model % 3 == 0 ? 0 : 15, NaNs::machineOnly);
        expectSameBits(*stored, *coupling, NaNs::machineOnly, "coupling matrix " + std::to_string(model));
    }
}

// Many nodes on few independent ones: long runs of consecutive tiles feed the
// same sums, and A spans many panels of rows.
TEST_F(BeamReductionTest, LargerModelsOnFewIndependentNodesMatchTheDenseLoopsBitForBit) {
    ModelRandom random(1000);
    for (int model = 0; model < 16; ++model) {
        const int64_t nodeCount = 40 + random.below(120);
        const std::vector<ModelNode> nodes = randomBeamNodes(random, nodeCount, model % 2 == 0, 2);
        HostRecord<MatrixDouble> coupling = couplingMatrixOf(nodes);
        HostRecord<MatrixDouble> stored = randomStored(random, coupling->rowCount, model % 4 == 0 ? 0 : 5, NaNs::mixed);
        expectSameBits(*stored, *coupling, NaNs::mixed, "larger beam model " + std::to_string(model));
    }
}

// One entry of a stored matrix that is not finite, planted among finite
// values.
struct PlantedEntry {
    int64_t row;
    int64_t column;
    double value;
};

// Reduces the matrix of the given fill with the entry planted, checks the
// result's bits against the reference reduction, and hands the result back.
HostRecord<MatrixDouble> reduceWithPlanted(const MatrixDouble& coupling, double (*fill)(int64_t, int64_t),
                                           const PlantedEntry& entry) {
    const int64_t order = coupling.rowCount;
    HostRecord<MatrixDouble> stored = allocateMatrixDouble(order, order);
    for (int64_t i = 0; i < order; ++i)
        for (int64_t k = 0; k < order; ++k) stored->rows[i][k] = fill(i, k);
    stored->rows[entry.row][entry.column] = entry.value;
    HostRecord<MatrixDouble> reduced = allocateMatrixDouble(6, 6);
    accumulateReducedMatrix(*stored, coupling, *reduced);
    expectSameBits(*stored, coupling, NaNs::machineOnly,
                   "entry " + std::to_string(entry.row) + ", " + std::to_string(entry.column));
    return reduced;
}

// A single entry that is not finite, in a column of A that meets only zeros
// of T (a node without master), or a tile's zero, still spreads its NaN.
TEST_F(BeamReductionTest, ANonFiniteEntryMeetingOnlyZerosStillGivesNaN) {
    const std::vector<ModelNode> nodes = {{0, {0, 0, 0}}, {-1, {1, 2, 3}}, {0, {0, 0, 0}}};
    HostRecord<MatrixDouble> coupling = couplingMatrixOf(nodes);
    const PlantedEntry cases[] = {{0, 6, kInfinity}, {3, 8, -kInfinity}, {17, 11, machineNaN()},
                                  {2, 12, kInfinity}, {0, 13, machineNaN()}, {5, 4, kInfinity}};
    for (const PlantedEntry& c : cases) {
        HostRecord<MatrixDouble> reduced = reduceWithPlanted(
            *coupling, [](int64_t i, int64_t k) { return 0.25 * static_cast<double>(i - k); }, c);
        EXPECT_TRUE(std::isnan(reduced->rows[0][0]) || std::isnan(reduced->rows[1][1])) << c.row << ", " << c.column;
    }
}

// The same with the node without master first, before the independent node
// it does not hang on: its rows of T are all zero, and a single NaN or
// infinity in its rows or columns of A still reaches the result.
TEST_F(BeamReductionTest, ANodeWithoutMasterBeforeTheIndependentNodeStillSpreadsNaN) {
    const std::vector<ModelNode> nodes = {{-1, {1, 2, 3}}, {1, {0, 0, 0}}, {1, {4, 5, 6}}};
    HostRecord<MatrixDouble> coupling = couplingMatrixOf(nodes);
    const PlantedEntry cases[] = {{0, 0, machineNaN()}, {5, 7, machineNaN()}, {9, 3, machineNaN()},
                                  {2, 14, kInfinity}, {16, 1, -kInfinity}, {4, 4, kInfinity}};
    for (const PlantedEntry& c : cases) {
        HostRecord<MatrixDouble> reduced = reduceWithPlanted(
            *coupling, [](int64_t i, int64_t k) { return 0.5 * static_cast<double>(k - 2 * i); }, c);
        bool anyNaN = false;
        for (int64_t l = 0; l < 6; ++l)
            for (int64_t j = 0; j < 6; ++j) anyNaN = anyNaN || std::isnan(reduced->rows[l][j]);
        EXPECT_TRUE(anyNaN) << c.row << ", " << c.column;
    }
}

TEST_F(BeamReductionTest, MatricesThatDoNotFitTogetherAreRefused) {
    struct Case {
        const char* what;
        int64_t storedRows, storedColumns, couplingRows, couplingColumns, reducedOrder;
    };
    const Case cases[] = {
        {"A not square", 12, 6, 6, 6, 6},         {"A larger than T", 12, 12, 6, 6, 6},
        {"T rows not blocks of six", 7, 7, 7, 6, 6}, {"T columns not blocks of six", 6, 6, 6, 5, 5},
        {"reduced of the wrong order", 6, 6, 6, 6, 12},
    };
    for (const Case& c : cases) {
        HostRecord<MatrixDouble> stored = allocateMatrixDouble(c.storedRows, c.storedColumns);
        HostRecord<MatrixDouble> coupling = allocateMatrixDouble(c.couplingRows, c.couplingColumns);
        HostRecord<MatrixDouble> reduced = allocateMatrixDouble(c.reducedOrder, c.reducedOrder);
        EXPECT_THROW(accumulateReducedMatrix(*stored, *coupling, *reduced), std::invalid_argument) << c.what;
    }
}

}  // namespace
