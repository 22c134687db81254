#!/usr/bin/env bash
# Builds the release packages into build/packages: the Debian packages
# libzelclassic, libzelclassic-dev, zeldump, python3-zelclassic (each
# _VERSION-1_amd64.deb) and zelclassic-doc (_VERSION-1_all.deb), which lintian
# then judges, and the Windows x64 zip zelClassic-VERSION-win64.zip
# (cross-built with mingw-w64; Wine runs the example writer for the example
# files). None holds tests or benchmarks.
#
#   scripts/package.sh           both
#   scripts/package.sh --debs    the Debian packages only (no mingw-w64, no Wine)
#   scripts/package.sh --zip     the Windows zip only
#
# JOBS, when set, is the number of build jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/package.sh [--debs | --zip]" >&2
  exit 2
}
debs=true zip=true
case "${1:-}" in
  "") ;;
  --debs) zip=false ;;
  --zip) debs=false ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage
jobs=${JOBS:-$(nproc)}
out=$PWD/build/packages
mkdir -p "$out"

packages=(cmake make g++ libcli11-dev libeigen3-dev libspectra-dev libjs-three nlohmann-json3-dev)
if $debs; then
  packages+=(dpkg-dev file help2man lintian libhdf5-dev libmatio-dev python3-dev python3-numpy pybind11-dev python3-pybind11)
fi
if $zip; then
  packages+=(binutils-mingw-w64-x86-64 mingw-w64 g++-mingw-w64-x86-64-posix wine64)
fi
./scripts/install-deps.sh "${packages[@]}"

options=(-DCMAKE_BUILD_TYPE=Release -DZELCLASSIC_BUILD_TESTS=OFF -DZELCLASSIC_BUILD_BENCH=OFF)
debian_packages() {
  # The Debian package carries the Python package and zeldump's conversions:
  # asked for by name, so that a missing dependency stops the build.
  # Built with Debian's hardening flags, as a Debian package build is.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S . -B build/package-linux "${options[@]}" -DZELCLASSIC_PYTHON=ON \
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
  cmake --build build/package-linux -j"$jobs"
  rm -f "$out"/*.deb
  cpack --config build/package-linux/CPackConfig.cmake -B "$out"
  # No errors or warnings; the overrides in packaging/debian give their reasons.
  lintian --fail-on error,warning "$out"/*.deb
}

windows_zip() {
  cmake -S . -B build/package-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${options[@]}" >/dev/null
  # The example writer runs under Wine, in a prefix made before the build.
  local prefix
  prefix=$(./scripts/wine-prefix.sh build/package-windows)
  eval "$prefix"
  cmake --build build/package-windows -j"$jobs"
  rm -f "$out"/*.zip
  cpack --config build/package-windows/CPackConfig.cmake -B "$out"
}

! $debs || debian_packages
! $zip || windows_zip
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb "$out"/*.zip 2>/dev/null || true
