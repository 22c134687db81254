#!/usr/bin/env bash
# Builds the release packages into build/packages: the Debian package
# zelclassic_VERSION_amd64.deb and the Windows x64 zip
# zelClassic-VERSION-win64.zip (cross-built with mingw-w64; Wine runs the
# example writer for the example files). Neither holds tests or benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
out=$PWD/build/packages

./scripts/install-deps.sh cmake make g++ libcli11-dev libeigen3-dev libspectra-dev libjs-three nlohmann-json3-dev dpkg-dev file binutils-mingw-w64-x86-64 \
  mingw-w64 g++-mingw-w64-x86-64-posix wine64 libhdf5-dev libmatio-dev python3-dev python3-numpy pybind11-dev \
  python3-pybind11

options=(-DCMAKE_BUILD_TYPE=Release -DZELCLASSIC_BUILD_TESTS=OFF -DZELCLASSIC_BUILD_BENCH=OFF)
# The Debian package carries the Python package and zeldump's conversions:
# asked for by name, so that a missing dependency stops the build.
cmake -S . -B build/package-linux "${options[@]}" -DZELCLASSIC_PYTHON=ON >/dev/null
cmake --build build/package-linux -j"$jobs"
cpack --config build/package-linux/CPackConfig.cmake -B "$out"

cmake -S . -B build/package-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${options[@]}" >/dev/null
# The example writer runs under Wine, in a prefix made before the build.
prefix=$(./scripts/wine-prefix.sh build/package-windows)
eval "$prefix"
cmake --build build/package-windows -j"$jobs"
cpack --config build/package-windows/CPackConfig.cmake -B "$out"

rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb "$out"/*.zip
