#!/usr/bin/env bash
# Builds everything (library, host library, zeldump, the example files) and
# runs the inspector on the example beam model.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh cmake g++ googletest libbenchmark-dev binutils libcli11-dev libeigen3-dev libspectra-dev libjs-three nlohmann-json3-dev \
  librsvg2-bin python3-numpy libhdf5-dev libmatio-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
cd build/release/examples
../bin/zeldump beam.zel
