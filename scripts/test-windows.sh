#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs and the test programs with mingw-w64 and
# runs the whole test suite under Wine through CTest, in a fresh Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=build/windows

./scripts/install-deps.sh cmake googletest binutils-mingw-w64-x86-64 mingw-w64 g++-mingw-w64-x86-64-posix wine64 \
  libeigen3-dev libspectra-dev libjs-three \
  unzip

# The toolchain file alone: what has no mingw build (the benchmarks) is left
# out by the configuration itself.
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZELCLASSIC_WERROR=ON >/dev/null
prefix=$(./scripts/wine-prefix.sh "$dir")
eval "$prefix"

cmake --build "$dir" -j"$jobs"
status=0
# Runs that Wine's loader failed to start are tried again (scripts/wine-run.sh),
# and counted here.
export ZEL_WINE_RETRY_LOG=$PWD/$dir/wine-retries.log
rm -f "$ZEL_WINE_RETRY_LOG"
ctest --test-dir "$dir" --output-on-failure -j"$jobs" || status=$?
[ ! -s "$ZEL_WINE_RETRY_LOG" ] || echo "Wine failed to start a test program $(wc -l <"$ZEL_WINE_RETRY_LOG") time(s), each tried again: $ZEL_WINE_RETRY_LOG"
# The zip, and a host cross-built against it and run under Wine.
[ $status -ne 0 ] || ./scripts/test-install.sh windows "$dir" || status=$?
"$WINESERVER" -k 2>/dev/null || true
exit $status
