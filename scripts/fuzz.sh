#!/usr/bin/env bash
# Fuzzes the reader with libFuzzer (Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) over the generated seeds and the kept inputs.
#
#   scripts/fuzz.sh smoke [SECONDS]   bounded run, 120 s unless given, on a
#                                     scratch corpus made anew each time
#   scripts/fuzz.sh long [SECONDS]    the long local run, 4 hours unless
#                                     given, growing build/fuzz/corpus
#
# Both build build/fuzz, replay the kept inputs and the seeds, fuzz with
# min(nproc, 8) forked workers and exit non-zero on any crash, leak, timeout,
# out-of-memory or sanitizer report (the input is left under
# build/fuzz/<mode>/artifacts). They end with the executions and coverage.
# fuzz/corpus itself is only read.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh smoke|long [SECONDS]" >&2
  exit 2
}
mode=${1:-}
case "$mode" in
  smoke) seconds=${2:-120} ;;
  long) seconds=${2:-14400} ;;
  *) usage ;;
esac
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

./scripts/install-deps.sh cmake make g++ clang libclang-rt-14-dev llvm-14 googletest libcli11-dev libeigen3-dev libspectra-dev libjs-three \
  nlohmann-json3-dev

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DZELCLASSIC_FUZZ=ON \
  -DZELCLASSIC_SANITIZE=ON -DZELCLASSIC_BUILD_BENCH=OFF -DZELCLASSIC_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target reader_fuzz reader_fuzz_replay zelFuzzSeeds
ctest --test-dir "$build" -R '^reader_fuzz_replay$' --output-on-failure

run=$PWD/$build/$mode
if [ "$mode" = smoke ]; then
  corpus=$run/corpus
  rm -rf "$corpus"
else
  corpus=$PWD/$build/corpus
fi
rm -rf "$run/artifacts" "$run/tmp"
mkdir -p "$corpus" "$run/artifacts" "$run/tmp"
log=$run/fuzz.log

workers=$(nproc)
[ "$workers" -le 8 ] || workers=8
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

# The target writes each input's file under TMPDIR; fork mode otherwise
# ignores timeouts and running out of memory.
echo "== reader_fuzz: $mode, $seconds s, $workers workers, corpus $corpus"
status=0
TMPDIR=$run/tmp "$build/tests/reader_fuzz" -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 \
  -ignore_ooms=0 -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
  -artifact_prefix="$run/artifacts/" "$corpus" "$build/fuzz/seeds" fuzz/corpus >"$log" 2>&1 || status=$?

# The last progress line of the fork mode: executions, coverage, features,
# corpus size and time so far.
last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
if [ -n "$last" ]; then
  read -r executions cov ft corp time < <(sed -E \
    's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+) .* time: ([0-9]+)s.*/\1 \2 \3 \4 \5/' <<<"$last")
  rate=$((executions / (time > 0 ? time : 1)))
  echo "executions $executions in ${time} s ($rate exec/s), cov $cov, ft $ft, corpus $corp inputs"
else
  echo "no progress line in $log"
fi

reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|property violated' \
  "$log" || true)
artifacts=$(find "$run/artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
  grep -E -A3 'ERROR:|runtime error:|property violated|Test unit written' "$log" | head -n 40 >&2 || true
  echo "reader_fuzz failed: exit $status, $reports reports, $artifacts inputs in $run/artifacts (log $log)" >&2
  exit 1
fi
echo "reader_fuzz: no crash, leak, timeout or report (log $log)"
