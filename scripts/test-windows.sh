#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs and the test programs with mingw-w64 and
# runs the whole test suite under Wine through CTest, in a fresh Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=build/windows

./scripts/install-deps.sh cmake googletest binutils-mingw-w64-x86-64 mingw-w64 g++-mingw-w64-x86-64-posix wine64 \
  unzip

# The toolchain file alone: what has no mingw build (the benchmarks) is left
# out by the configuration itself.
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZELCLASSIC_WERROR=ON >/dev/null
wine=$(sed -n 's/^ZEL_WINE:FILEPATH=//p' "$dir/CMakeCache.txt")
if [ ! -x "$wine" ]; then
  echo "Wine not found" >&2
  exit 1
fi
# Debian's wine64 package alone keeps its wineserver beside the loader.
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver64")

# A fresh prefix, so no state of an earlier run counts. No Mono or Gecko: the
# tests need neither, and their installers would ask.
export WINEPREFIX=$PWD/$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

cmake --build "$dir" -j"$jobs"
status=0
ctest --test-dir "$dir" --output-on-failure -j"$jobs" || status=$?
# The zip, and a host cross-built against it and run under Wine.
[ $status -ne 0 ] || ./scripts/test-install.sh windows "$dir" || status=$?
"$wineserver" -k 2>/dev/null || true
exit $status
