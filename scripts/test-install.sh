#!/usr/bin/env bash
# Installs the project and its packages the way a user does, and builds and
# runs outside projects against them.
#
#   scripts/test-install.sh linux BUILD     a built top-level tree (test.sh: build/gcc):
#       install into a fresh prefix and compare its files with
#       tests/install/manifest-linux.txt; move the prefix; run zeldump from
#       it; build the example host with find_package and with pkg-config
#       against it; build it with add_subdirectory; make the .deb, install it
#       with apt-get, run zeldump from PATH, build the host against
#       /usr, remove (purge) the package.
#   scripts/test-install.sh windows BUILD   the mingw tree of test-windows.sh,
#       with its Wine prefix in WINEPREFIX: make the zip, compare its files
#       with tests/install/manifest-windows.txt, cross-build the example host
#       against the unpacked zip and run it under Wine.
#
# Every host run reads matrix items of the example files and must print what
# the installed zeldump reads from them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: scripts/test-install.sh linux|windows BUILD" >&2
  exit 2
}
[ $# -eq 2 ] || usage
mode=$1
build=$(cd "$2" && pwd)
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
work=$build/install-test
rm -rf "$work"
mkdir -p "$work"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

fail() {
  echo "test-install: $*" >&2
  exit 1
}

started=$SECONDS
step() {
  echo "== install test ($mode): $* (at $((SECONDS - started)) s)"
}

# The files of an installed tree, one relative path a line. The file of
# imported targets is named after the build type, and the Python extension
# after the interpreter's ABI, which the list leaves open.
manifest() {
  (cd "$1" && find . \( -type f -o -type l \) | sed -e 's|^\./||' \
    -e 's|/zelClassicConfig-[a-z]*\.cmake$|/zelClassicConfig-<build type>.cmake|' \
    -e 's|/_core\.[a-z0-9_-]*\.so$|/_core.<extension suffix>|' | LC_ALL=C sort)
}
compare_manifest() {
  local tree=$1 list=$2
  diff -u "$list" <(manifest "$tree") || fail "the files of $tree differ from $list (- listed, + installed)"
}

# What the example host must print for ITEM of FILE: the dimensions and the
# row-major sum of the matrix that zeldump writes as CSV.
expected_host_output() {
  local file=$1 item=$2
  shift 2
  "$@" --item "$item" --format csv "$file" 2>>"$work/messages.log" | tr -d '\r' | awk -F, -v item="$item" '
    !/^#/ { ++rows; columns = NF; for (i = 1; i <= NF; ++i) sum += $i }
    END { printf "item %s: %d x %d, sum %.17g\n", item, rows, columns, sum }'
}

# check_host NAME EXAMPLES_DIR ZELDUMP_COMMAND -- HOST_COMMAND: the host on
# beam.zel item 3 (reduced to the independent nodes) and plate.zel item 2.
check_host() {
  local name=$1 examples=$2
  shift 2
  local zeldump=()
  while [ "$1" != -- ]; do
    zeldump+=("$1")
    shift
  done
  shift
  local file item expected actual
  for case in beam.zel:3 plate.zel:2; do
    file=$examples/${case%:*}
    item=${case#*:}
    expected=$(expected_host_output "$file" "$item" "${zeldump[@]}")
    actual=$("$@" "$file" "$item" 2>>"$work/messages.log" | tr -d '\r') ||
      fail "$name: the host failed on $file item $item (messages in $work/messages.log)"
    [ "$actual" = "$expected" ] || fail "$name: the host printed '$actual', zeldump reads '$expected'"
    echo "$name: ${case%:*} $actual"
  done
}

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

linux() {
  # dpkg-shlibdeps (dpkg-dev) and file make the package's Depends.
  ./scripts/install-deps.sh dpkg-dev file pkgconf
  step "install into a fresh prefix"
  local first=$work/first/prefix
  cmake --install "$build" --prefix "$first" >/dev/null
  compare_manifest "$first" tests/install/manifest-linux.txt
  # Hosts provide their own host library under the name the reader records.
  readelf -d "$first/lib/libzelClassic.so" | grep -q 'NEEDED.*\[libzel\.so\]' ||
    fail "libzelClassic.so does not name libzel.so"

  step "move the prefix, run zeldump from it"
  local prefix=$work/moved/elsewhere
  mkdir -p "$work/moved"
  mv "$first" "$prefix"
  rm -rf "$work/first"
  local examples=$prefix/share/zelClassic/examples
  [ "$("$prefix/bin/zeldump" --version)" = "zeldump $version" ] || fail "zeldump --version is not $version"
  "$prefix/bin/zeldump" --check "$examples/beam.zel" "$examples/plate.zel" >/dev/null 2>>"$work/messages.log"

  step "find_package consumer against the moved prefix"
  cmake -S tests/install/consumer -B "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix" \
    -DHOST_SOURCE="$examples/host.c" "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/find-package" >/dev/null
  check_host find_package "$examples" "$prefix/bin/zeldump" -- "$work/find-package/host"

  step "pkg-config consumer against the moved prefix"
  local flags
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zelClassic)
  local libdir
  libdir=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=libdir zelClassic)
  # shellcheck disable=SC2086
  cc -Wall -Wextra -Werror -o "$work/pkg-config-host" "$examples/host.c" $flags -Wl,-rpath,"$libdir"
  check_host pkg-config "$examples" "$prefix/bin/zeldump" -- "$work/pkg-config-host"

  step "Python package from the moved prefix"
  check_host "python (prefix)" "$examples" "$prefix/bin/zeldump" -- \
    env PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 tests/install/host.py

  step "add_subdirectory consumer"
  cmake -S tests/install/embed -B "$work/embed" -DZELCLASSIC_SOURCE_DIR="$root" >/dev/null
  cmake --build "$work/embed" -j"$jobs" >/dev/null
  check_host add_subdirectory "$examples" "$prefix/bin/zeldump" -- "$work/embed/host"
  # Embedded, the project builds its two libraries only and installs nothing.
  local extra
  extra=$(find "$work/embed" -type f \( -name 'zeldump' -o -name 'zelwrite' -o -name '*_test' -o -name '*_bench' \
    -o -name 'libgtest*' \) | head -n 3)
  [ -z "$extra" ] || fail "the embedded build made more than the libraries: $extra"
  cmake --install "$work/embed" --prefix "$work/embed-prefix" >/dev/null
  [ ! -e "$work/embed-prefix" ] || fail "the embedded build installed files: $(manifest "$work/embed-prefix" | head -n 3)"

  step "Debian package"
  cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null 2>"$work/cpack.log" ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local deb
  deb=$(echo "$work"/deb/zelclassic_*.deb)
  [ -f "$deb" ] || fail "no zelclassic_*.deb in $work/deb"
  mkdir -p "$work/deb/tree"
  dpkg-deb -x "$deb" "$work/deb/tree"
  [ "$(ls "$work/deb/tree")" = usr ] || fail "the package installs outside /usr: $(ls "$work/deb/tree")"
  compare_manifest "$work/deb/tree/usr" tests/install/manifest-linux.txt
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ "$depends" == *libc6* && "$depends" == *libstdc++6* && "$depends" == *python3-numpy* ]] ||
    fail "Depends of the package: '$depends'"
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"

  step "apt-get install the package, use it from /usr, remove it"
  if dpkg-query -W -f='${Status}' zelclassic 2>/dev/null | grep -q "install ok installed"; then
    fail "a zelclassic package is installed already"
  fi
  trap '$sudo_cmd apt-get purge -y -qq zelclassic >/dev/null 2>&1 || true' EXIT
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" \
    >"$work/apt.log" 2>&1 || fail "apt-get install failed: $(cat "$work/apt.log")"
  [ "$(command -v zeldump)" = /usr/bin/zeldump ] || fail "zeldump on PATH is $(command -v zeldump)"
  local installed=/usr/share/zelClassic/examples
  zeldump "$installed/beam.zel" >/dev/null 2>>"$work/messages.log"
  cmake -S tests/install/consumer -B "$work/deb-find-package" -DHOST_SOURCE="$installed/host.c" >/dev/null
  cmake --build "$work/deb-find-package" >/dev/null
  grep -qx 'zelClassic_DIR:PATH=/usr/lib/cmake/zelClassic' "$work/deb-find-package/CMakeCache.txt" ||
    fail "find_package did not take the package's /usr/lib/cmake/zelClassic"
  check_host "find_package (package)" "$installed" zeldump -- "$work/deb-find-package/host"
  [ "$(realpath "$(pkg-config --variable=libdir zelClassic)")" = /usr/lib ] ||
    fail "pkg-config did not take the package's zelClassic.pc"
  # shellcheck disable=SC2046
  cc -Wall -Wextra -Werror -o "$work/deb-pkg-config-host" "$installed/host.c" $(pkg-config --cflags --libs zelClassic)
  check_host "pkg-config (package)" "$installed" zeldump -- "$work/deb-pkg-config-host"
  check_host "python (package)" "$installed" zeldump -- /usr/bin/python3 tests/install/host.py
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get purge -y -qq -o DPkg::Lock::Timeout=300 zelclassic \
    >>"$work/apt.log" 2>&1 || fail "apt-get purge failed: $(cat "$work/apt.log")"
  trap - EXIT
  if dpkg-query -W zelclassic >/dev/null 2>&1 || [ -e /usr/bin/zeldump ] || [ -e /usr/lib/libzelClassic.so ]; then
    fail "the package or its files are left after removing it"
  fi
}

