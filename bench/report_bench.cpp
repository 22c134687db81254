// The report and the natural modes, as a user runs them and the solver alone:
//   ReportExample/beam, /plate  zeldump --report of the example files
//                               (goal: 0.5 s and 1.5 MB each)
//   ReportMatrix4000            zeldump --report of one 4000 x 4000 matrix
//                               (128 MB; goal: 2 s and 8 MB)
//   ModesProcess6000            zeldump --modes 12 of a spring chain of order
//                               6000 (two 288 MB items; goal: 10 s, one core)
//   SolverLumped6000            the solver alone on that pair (lumped mass)
//   SolverConsistent6000        the same with a mass that couples neighbours
//                               (diagonally dominant, so it needs no factor
//                               of its own)
// Counters: the report's size in bytes, and the process's peak memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "modes/NaturalModes.h"

#include "Process.h"
#include "zelClassic.h"
#include "zelHost.h"

namespace {

namespace fs = std::filesystem;

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "report_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string written(const std::vector<std::string>& writerArgs, const std::string& name) {
    const std::string path = (workDir() / name).string();
    if (!fs::exists(path)) {
        std::vector<std::string> args{ZELWRITE_PATH, writerArgs[0], path};
        args.insert(args.end(), writerArgs.begin() + 1, writerArgs.end());
        long rss = 0;
        runProcess(args, rss);
    }
    return path;
}

void report(benchmark::State& state, const std::string& input) {
    const std::string out = (workDir() / "report.html").string();
    long rss = 0;
    for (auto _ : state) {
        if (runProcess({ZELDUMP_PATH, "--report", out, input}, rss) != 0) {
            state.SkipWithError("zeldump --report failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
    state.counters["maxrss_MiB"] = static_cast<double>(rss) / 1024.0;
}

void ReportExample(benchmark::State& state, const char* model) {
    report(state, (fs::path(EXAMPLES_DIR) / (std::string(model) + ".zel")).string());
}

void ReportMatrix4000(benchmark::State& state) {
    const std::string input = written({"matrix", "4000"}, "matrix4000.zel");
    report(state, input);
}

const std::string& chainFile() {
    static const std::string path = written({"chain", "2000"}, "chain2000.zel");
    return path;
}

void ModesProcess6000(benchmark::State& state) {
    const std::string& input = chainFile();  // written before the clock runs
    long rss = 0;
    for (auto _ : state) {
        if (runProcess({ZELDUMP_PATH, "--modes", "12", input}, rss) != 0) {
            state.SkipWithError("zeldump --modes failed");
            return;
        }
    }
    state.counters["maxrss_MiB"] = static_cast<double>(rss) / 1024.0;
}

struct Pair {
    MatrixDouble* stiffness = nullptr;
    MatrixDouble* mass = nullptr;
};

Pair readChain() {
    Pair pair;
    std::vector<char> path(chainFile().begin(), chainFile().end());
    path.push_back('\0');
    char* paths[] = {path.data()};
    ClassicFile* file = zelClassicFileOpen(1, paths);
    zelClassicReadMatrixDouble(&pair.stiffness, 3, 0, file);
    zelClassicReadMatrixDouble(&pair.mass, 2, 0, file);
    zelClassicFileClose(file);
    return pair;
}

void solve(benchmark::State& state, const MatrixDouble& stiffness, const MatrixDouble& mass) {
    for (auto _ : state) {
        const zelClassic::NaturalModes modes = zelClassic::naturalModes(stiffness, mass, 12);
        if (!modes.solved() || modes.method != "shift-invert") {
            state.SkipWithError("no modes");
            return;
        }
        benchmark::DoNotOptimize(modes.frequencies.data());
    }
}

void SolverLumped6000(benchmark::State& state) {
    const Pair pair = readChain();
    if (!pair.stiffness || !pair.mass) {
        state.SkipWithError("chain file not read");
        return;
    }
    solve(state, *pair.stiffness, *pair.mass);
    zelMemMatrixDoubleFree(pair.stiffness);
    zelMemMatrixDoubleFree(pair.mass);
}

void SolverConsistent6000(benchmark::State& state) {
    const Pair pair = readChain();
    if (!pair.stiffness || !pair.mass) {
        state.SkipWithError("chain file not read");
        return;
    }
    // Neighbours along each direction share a tenth of the smaller mass:
    // still positive definite (diagonally dominant), no longer diagonal.
    MatrixDouble& m = *pair.mass;
    for (int64_t a = 0; a + 3 < m.rowCount; ++a) {
        const double shared = 0.1 * std::min(m.rows[a][a], m.rows[a + 3][a + 3]);
        m.rows[a][a + 3] = m.rows[a + 3][a] = shared;
    }
    solve(state, *pair.stiffness, m);
    zelMemMatrixDoubleFree(pair.stiffness);
    zelMemMatrixDoubleFree(pair.mass);
}

}  // namespace

BENCHMARK_CAPTURE(ReportExample, beam, "beam")->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(ReportExample, plate, "plate")->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(ReportMatrix4000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(ModesProcess6000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(SolverLumped6000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(SolverConsistent6000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_MAIN();
