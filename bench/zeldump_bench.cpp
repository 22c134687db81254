// zeldump on a 4000 x 4000 double matrix (128 MB, item 3) and on 100,000
// small files, each run as the process a user starts:
//   ZeldumpNpy                 --item 3 --format npy -o FILE
//   LibraryReadPlainWrite      the same record read through the library and
//                              written with one fwrite (what npy can at best be)
//   ZeldumpCsv, ZeldumpMtx     the text exports (shortest round-trip digits)
//   ToCharsReference           the library read, std::to_chars of every value
//                              with its separator, one fwrite of each MiB
//   Check100000SmallFiles      --check over a folder of 100,000 small files
// Prints the ratios and each process's peak memory (maxrss) as counters.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Process.h"
#include "zelClassic.h"
#include "zelHost.h"
#include "zelSink.h"

namespace {

namespace fs = std::filesystem;

// The order passed to the writer and the bound of the loops over the matrix read back: 4000 x 4000
// doubles of 8 bytes are 128,000,000 bytes. The file name in bigFile() does not follow this value
// and an existing file is kept, so after a change delete the old file first, or the loops run to a
// size the file does not have.
constexpr int kOrder = 4000;
constexpr int kSmallFiles = 100000;

// The folder outlives the process, since nothing here removes it, which is how later runs find the
// inputs already written.
fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "zeldump_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const std::string& bigFile() {
    static const std::string path = [] {
        const std::string p = (workDir() / "matrix4000.zel").string();
        long rss = 0;
        if (!fs::exists(p)) runProcess({ZELWRITE_PATH, "matrix", p, std::to_string(kOrder)}, rss);
        return p;
    }();
    return path;
}

// Spreads the copies over subfolders of 1000 files each: file 12345 becomes m12/f12345.zel, and
// 100,000 files fill m0 to m99. The model is written anew on each run, but copies that exist are
// kept, so a changed model reaches the folder only once the old copies are deleted.
const std::string& smallFolder() {
    static const std::string path = [] {
        const fs::path folder = workDir() / "small";
        const fs::path model = workDir() / "small-model.zel";
        long rss = 0;
        runProcess({ZELWRITE_PATH, "matrix", model.string(), "6"}, rss);
        fs::create_directories(folder);
        for (int k = 0; k < kSmallFiles; ++k) {
            const fs::path target = folder / ("m" + std::to_string(k / 1000)) / ("f" + std::to_string(k) + ".zel");
            // Every thousandth file is the first of its subfolder, so the folder exists before
            // anything is copied into it.
            if (k % 1000 == 0) fs::create_directories(target.parent_path());
            if (!fs::exists(target)) fs::copy_file(model, target);
        }
        return folder.string();
    }();
    return path;
}

// Builds the command line once, outside the timed loop, with the input after the options. A
// nonzero exit status ends the benchmark with an error, which also keeps it out of the ratios. The
// division reads rss as KiB: 131072 becomes 128 MiB.
void zeldump(benchmark::State& state, std::vector<std::string> options, const std::string& input) {
    std::vector<std::string> args{ZELDUMP_PATH};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input);
    long rss = 0;
    for (auto _ : state)
        if (runProcess(args, rss) != 0) {
            state.SkipWithError("zeldump failed");
            break;
        }
    state.counters["maxrss_MiB"] = static_cast<double>(rss) / 1024.0;
}

// Reads item 3, the same record the zeldump benchmarks export. The caller gets two things to
// release: the matrix, and the file through the reference. A failed open or read gives a null
// matrix, so callers need to test only that pointer.
MatrixDouble* readMatrix(ClassicFile*& file) {
    // The open call takes char*, not const char*, so the path goes into a writable buffer that is
    // terminated by hand.
    std::vector<char> path(bigFile().begin(), bigFile().end());
    path.push_back('\0');
    char* paths[] = {path.data()};
    file = zelClassicFileOpen(1, paths);
    MatrixDouble* matrix = nullptr;
    if (file && zelClassicReadMatrixDouble(&matrix, 3, 0, file) != 0) matrix = nullptr;
    return matrix;
}

void LibraryReadPlainWrite(benchmark::State& state) {
    const std::string out = (workDir() / "plain.bin").string();
    for (auto _ : state) {
        ClassicFile* file = nullptr;
        MatrixDouble* matrix = readMatrix(file);
        std::FILE* stream = std::fopen(out.c_str(), "wb");
        // One call writes all 16,000,000 values starting at the first row, which relies on the
        // rows lying back to back in memory. The result is kept in ok so that the stream, matrix
        // and file are released before a failure ends the loop.
        const bool ok = matrix && stream &&
                        std::fwrite(matrix->rows[0], 8, static_cast<std::size_t>(kOrder) * kOrder, stream) ==
                            static_cast<std::size_t>(kOrder) * kOrder;
        if (stream) std::fclose(stream);
        if (matrix) zelMemMatrixDoubleFree(matrix);
        zelClassicFileClose(file);
        if (!ok) {
            state.SkipWithError("read or write failed");
            break;
        }
    }
}