windows() {
  [ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
  local wine
  wine=$(sed -n 's/^ZEL_WINE:FILEPATH=//p' "$build/CMakeCache.txt")
  [ -x "$wine" ] || fail "Wine not found"

  step "Windows zip"
  cpack --config "$build/CPackConfig.cmake" -B "$work/zip" >/dev/null 2>"$work/cpack.log" ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local zip=$work/zip/zelClassic-$version-win64.zip
  [ -f "$zip" ] || fail "no $zip"
  unzip -q "$zip" -d "$work/unpacked"
  local tree=$work/unpacked/zelClassic-$version-win64
  compare_manifest "$tree" tests/install/manifest-windows.txt
  # No mingw runtime DLL goes with the zip, and none is imported.
  local binary
  for binary in "$tree"/bin/*; do
    if x86_64-w64-mingw32-objdump -p "$binary" | grep -iE 'DLL Name: (libgcc|libstdc|libwinpthread)'; then
      fail "$(basename "$binary") imports a mingw runtime DLL"
    fi
  done
  echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"

  step "cross-build the host against the unpacked zip, run it under Wine"
  cmake -S tests/install/consumer -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DzelClassic_DIR="$tree/lib/cmake/zelClassic" -DHOST_SOURCE="$tree/share/zelClassic/examples/host.c" \
    "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  [ -f "$work/consumer/zelClassic.dll" ] && [ -f "$work/consumer/zel.dll" ] ||
    fail "the imported targets did not name both DLLs"
  # Windows paths: zeldump.exe takes a leading slash for an option.
  check_host "find_package (Windows)" "Z:$tree/share/zelClassic/examples" "$wine" "$tree/bin/zeldump.exe" -- \
    "$wine" "$work/consumer/host.exe"
}

case "$mode" in
  linux) linux ;;
  windows) windows ;;
  *) usage ;;
esac
echo "== install test ($mode) passed in $((SECONDS - started)) s"
