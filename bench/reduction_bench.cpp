// Reduces Tᵀ·A·T for a beam model of 1000 nodes, 10 of them independent (A
// of order 6000), with the fast reduction and with the dense reference loops
// in the same run, checks that both give the same bits and prints how many
// times faster the fast one is.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "LiteralReduction.h"
#include "Reduction.h"

namespace {

constexpr int64_t kNodeCount = 1000;
constexpr int64_t kIndependentCount = 10;

struct BenchModel {
    HostRecord<MatrixDouble> coupling;
    HostRecord<MatrixDouble> stored;
};

// Independent nodes spread over the model, every other node carried by a
// random one of them; A dense and finite, as a stiffness matrix is.
BenchModel makeModel() {
    ModelRandom random(20100727);
    std::vector<ModelNode> nodes(static_cast<std::size_t>(kNodeCount));
    std::vector<int64_t> independents;
    for (int64_t p = 0; p < kIndependentCount; ++p) independents.push_back(p * (kNodeCount / kIndependentCount));
    for (int64_t node = 0; node < kNodeCount; ++node) {
        ModelNode& model = nodes[static_cast<std::size_t>(node)];
        model.coordinates = {10.0 * random.symmetric(), 10.0 * random.symmetric(), 10.0 * random.symmetric()};
        model.master = independents[static_cast<std::size_t>(random.below(kIndependentCount))];
    }
    for (int64_t node : independents) nodes[static_cast<std::size_t>(node)].master = node;
    BenchModel model;
    model.coupling = couplingMatrixOf(nodes);
    const int64_t order = model.coupling->rowCount;
    model.stored = allocateMatrixDouble(order, order);
    for (int64_t i = 0; i < order; ++i)
        for (int64_t k = 0; k < order; ++k) model.stored->rows[i][k] = random.symmetric();
    return model;
}

BenchModel& model() {
    static BenchModel instance = makeModel();
    return instance;
}

HostRecord<MatrixDouble> freshReduced() {
    const int64_t order = model().coupling->columnCount;
    return allocateMatrixDouble(order, order);
}

// What the reduction itself costs when the rows arrive in cache, as in the
// streamed read, whose panel of six rows has just been read and swapped: the
// first six rows of A are handed out over and over, so that A's 288 MB need
// not come from main memory. The same work as on A: the values are finite
// either way.
class RowsInCache : public StoredRows {
public:
    explicit RowsInCache(const MatrixDouble& matrix) : StoredRows(matrix.rowCount, matrix.columnCount), matrix_(matrix) {}

protected:
    const double* const* fetch(int64_t first, int64_t) override { return matrix_.rows + first % kCachedRows; }

private:
    static constexpr int64_t kCachedRows = 6;
    const MatrixDouble& matrix_;
};

// The reduction as the reader runs it, on T's tiles (built once per handle)
// and the rows of A from Rows.
template <class Rows>
void reduction(benchmark::State& state) {
    const CouplingTiles tiles = tilesOf(*model().coupling);
    for (auto _ : state) {
        HostRecord<MatrixDouble> reduced = freshReduced();
        Rows rows(*model().stored);
        accumulateReducedMatrix(rows, tiles, *reduced);
        benchmark::DoNotOptimize(reduced->rows[0][0]);
    }
}

// One pass over A's values, the least that any reduction of A in memory
// must read.
void readingA(benchmark::State& state) {
    const MatrixDouble& stored = *model().stored;
    for (auto _ : state) {
        uint64_t bits = 0;
        const uint64_t* values = reinterpret_cast<const uint64_t*>(stored.rows[0]);
        for (int64_t index = 0; index < stored.rowCount * stored.columnCount; ++index) bits ^= values[index];
        benchmark::DoNotOptimize(bits);
    }
}

void literalReduction(benchmark::State& state) {
    for (auto _ : state) {
        HostRecord<MatrixDouble> reduced = freshReduced();
        literalReducedMatrix(*model().stored, *model().coupling, *reduced);
        benchmark::DoNotOptimize(reduced->rows[0][0]);
    }
}

bool sameBits() {
    HostRecord<MatrixDouble> fast = freshReduced();
    HostRecord<MatrixDouble> literal = freshReduced();
    accumulateReducedMatrix(*model().stored, *model().coupling, *fast);
    literalReducedMatrix(*model().stored, *model().coupling, *literal);
    for (int64_t l = 0; l < fast->rowCount; ++l)
        for (int64_t j = 0; j < fast->columnCount; ++j)
            if (bitsOf(fast->rows[l][j]) != bitsOf(literal->rows[l][j])) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("Model: %lld nodes, %lld independent; A of order %lld, reduced order %lld\n",
                static_cast<long long>(kNodeCount), static_cast<long long>(kIndependentCount),
                static_cast<long long>(model().stored->rowCount), static_cast<long long>(model().coupling->columnCount));
    const bool identical = sameBits();
    std::printf("Fast and literal results identical bit for bit: %s\n", identical ? "yes" : "NO");
    benchmark::RegisterBenchmark("fastReduction", reduction<MatrixRows>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reductionOfRowsInCache", reduction<RowsInCache>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readingA", readingA)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("literalReduction", literalReduction)->Unit(benchmark::kMillisecond)->Iterations(2);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto fast = reporter.times.find("fastReduction");
    const auto literal = reporter.times.find("literalReduction");
    const auto inCache = reporter.times.find("reductionOfRowsInCache");
    const auto reading = reporter.times.find("readingA");
    if (fast != reporter.times.end() && literal != reporter.times.end() && fast->second > 0)
        std::printf("Fast reduction: %.3f ms, literal loops: %.1f ms, ratio %.1f (goal: at least 200)\n", fast->second,
                    literal->second, literal->second / fast->second);
    if (inCache != reporter.times.end() && reading != reporter.times.end() && literal != reporter.times.end() &&
        inCache->second > 0 && reading->second > 0)
        std::printf("Rows in cache: %.3f ms, ratio %.1f; one pass reading A: %.3f ms, so at most ratio %.1f for A in "
                    "memory\n",
                    inCache->second, literal->second / inCache->second, reading->second,
                    literal->second / reading->second);
    benchmark::Shutdown();
    return identical ? 0 : 1;
}
