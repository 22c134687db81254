// The reduced read of a beam model through the exported function, with the
// real host library, on files this program writes into a folder of its own
// under the temporary directory and removes again:
// - end to end: item 2 reduced against a plain read of the same stored
//   matrix A at an item that is not reduced (item 7, whose slot holds the
//   same position), 1000 nodes with 10 independent, A of order 6000;
// - peak memory: one reduced read of a model of 4000 nodes with 100
//   independent, A of order 24,000 (a 4.6 GB file), printed beside the size
//   of the result. Skipped with --skip_large.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tools/writer/ClassicBytes.h"
#include "zelClassic.h"
#include "zelHost.h"

namespace {

constexpr int64_t kBeamModelCode = 7;  // metadata code of model type 10
constexpr int64_t kReducedItem = 2;
constexpr int64_t kPlainItem = 7;

struct BeamShape {
    int64_t nodes;
    int64_t independents;
};

// Node p · (nodes / independents) is the p-th independent node; every other
// node is coupled in the column block of one of them, so it hangs on it.
int64_t masterPosition(const BeamShape& shape, int64_t node) {
    const int64_t spacing = shape.nodes / shape.independents;
    if (node % spacing == 0 && node / spacing < shape.independents) return node / spacing;
    return (node * 7919) % shape.independents;
}

double storedValue(int64_t row, int64_t column) {
    return static_cast<double>((row * 31 + column * 17) % 1000) * 1e-3 - 0.5;
}

// Directory, metadata, substructure, pattern matrix (item 26), then A with
// the slots of items 2 and 7 pointing at it. Written a row at a time.
bool writeBeamFile(const std::string& path, const BeamShape& shape) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    int64_t written = 204;
    Bytes directory;
    directory.zeros(204);
    const auto put = [&directory](int64_t slot, int64_t value) {
        directory.overwrite(static_cast<std::size_t>(4 * (slot - 1)), Bytes().i32(value));
    };
    put(8, 20100727);
    put(15, 20100727);
    const Bytes metaData = metaDataSection(kBeamModelCode, "reduction benchmark");
    put(7, written);
    written += static_cast<int64_t>(metaData.size());
    Bytes substructure;
    substructure.i32(6 * shape.nodes).i32(shape.nodes);
    for (int64_t node = 0; node < shape.nodes; ++node)
        substructure.f64s({0.01 * static_cast<double>(node), 0.5 * static_cast<double>(node % 3), 0.25});
    for (int64_t node = 0; node < shape.nodes; ++node) substructure.i32(node + 1);
    for (int64_t table = 0; table < 2; ++table)
        for (int64_t dof = 0; dof < 6 * shape.nodes; ++dof) substructure.i32(dof + 1);
    put(1, written);
    written += static_cast<int64_t>(substructure.size());
    const int64_t order = 6 * shape.nodes;
    const int64_t patternColumns = 6 * shape.independents;
    put(25, written);
    written += 8 + 8 * order * patternColumns;
    if (written > INT32_MAX) return false;
    put(2, written);
    put(6, written);
    out.write(reinterpret_cast<const char*>(directory.data().data()), static_cast<std::streamsize>(directory.size()));
    out.write(reinterpret_cast<const char*>(metaData.data().data()), static_cast<std::streamsize>(metaData.size()));
    out.write(reinterpret_cast<const char*>(substructure.data().data()), static_cast<std::streamsize>(substructure.size()));

    const auto writeRow = [&out](const Bytes& row) {
        out.write(reinterpret_cast<const char*>(row.data().data()), static_cast<std::streamsize>(row.size()));
    };
    writeRow(Bytes().i32(order).i32(patternColumns));
    for (int64_t node = 0; node < shape.nodes; ++node) {
        const int64_t position = masterPosition(shape, node);
        const bool independent = node % (shape.nodes / shape.independents) == 0 &&
                                 node / (shape.nodes / shape.independents) < shape.independents;
        for (int64_t dof = 0; dof < 6; ++dof) {
            Bytes row;
            for (int64_t column = 0; column < patternColumns; ++column) {
                const bool inBlock = column / 6 == position;
                const bool diagonal = column % 6 == dof;
                // A diagonal block for the independent node, a coupled one
                // (diagonal and one more entry) for the nodes it carries.
                const bool nonzero = inBlock && (diagonal || (!independent && dof == 0 && column % 6 == 1));
                row.f64(nonzero ? 1.0 : 0.0);
            }
            writeRow(row);
        }
    }
    writeRow(Bytes().i32(order).i32(order));
    for (int64_t row = 0; row < order; ++row) {
        Bytes values;
        for (int64_t column = 0; column < order; ++column) values.f64(storedValue(row, column));
        writeRow(values);
    }
    return static_cast<bool>(out);
}

