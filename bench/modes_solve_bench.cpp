// The natural modes solver on a pair held in compressed rows, timed without
// the read of a file: bench/modes_bench.py writes the pair (each matrix as
// int64 nonzeros, int64 row starts, int32 columns, float64 values, in the
// machine's byte order, after the int64 order) and compares the best time
// with scipy.sparse.linalg.eigsh on the same matrices.
//
//   modes_solve_bench PAIR COUNT RUNS   prints the best seconds of RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "modes/PencilMatrices.h"

namespace {

using zelClassic::modes::CompressedRows;

template <class T>
void readInto(std::ifstream& in, T* data, int64_t count) {
    if (!in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(count * static_cast<int64_t>(sizeof(T)))))
        throw std::runtime_error("the pair file ends early");
}

CompressedRows readMatrix(std::ifstream& in, int64_t order) {
    CompressedRows a;
    a.order = order;
    int64_t nonzeros = 0;
    readInto(in, &nonzeros, 1);
    a.rowStart.resize(static_cast<std::size_t>(order) + 1);
    a.columns.resize(static_cast<std::size_t>(nonzeros));
    a.values.resize(static_cast<std::size_t>(nonzeros));
    readInto(in, a.rowStart.data(), order + 1);
    readInto(in, a.columns.data(), nonzeros);
    readInto(in, a.values.data(), nonzeros);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: modes_solve_bench PAIR COUNT RUNS\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        int64_t order = 0;
        readInto(in, &order, 1);
        const CompressedRows k = readMatrix(in, order), m = readMatrix(in, order);
        const int64_t count = std::atoll(argv[2]);
        double best = std::numeric_limits<double>::infinity();
        for (int run = 0; run < std::atoi(argv[3]); ++run) {
            CompressedRows kCopy = k, mCopy = m;
            const auto start = std::chrono::steady_clock::now();
            const zelClassic::NaturalModes modes = zelClassic::modes::naturalModes(std::move(kCopy), std::move(mCopy), count, nullptr);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!modes.solved()) {
                std::cerr << "modes_solve_bench: " << modes.reason << '\n';
                return 1;
            }
            best = std::min(best, seconds);
        }
        std::printf("%.6f\n", best);
    } catch (const std::exception& e) {
        std::cerr << "modes_solve_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
