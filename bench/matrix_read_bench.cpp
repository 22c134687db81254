// Reads a 4000 x 4000 double matrix (128 MB of big-endian doubles) through
// zelClassicReadMatrixDouble and, in the same run, the same bytes with one
// plain fread: into a buffer allocated once, and into a new host matrix
// (allocated by the host, freed after the read, like the reader's result).
// Prints how many times longer the reader takes than each. The reader's time
// includes the host allocation, the byte swap and freeing the matrix; the
// first plain read pays none of these, the second the allocation and free.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tools/writer/ClassicBytes.h"
#include "zelClassic.h"
#include "zelHost.h"

namespace {

constexpr int64_t kOrder = 4000;
constexpr uint64_t kItem = 3;
// Directory slots count from 1 and take four bytes each: slot 3 lies at byte 8, slot 7 at byte 24.
constexpr int64_t kMatrixSlot = 3;
constexpr int64_t kMetaDataSlot = 7;

// Computed from the position alone, so the check after reading can recompute each entry instead of
// keeping a second copy of the matrix.
double entryValue(int64_t row, int64_t column) { return static_cast<double>(row) * 0.5 - static_cast<double>(column) / 3.0; }

struct BenchFile {
    std::string path;
    long valuesAt = 0;  // byte position of the first matrix entry
};

// Directory, metadata section, then the matrix section of item 3.
BenchFile writeFile() {
    BenchFile file;
    file.path = (std::filesystem::temp_directory_path() / "zelclassic_matrix_read_bench.zel").string();
    Bytes head;
    head.zeros(204);
    Bytes metaData;
    // Ten four-byte integers and 81 zero bytes make 121, so the matrix section starts at 204 + 121
    // = 325.
    metaData.i32s({0, 0, 0, 0, 0, 0, 2, 0, 0, 0}).zeros(81);
    const int64_t metaDataAt = 204;
    const int64_t matrixAt = metaDataAt + static_cast<int64_t>(metaData.size());
    auto put = [&head](int64_t position, int64_t value) {
        head.overwrite(static_cast<std::size_t>(position), Bytes().i32(value));
    };
    put(4 * (kMetaDataSlot - 1), metaDataAt);
    put(4 * (kMatrixSlot - 1), matrixAt);
    put(28, 20100727);
    put(56, 20100727);
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    // The path is returned even when the file cannot be created; main tests the opens that follow.
    if (!out) return file;
    std::fwrite(head.data().data(), 1, head.size(), out);
    std::fwrite(metaData.data().data(), 1, metaData.size(), out);
    Bytes counts;
    counts.i32(kOrder).i32(kOrder);
    std::fwrite(counts.data().data(), 1, counts.size(), out);
    // One row of 32,000 bytes is built and written at a time, so the whole matrix is never held
    // here.
    for (int64_t row = 0; row < kOrder; ++row) {
        Bytes values;
        for (int64_t column = 0; column < kOrder; ++column) values.f64(entryValue(row, column));
        std::fwrite(values.data().data(), 1, values.size(), out);
    }
    std::fclose(out);
    // Two four-byte counts precede the entries, which puts the first one at 325 + 8 = 333.
    file.valuesAt = static_cast<long>(matrixAt + 8);
    return file;
}

const BenchFile& benchFile() {
    // Written on the first call only; main makes that call through openReader, before anything is
    // timed.
    static const BenchFile file = writeFile();
    return file;
}

ClassicFile* openReader() {
    // The open function takes writable character pointers, so it gets a terminated copy of the
    // path.
    std::vector<char> path(benchFile().path.begin(), benchFile().path.end());
    path.push_back('\0');
    char* paths[] = {path.data()};
    return zelClassicFileOpen(1, paths);
}

bool readerGivesStoredValues(ClassicFile* file) {
    MatrixDouble* matrix = nullptr;
    if (zelClassicReadMatrixDouble(&matrix, kItem, 0, file) != 0) return false;
    // A wrong shape skips the loop, so rows outside the matrix are never touched; after a mismatch
    // the current row is finished and the rest left out.
    bool same = matrix->rowCount == kOrder && matrix->columnCount == kOrder;
    for (int64_t row = 0; same && row < kOrder; ++row)
        for (int64_t column = 0; column < kOrder; ++column)
            if (matrix->rows[row][column] != entryValue(row, column)) same = false;
    zelMemMatrixDoubleFree(matrix);
    return same;
}

void readerMatrixRead(benchmark::State& state, ClassicFile* file) {
    for (auto _ : state) {
        MatrixDouble* matrix = nullptr;
        if (zelClassicReadMatrixDouble(&matrix, kItem, 0, file) != 0) {
            // SkipWithError does not leave the loop by itself, hence the break. RatioReporter
            // drops runs with an error, so a failed run never enters a ratio.
            state.SkipWithError("zelClassicReadMatrixDouble failed");
            break;
        }
        benchmark::DoNotOptimize(matrix->rows[kOrder - 1][kOrder - 1]);
        zelMemMatrixDoubleFree(matrix);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOrder * kOrder * 8);
}

void plainFread(benchmark::State& state, std::FILE* stream) {
    // Allocated and zero-filled before the timed loop, so its pages are already in place when the
    // first read starts.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kOrder * kOrder * 8));
    for (auto _ : state) {
        // The stream stands behind the last entry after each read, so every round has to seek
        // back.
        if (std::fseek(stream, benchFile().valuesAt, SEEK_SET) != 0 ||
            std::fread(buffer.data(), 1, buffer.size(), stream) != buffer.size()) {
            state.SkipWithError("plain fread failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOrder * kOrder * 8);
}

void plainFreadIntoHostMatrix(benchmark::State& state, std::FILE* stream) {
    const std::size_t bytes = static_cast<std::size_t>(kOrder * kOrder * 8);
    for (auto _ : state) {
        MatrixDouble* matrix = zelMemMatrixDoubleDenseAlloc(kOrder, kOrder);
        // One fread fills the matrix from rows[0], which relies on the host laying its rows end to
        // end in one block. The chain stops at the first failure, so a null matrix is not
        // dereferenced.
        const bool read = matrix && std::fseek(stream, benchFile().valuesAt, SEEK_SET) == 0 &&
                          std::fread(matrix->rows[0], 1, bytes, stream) == bytes;
        if (!read) {
            if (matrix) zelMemMatrixDoubleFree(matrix);
            state.SkipWithError("plain fread into a host matrix failed");
            break;
        }
        benchmark::DoNotOptimize(matrix->rows[kOrder - 1][kOrder - 1]);
        zelMemMatrixDoubleFree(matrix);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOrder * kOrder * 8);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ClassicFile* file = openReader();
    std::FILE* stream = std::fopen(benchFile().path.c_str(), "rb");
    if (!file || !stream) {
        std::fprintf(stderr, "cannot open %s\n", benchFile().path.c_str());
        return 1;
    }
    // A mismatch does not stop the timings; it shows in the printed line and in the exit status 1.
    const bool same = readerGivesStoredValues(file);
    std::printf("Matrix %lld x %lld of doubles; the reader gives the stored values: %s\n",
                static_cast<long long>(kOrder), static_cast<long long>(kOrder), same ? "yes" : "NO");
    // The names given here are the keys looked up in reporter.times below, so both must change
    // together.
    benchmark::RegisterBenchmark("readerMatrixRead", readerMatrixRead, file)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("plainFread", plainFread, stream)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("plainFreadIntoHostMatrix", plainFreadIntoHostMatrix, stream)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reader = reporter.times.find("readerMatrixRead");
    const auto plain = reporter.times.find("plainFread");
    const auto intoHost = reporter.times.find("plainFreadIntoHostMatrix");
    // A command-line filter or a failed run leaves a name out of the map, and a time of zero
    // cannot divide.
    if (reader != reporter.times.end() && plain != reporter.times.end() && intoHost != reporter.times.end() &&
        plain->second > 0 && intoHost->second > 0) {
        std::printf("Reader: %.2f ms; plain fread into a reused buffer: %.2f ms, ratio %.2f\n", reader->second,
                    plain->second, reader->second / plain->second);
        std::printf("Plain fread into a new host matrix: %.2f ms, ratio %.2f (goal: at most 1.25)\n",
                    intoHost->second, reader->second / intoHost->second);
    }
    std::fclose(stream);
    zelClassicFileClose(file);
    std::filesystem::remove(benchFile().path);
    benchmark::Shutdown();
    return same ? 0 : 1;
}