void ToCharsReference(benchmark::State& state) {
    const std::string out = (workDir() / "tochars.csv").string();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        ClassicFile* file = nullptr;
        MatrixDouble* matrix = readMatrix(file);
        std::FILE* stream = std::fopen(out.c_str(), "wb");
        if (!matrix || !stream) {
            state.SkipWithError("read or open failed");
            break;
        }
        std::size_t used = 0;
        for (int r = 0; r < kOrder; ++r)
            for (int c = 0; c < kOrder; ++c) {
                // The shortest form of a double takes at most 24 characters, as in
                // -2.2250738585072014e-308, and the separator one more. With 40 bytes free,
                // to_chars cannot run out of room and its error code needs no check.
                if (buffer.size() - used < 40) {
                    std::fwrite(buffer.data(), 1, used, stream);
                    used = 0;
                }
                // to_chars writes no terminator and returns the end of the digits, so that end
                // minus the buffer's start is the new fill.
                used = static_cast<std::size_t>(std::to_chars(buffer.data() + used, buffer.data() + buffer.size(),
                                                              matrix->rows[r][c]).ptr - buffer.data());
                buffer[used++] = c + 1 < kOrder ? ',' : '\n';
            }
        // Writes what has gathered since the last full buffer.
        std::fwrite(buffer.data(), 1, used, stream);
        std::fclose(stream);
        zelMemMatrixDoubleFree(matrix);
        zelClassicFileClose(file);
    }
}

void ZeldumpNpy(benchmark::State& state) {
    zeldump(state, {"--item", "3", "--format", "npy", "-o", (workDir() / "out.npy").string()}, bigFile());
}
void ZeldumpCsv(benchmark::State& state) {
    zeldump(state, {"--item", "3", "--format", "csv", "-o", (workDir() / "out.csv").string()}, bigFile());
}
void ZeldumpMtx(benchmark::State& state) {
    zeldump(state, {"--item", "3", "--format", "mtx", "-o", (workDir() / "out.mtx").string()}, bigFile());
}
// Whole-file conversions of the same matrix: MATLAB 5 streams it column by
// column, so its peak should stay near the record's, as HDF5's does.
void ZeldumpConvertMat(benchmark::State& state) {
    // No format is passed: this call and the HDF5 one differ only in the output's name, .mat
    // against .h5.
    zeldump(state, {"--convert", (workDir() / "out.mat").string()}, bigFile());
}
void ZeldumpConvertHdf5(benchmark::State& state) {
    zeldump(state, {"--convert", (workDir() / "out.h5").string()}, bigFile());
}
// One process gets the folder itself, so finding and opening the files is part of the measured
// time.
void Check100000SmallFiles(benchmark::State& state) {
    zeldump(state, {"--check", "--failures"}, smallFolder());
}

// Keeps the mean of each benchmark's repetitions.
class MeanReporter : public benchmark::ConsoleReporter {
public:
    // Three repetitions yield several aggregates, of which only the mean is stored; runs with an
    // error are left out. The key is the bare function name, without the iteration and repetition
    // suffixes, so main can look it up as written in the source. The base class call keeps the
    // usual console table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
                means[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> means;
};

}  // namespace

// The processes first: a spawned child's peak memory counts the parent's
// peak until it starts the program, so the parent reads no matrix before.
BENCHMARK(ZeldumpNpy)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
// The times are stored in the unit set here, so benchmarks compared in main must share it for
// their ratio to mean anything.
BENCHMARK(ZeldumpCsv)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(ZeldumpMtx)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(ZeldumpConvertMat)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(ZeldumpConvertHdf5)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(Check100000SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
// From here on the parent loads the matrix itself; register a new benchmark that spawns a process
// above this line.
BENCHMARK(LibraryReadPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(ToCharsReference)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zelHostSetMinimumLevel(ZEL_LEVEL_NOTICE);
    // Both inputs are made before any clock runs. readMatrix() calls bigFile() inside the timed
    // loop, so with a filter that selects only a library benchmark, the first iteration would
    // otherwise include writing the file.
    bigFile();
    smallFolder();
    MeanReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing unless both means exist, as when a filter or an error left one out. Testing
    // with count first also keeps operator[] from inserting a zero and dividing by it. Means of
    // 300 and 200 ms print 1.5.
    auto ratio = [&](const char* a, const char* b) {
        if (reporter.means.count(a) && reporter.means.count(b))
            std::cout << a << " / " << b << ": " << reporter.means[a] / reporter.means[b] << '\n';
    };
    ratio("ZeldumpNpy", "LibraryReadPlainWrite");
    ratio("ZeldumpCsv", "ToCharsReference");
    ratio("ZeldumpMtx", "ToCharsReference");
    ratio("ZeldumpConvertMat", "ZeldumpConvertHdf5");
    benchmark::Shutdown();
    return 0;
}
