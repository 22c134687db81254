#!/usr/bin/env bash
# Builds the library and lists what it exports (the inspector takes this
# place once it is built).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh cmake g++ googletest libbenchmark-dev binutils
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
nm -D --defined-only build/release/bin/libzelClassic.so