// A folder of this run's own, removed with everything in it at the end.
class RunFolder {
public:
    RunFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("zelclassic-reduction-read-" + std::to_string(static_cast<long>(getpid())))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

ClassicFile* openReader(const std::string& path) {
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    char* paths[] = {copy.data()};
    return zelClassicFileOpen(1, paths);
}

void readItem(benchmark::State& state, ClassicFile* file, int64_t item) {
    for (auto _ : state) {
        MatrixDouble* matrix = nullptr;
        if (zelClassicReadMatrixDouble(&matrix, static_cast<uint64_t>(item), 0, file) != 0) {
            state.SkipWithError("zelClassicReadMatrixDouble failed");
            break;
        }
        benchmark::DoNotOptimize(matrix->rows[0][0]);
        zelMemMatrixDoubleFree(matrix);
    }
}

// Resident-set figures of this process in bytes, from /proc.
int64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
    return -1;
}

// Peak of the resident set during one reduced read, above what was resident
// before it (the high-water mark is reset first).
void peakOfLargeRead(const RunFolder& folder) {
    const BeamShape shape{4000, 100};
    const std::string path = folder.file("order-24000.zel");
    std::printf("Writing a model of %lld nodes, %lld independent, A of order %lld ...\n",
                static_cast<long long>(shape.nodes), static_cast<long long>(shape.independents),
                static_cast<long long>(6 * shape.nodes));
    if (!writeBeamFile(path, shape)) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    ClassicFile* file = openReader(path);
    if (!file) return;
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const int64_t before = statusBytes("VmRSS:");
    MatrixDouble* reduced = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int64_t result = zelClassicReadMatrixDouble(&reduced, kReducedItem, 0, file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t peak = statusBytes("VmHWM:");
    if (result == 0) {
        const double resultBytes = 8.0 * static_cast<double>(reduced->rowCount * reduced->columnCount);
        const double peakAbove = static_cast<double>(peak - before);
        std::printf("Order-24,000 reduced read: file %.2f GB; result %lld x %lld, %.2f MiB; peak memory above the "
                    "start %.2f MiB, %.2f MiB beyond the result (goal: at most 64 MiB beyond); %.1f s\n",
                    fileBytes / 1e9, static_cast<long long>(reduced->rowCount),
                    static_cast<long long>(reduced->columnCount), resultBytes / 1048576.0, peakAbove / 1048576.0,
                    (peakAbove - resultBytes) / 1048576.0, seconds);
        zelMemMatrixDoubleFree(reduced);
    } else {
        std::printf("Order-24,000 reduced read failed: %lld\n", static_cast<long long>(result));
    }
    zelClassicFileClose(file);
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    bool skipLarge = false;
    std::vector<char*> arguments;
    for (int index = 0; index < argc; ++index) {
        if (std::string(argv[index]) == "--skip_large") skipLarge = true;
        else arguments.push_back(argv[index]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    const RunFolder folder;
    std::printf("Cores: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
    if (!skipLarge) peakOfLargeRead(folder);

    const BeamShape shape{1000, 10};
    const std::string path = folder.file("order-6000.zel");
    if (!writeBeamFile(path, shape)) return 1;
    ClassicFile* file = openReader(path);
    if (!file) return 1;
    benchmark::RegisterBenchmark("reducedRead", readItem, file, kReducedItem)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("plainRead", readItem, file, kPlainItem)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reducedTime = reporter.times.find("reducedRead");
    const auto plainTime = reporter.times.find("plainRead");
    if (reducedTime != reporter.times.end() && plainTime != reporter.times.end() && plainTime->second > 0)
        std::printf("A of order 6000 (%.0f MiB): reduced read %.1f ms, plain read %.1f ms, ratio %.2f (goal: at most "
                    "1.1)\n",
                    8.0 * 6000 * 6000 / 1048576.0, reducedTime->second, plainTime->second,
                    reducedTime->second / plainTime->second);
    zelClassicFileClose(file);
    benchmark::Shutdown();
    return 0;
}
