// The partial-read goals of zeldump on a 2.31 GB file (one 17000 x 17000
// double matrix, item 3) and its batch check, each run as the process a
// user starts, against their floors:
//   ToCharsFloor          the matrix read through the index a band of rows at
//                         a time, std::to_chars of every value and its line
//                         feed, one fwrite a MiB: what a text export costs
//   ZeldumpMtx            --item 3 --format mtx -o FILE (column after column)
//   ZeldumpCsv            --item 3 --format csv -o FILE, for comparison
//   ZeldumpConvertMat73   --convert FILE.mat --mat-version 7.3; its peak
//                         memory against that of the same conversion of a
//                         small file (counter beyond_small_MiB)
//   CheckMix              --check --jobs 1 over 20,000 generated files, a third
//                         each ordinary, beam models and damaged (files_per_s)
// The big file and the check folder are made in a temporary folder on the fly
// and removed at the end. ZEL_BENCH_ORDER=N makes the matrix N x N instead.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Process.h"
#include "RatioReporter.h"
#include <zelClassic/zelClassicIndex.h>
#include "zelHost.h"
#include "zelSink.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCheckFiles = 20000;

int64_t order() {
    const char* chosen = std::getenv("ZEL_BENCH_ORDER");
    return chosen ? std::atoll(chosen) : 17000;
}

const fs::path& workDir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "zel_export_goals_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

void run(const std::vector<std::string>& args, long& rss) {
    if (runProcess(args, rss) != 0) {
        std::cerr << "failed:";
        for (const std::string& a : args) std::cerr << ' ' << a;
        std::cerr << '\n';
        std::exit(1);
    }
}

const std::string& bigFile() {
    static const std::string path = [] {
        const std::string p = (workDir() / "big.zel").string();
        long rss = 0;
        run({ZELWRITE_PATH, "matrix", p, std::to_string(order())}, rss);
        // Written to the disk and read once, so that every run finds it in
        // the page cache and none meets its write-back.
        sync();
        std::FILE* file = std::fopen(p.c_str(), "rb");
        std::vector<char> block(4 << 20);
        while (file && std::fread(block.data(), 1, block.size(), file) == block.size()) {
        }
        if (file) std::fclose(file);
        return p;
    }();
    return path;
}

// A third each: plate models, beam models, and damaged copies of both.
const std::string& checkFolder() {
    static const std::string path = [] {
        const fs::path folder = workDir() / "mix";
        fs::create_directories(folder);
        long rss = 0;
        std::vector<fs::path> models;
        for (const char* model : {"plate", "beam"}) {
            models.push_back(workDir() / (std::string(model) + ".zel"));
            run({ZELWRITE_PATH, model, models.back().string()}, rss);
        }
        for (const char* damage : {"truncated", "no-metadata", "no-substructure"})
            for (const char* model : {"plate", "beam"}) {
                models.push_back(workDir() / (std::string(model) + "-" + damage + ".zel"));
                if (runProcess({ZELWRITE_PATH, model, models.back().string(), damage}, rss) != 0) models.pop_back();
            }
        for (int k = 0; k < kCheckFiles; ++k) {
            const fs::path& model = k % 3 == 0 ? models[0] : k % 3 == 1 ? models[1] : models[2 + k / 3 % (models.size() - 2)];
            const fs::path target = folder / ("d" + std::to_string(k / 1000)) / ("f" + std::to_string(k) + ".zel");
            if (k % 1000 == 0) fs::create_directories(target.parent_path());
            fs::copy_file(model, target);
        }
        return folder.string();
    }();
    return path;
}

// failuresExpected: a check of damaged files exits 1.
void zeldump(benchmark::State& state, std::vector<std::string> options, const std::string& input,
             bool failuresExpected = false) {
    std::vector<std::string> args{ZELDUMP_PATH};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input);
    long rss = 0;
    for (auto _ : state) {
        if (!failuresExpected) run(args, rss);
        else if (const int status = runProcess(args, rss); status != 0 && status != 1) state.SkipWithError("zeldump failed");
    }
    state.counters["maxrss_MiB"] = static_cast<double>(rss) / 1024.0;
}

void ToCharsFloor(benchmark::State& state) {
    const std::string out = (workDir() / "floor.txt").string();
    std::vector<char> text(1 << 20);
    for (auto _ : state) {
        ZelIndex* index = zelIndexOpen(bigFile().c_str());
        ZelIndexItem item{};
        zelIndexItem(index, 3, &item);
        const int64_t rows = item.rowCount, cols = item.columnCount;
        const int64_t band = std::max<int64_t>(1, (int64_t{32} << 20) / (8 * cols));
        std::vector<double> values(static_cast<std::size_t>(band * cols));
        std::FILE* stream = std::fopen(out.c_str(), "wb");
        std::size_t used = 0;
        for (int64_t first = 0; first < rows; first += band) {
            const int64_t count = std::min(band, rows - first);
            zelIndexReadRowsDouble(index, 3, first, count, values.data());
            for (int64_t k = 0; k < count * cols; ++k) {
                if (text.size() - used < 40) {
                    std::fwrite(text.data(), 1, used, stream);
                    used = 0;
                }
                used = static_cast<std::size_t>(
                    std::to_chars(text.data() + used, text.data() + text.size(), values[static_cast<std::size_t>(k)]).ptr -
                    text.data());
                text[used++] = '\n';
            }
        }
        std::fwrite(text.data(), 1, used, stream);
        std::fclose(stream);
        zelIndexClose(index);
    }
    fs::remove(out);
}

void ZeldumpMtx(benchmark::State& state) {
    zeldump(state, {"--item", "3", "--format", "mtx", "-o", (workDir() / "out.mtx").string()}, bigFile());
    fs::remove(workDir() / "out.mtx");
}
void ZeldumpCsv(benchmark::State& state) {
    zeldump(state, {"--item", "3", "--format", "csv", "-o", (workDir() / "out.csv").string()}, bigFile());
    fs::remove(workDir() / "out.csv");
}
void ZeldumpConvertMat73(benchmark::State& state) {
    long small = 0;
    const fs::path plate = workDir() / "plate-small.zel";
    run({ZELWRITE_PATH, "plate", plate.string()}, small);
    run({ZELDUMP_PATH, "--convert", (workDir() / "small.mat").string(), "--mat-version", "7.3", plate.string()}, small);
    zeldump(state, {"--convert", (workDir() / "out.mat").string(), "--mat-version", "7.3"}, bigFile());
    state.counters["beyond_small_MiB"] = state.counters["maxrss_MiB"] - static_cast<double>(small) / 1024.0;
    state.counters["written_MiB"] = static_cast<double>(fs::file_size(workDir() / "out.mat")) / (1 << 20);
    fs::remove(workDir() / "out.mat");
}
void CheckMix(benchmark::State& state) {
    const std::string folder = checkFolder();
    zeldump(state, {"--check", "--jobs", "1", "--failures"}, folder, true);
    state.counters["files_per_s"] = benchmark::Counter(kCheckFiles, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(CheckMix)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ZeldumpConvertMat73)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// The floor between the two text exports, so that neither meets the pages
// of the freshly written file on their way to the disk.
BENCHMARK(ZeldumpMtx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ToCharsFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ZeldumpCsv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zelHostSetMinimumLevel(ZEL_LEVEL_FAILURE);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        if (reporter.times.count(a) && reporter.times.count(b))
            std::cout << a << " / " << b << ": " << reporter.times[a] / reporter.times[b] << '\n';
    };
    ratio("ZeldumpMtx", "ToCharsFloor");
    ratio("ZeldumpCsv", "ToCharsFloor");
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
