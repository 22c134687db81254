#!/usr/bin/env bash
# Builds the release packages into build/packages: the Debian package
# zelclassic_VERSION_amd64.deb and the Windows x64 zip
# zelClassic-VERSION-win64.zip (cross-built with mingw-w64; Wine runs the
# example writer for the example files). Neither holds tests or benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
out=$PWD/build/packages

./scripts/install-deps.sh cmake make g++ libcli11-dev nlohmann-json3-dev dpkg-dev file binutils-mingw-w64-x86-64 \
  mingw-w64 g++-mingw-w64-x86-64-posix wine64

options=(-DCMAKE_BUILD_TYPE=Release -DZELCLASSIC_BUILD_TESTS=OFF -DZELCLASSIC_BUILD_BENCH=OFF)
cmake -S . -B build/package-linux "${options[@]}" >/dev/null
cmake --build build/package-linux -j"$jobs"
cpack --config build/package-linux/CPackConfig.cmake -B "$out"

# No Mono or Gecko installers in the Wine prefix the example writer runs in.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake -S . -B build/package-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${options[@]}" >/dev/null
cmake --build build/package-windows -j"$jobs"
cpack --config build/package-windows/CPackConfig.cmake -B "$out"

rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb "$out"/*.zip
