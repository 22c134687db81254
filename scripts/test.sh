#!/usr/bin/env bash
# Builds everything and runs every test: GCC with warnings as errors, Clang,
# the AddressSanitizer/UndefinedBehaviorSanitizer build, a two-minute fuzz
# run, the threads test under ThreadSanitizer, then the Windows build under
# Wine. Nothing is written into the user's home: the tests keep theirs in
# their own folders (.ci/run checks that).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

./scripts/install-deps.sh cmake make g++ clang googletest libbenchmark-dev libclang-rt-14-dev \
  libcli11-dev libeigen3-dev libspectra-dev libjs-three nlohmann-json3-dev librsvg2-bin python3-numpy binutils help2man bash-completion \
  python3-dev pybind11-dev python3-pybind11 python3-pytest \
  libhdf5-dev libmatio-dev hdf5-tools python3-h5py python3-scipy octave python3-vtk9 \
  pkg-config python3-venv python3-setuptools python3-build python3-pip python3-wheel \
  chromium chromium-driver python3-selenium python3-dask python3-distributed locales

# ZELCLASSIC_TEST_USER=NAME, when this runs as root (as .ci/run does): the
# Clang suite is built and run by that ordinary user, as most people run the
# tests, with ZELCLASSIC_TEST_USER_HOME as its home (an empty folder of its
# own, made here when not given). Root has installed the packages above;
# the build folder becomes the user's. A source tree the user cannot reach
# (a clone in root's home) is copied for its suite. The tests that need root
# take their other path there.
as_user=()
suite_user=""
suite_tree=$PWD
made_home=""
# What this script made for the user's suite goes when it ends, passed or failed.
remove_made() {
  [ "$suite_tree" = "$PWD" ] || rm -rf "$suite_tree"
  [ -z "$made_home" ] || rm -rf "$made_home"
}
trap remove_made EXIT
if [ -n "${ZELCLASSIC_TEST_USER:-}" ] && [ "$(id -u)" -eq 0 ]; then
  suite_user=$ZELCLASSIC_TEST_USER
  if [ -n "${ZELCLASSIC_TEST_USER_HOME:-}" ]; then
    user_home=$ZELCLASSIC_TEST_USER_HOME
  else
    user_home=$(./scripts/fresh-home.sh make "$suite_user")
    made_home=$user_home
  fi
  as_user=(setpriv --reuid="$suite_user" --regid="$(id -g "$suite_user")" --init-groups --
    env HOME="$user_home" USER="$suite_user" LOGNAME="$suite_user")
  if ! "${as_user[@]}" test -r "$PWD/CMakeLists.txt" -a -x "$PWD/scripts"; then
    suite_tree=$(mktemp -d "${TMPDIR:-/tmp}/zel-tree.XXXXXX")
    chmod 755 "$suite_tree"
    tar -c --exclude=./build --exclude=./.git . | tar -x -C "$suite_tree"
    chown -R "$suite_user:$(id -g "$suite_user")" "$suite_tree"
    echo "The user $suite_user cannot reach $PWD (a folder above it lets no one else in): its suite runs on a copy, $suite_tree"
  fi
fi

# run_suite DIR [--as-user] CMAKE-OPTIONS...
run_suite() {
  local dir=$1; shift
  local run=() tree=$PWD
  if [ "${1:-}" = --as-user ]; then
    shift
    if [ -n "$suite_user" ]; then
      run=("${as_user[@]}")
      tree=$suite_tree
      mkdir -p "$tree/$dir"
      chown -R "$suite_user:$(id -g "$suite_user")" "$tree/$dir"
    fi
  fi
  (cd "$tree" && "${run[@]}" cmake -S . -B "$dir" -DZELCLASSIC_WERROR=ON "$@" >/dev/null &&
    "${run[@]}" cmake --build "$dir" -j"$jobs" &&
    "${run[@]}" ctest --test-dir "$dir" --output-on-failure -j"$jobs")
  sweep_counts "$tree/$dir/Testing/Temporary/LastTest.log"
}

# What the sweeps and the memory bound covered, from the tests' own output.
sweep_counts() {
  [ -f "$1" ] || return 0
  grep -h '^fault sweep:\|^memory bound:' "$1" || true
  awk '/^truncation sweep:/ {
      for (i = 1; i <= NF; ++i) {
        if ($(i + 1) == "prefixes") prefixes += $i
        if ($(i + 1) == "reads:") reads += $i
        if ($(i + 1) == "answered") zero += $i
        if ($(i + 1) == "-1,") failed += $i
        if ($(i + 1) == "-3") absent += $i
      }
      ++parts
    }
    END { if (parts) printf "truncation sweep: %d prefixes in %d parts, %d reads: %d answered 0, %d -1, %d -3\n",
      prefixes, parts, reads, zero, failed, absent }' "$1"
}

echo "== GCC"
run_suite build/gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
echo "== Install, packages and outside projects, on the GCC build"
./scripts/test-install.sh linux build/gcc
echo "== Clang${suite_user:+, as the user $suite_user}"
run_suite build/clang --as-user -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
[ "$suite_tree" = "$PWD" ] || rm -rf "$suite_tree"
suite_tree=$PWD
echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite build/sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DZELCLASSIC_SANITIZE=ON \
  -DZELCLASSIC_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
echo "== Fuzz smoke run over the seeds and the kept inputs"
./scripts/fuzz.sh smoke 120
echo "== ThreadSanitizer: two handles in two threads, zeldump --check --jobs 4"
./scripts/test-threads.sh
if [ -x scripts/test-windows.sh ]; then
  echo "== Windows x64 under Wine"
  ./scripts/test-windows.sh
fi
echo "All tests passed."
