// Node partition of a beam model from the zero/diagonal/coupled pattern of
// the 6 x 6 blocks of item 26, read six rows at a time.
#include <cmath>

#include "BeamChecks.h"
#include "BeamModel.h"
#include "SectionReader.h"
#include "Items.h"
#include "StoredRows.h"

namespace {

constexpr int64_t kZeroBlock = 0;
constexpr int64_t kDiagonalBlock = 1;
constexpr int64_t kCoupledBlock = 2;
constexpr int64_t kUniformRow = 3;
constexpr double kOriginTolerance = 1e-10;

// +0.0 and -0.0 are zero; NaN, infinities and subnormals are not.
bool isNonzero(double value) { return value != 0.0; }

// rows: the six pattern rows of one node.
int64_t blockState(const double* const* rows, int64_t columnBlock) {
    int64_t diagonal = 0;
    int64_t offDiagonal = 0;
    for (int64_t row = 0; row < 6; ++row) {
        const double* entries = rows[row] + 6 * columnBlock;
        for (int64_t column = 0; column < 6; ++column) {
            if (!isNonzero(entries[column])) continue;
            if (row == column) ++diagonal;
            else ++offDiagonal;
        }
    }
    if (diagonal == 0 && offDiagonal == 0) return kZeroBlock;
    if (diagonal == 6 && offDiagonal == 0) return kDiagonalBlock;
    return kCoupledBlock;
}

// One state per node row and column block; rows whose blocks all share one
// state become uniform rows. The pattern is read six rows at a time: only
// the states are kept, and a remainder of fewer than six rows is not read.
HostRecord<MatrixInt> buildBlockStates(StoredRows& pattern) {
    const int64_t nodeRows = pattern.rowCount() / 6;
    const int64_t columnBlocks = pattern.columnCount() / 6;
    HostRecord<MatrixInt> states = allocateMatrixInt(nodeRows, columnBlocks);
    for (int64_t node = 0; node < nodeRows; ++node) {
        const double* const* rows = pattern.next(6);
        int64_t* row = states->rows[node];
        int64_t stateCounts[3] = {0, 0, 0};
        for (int64_t block = 0; block < columnBlocks; ++block) {
            row[block] = blockState(rows, block);
            ++stateCounts[row[block]];
        }
        if (columnBlocks == 0) continue;
        if (stateCounts[kZeroBlock] == columnBlocks || stateCounts[kDiagonalBlock] == columnBlocks ||
            stateCounts[kCoupledBlock] == columnBlocks)
            for (int64_t block = 0; block < columnBlocks; ++block) row[block] = kUniformRow;
    }
    return states;
}

// The first node within 1e-10 of the origin in every coordinate, else node 0.
int64_t findOriginNode(const FeGeometry& substructure) {
    for (int64_t node = 0; node < substructure.nodeCount; ++node) {
        const double* xyz = substructure.nodeCoordinates->rows[node];
        if (std::fabs(xyz[0]) < kOriginTolerance && std::fabs(xyz[1]) < kOriginTolerance &&
            std::fabs(xyz[2]) < kOriginTolerance)
            return node;
    }
    return 0;
}

}  // namespace

void BeamModel::classifyNodes(SectionReader& file) {
    if (partition_.classifiedNodeCount != 0) return;
    file.loadMetaData();
    StoredMatrixShape shape;
    file.locateStoredMatrixDouble(kPatternMatrixItem, 0, shape);
    StreamRows pattern(file.file, shape.rowCount, shape.columnCount, shape.valuesPosition, 6);
    HostRecord<MatrixInt> states = buildBlockStates(pattern);
    file.loadSubstructure();
    const FeGeometry& substructure = *file.substructure;
    const int64_t nodeRows = states->rowCount;
    const int64_t columnBlocks = states->columnCount;
    const int64_t nodeCount = substructure.nodeCount;
    // The partition indexes substructure nodes by pattern row.
    if (nodeRows != nodeCount)
        failInconsistentBeamData("The pattern matrix describes %lld nodes, but the FE substructure has %lld nodes.",
                                 nodeRows, nodeCount);
    if (nodeRows == 0) return;
    if (columnBlocks == 0)
        failInconsistentBeamData("The pattern matrix has %lld columns, fewer than one block of six.",
                                 pattern.columnCount());

    const int64_t originNode = findOriginNode(substructure);
    std::vector<int64_t> masters(static_cast<std::size_t>(nodeRows), 0);
    int64_t currentMaster = -1;
    for (int64_t block = 0; block < columnBlocks; ++block) {
        for (int64_t node = 0; node < nodeRows; ++node)
            if (states->rows[node][block] == kDiagonalBlock) masters[node] = currentMaster = node;
        for (int64_t node = 0; node < nodeRows; ++node)
            if (states->rows[node][block] == kCoupledBlock) masters[node] = currentMaster;
    }
    for (int64_t node = 0; node < nodeRows; ++node)
        if (states->rows[node][0] == kUniformRow) masters[node] = originNode;

    std::vector<int64_t> classes(static_cast<std::size_t>(nodeRows), 0);
    std::vector<int64_t> independents(static_cast<std::size_t>(nodeRows), 0);
    int64_t independentCount = 0;
    int64_t dependentCount = 0;
    for (int64_t node = 0; node < nodeRows; ++node) {
        if (masters[node] == node) {
            classes[node] = kIndependentNode;
            independents[independentCount++] = node;
        } else {
            classes[node] = kDependentNode;
            ++dependentCount;
        }
    }
    partition_.nodeMaster.swap(masters);
    partition_.nodeClass.swap(classes);
    partition_.independentNodes.swap(independents);
    partition_.independentNodeCount += independentCount;
    partition_.dependentNodeCount += dependentCount;
    partition_.classifiedNodeCount = nodeRows;
}
