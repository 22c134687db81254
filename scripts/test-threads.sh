#!/usr/bin/env bash
# Builds the threads test, zeldump and the example files they read with
# Clang's ThreadSanitizer and runs the threads test and a check of many files
# by four threads at once: any report (a data race, a lock order inversion, a
# thread leak) stops the run and fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZEL_JOBS:-$(nproc)}
dir=build/tsan

# libclang-rt-14-dev holds the sanitizer runtimes; CLI11 and nlohmann-json
# are needed to configure the tools, whose example writer makes the files.
./scripts/install-deps.sh cmake make g++ clang libclang-rt-14-dev googletest libcli11-dev libeigen3-dev libspectra-dev libjs-three nlohmann-json3-dev

tsan="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELCLASSIC_WERROR=ON -DZELCLASSIC_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_C_FLAGS=$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$dir" -j"$jobs" --target threads_test zelExamples zeldump zelwrite

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
"$dir/bin/threads_test"
# zeldump --check --jobs 4 over sound, damaged and missing files, as lines and
# as JSON; its exit code 1 (some files failed) is expected, a report's 66 not.
files=$dir/tsan-check
rm -rf "$files"
mkdir -p "$files"
for model in plate beam; do
  for copy in 1 2 3; do cp "$dir/examples/$model.zel" "$files/$model$copy.zel"; done
done
for kind in truncated bad-stamp no-metadata no-substructure stub odd-texts; do
  "$dir/bin/zelwrite" beam "$files/$kind.zel" "$kind"
done
for mode in "" --json "-v --failures"; do
  status=0
  # shellcheck disable=SC2086
  "$dir/bin/zeldump" --check --jobs 4 $mode "$files" "$files/missing.zel" >/dev/null || status=$?
  if [ "$status" -ne 1 ]; then
    echo "zeldump --check --jobs 4 $mode exited with $status" >&2
    exit 1
  fi
done
echo "No ThreadSanitizer report."
