#!/usr/bin/env bash
# Builds the threads test and the example files it reads with Clang's
# ThreadSanitizer and runs it: any report (a data race, a lock order
# inversion, a thread leak) stops the run and fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=build/tsan

# libclang-rt-14-dev holds the sanitizer runtimes; CLI11 and nlohmann-json
# are needed to configure the tools, whose example writer makes the files.
./scripts/install-deps.sh cmake make g++ clang libclang-rt-14-dev googletest libcli11-dev libeigen3-dev libspectra-dev libjs-three nlohmann-json3-dev

tsan="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELCLASSIC_WERROR=ON -DZELCLASSIC_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_C_FLAGS=$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$dir" -j"$jobs" --target threads_test zelExamples

TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" "$dir/bin/threads_test"
echo "No ThreadSanitizer report."
