#!/usr/bin/env bash
# scripts/wine-run.sh with a stand-in for Wine whose loader fails a given
# number of times: such runs are tried again, up to four in all; a failure of
# the program itself, or one after it printed, is never tried again; output
# and exit codes pass through.   wine_run_test.sh WINE_RUN
set -u
run=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
fake=$work/wine
cat >"$fake" <<'FAKE'
#!/usr/bin/env bash
# fake wine: COUNTER KIND [N]
count=$(($(cat "$1" 2>/dev/null || echo 0) + 1))
echo "$count" >"$1"
case $2 in
  startup) if [ "$count" -le "$3" ]; then
             echo "wine: failed to map the shared user data: c0000018" >&2; exit 1
           fi
           printf 'ran\n'; echo "to stderr" >&2; exit 0 ;;
  kernel32) echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 1 ;;
  program) echo "program failed" >&2; exit 3 ;;
  printed) echo "half"; echo "wine: failed to map the shared user data: c0000018" >&2; exit 1 ;;
esac
FAKE
chmod +x "$fake"
failures=0
check() {  # NAME EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_RUNS STDERR_PATTERN -- KIND [N]
  local name=$1 status=$2 stdout=$3 runs=$4 pattern=$5
  shift 6
  rm -f "$work/count"
  local out err code
  out=$("$run" "$fake" "$work/count" "$@" 2>"$work/err")
  code=$?
  err=$(cat "$work/err")
  if [ "$code" != "$status" ] || [ "$out" != "$stdout" ] || [ "$(cat "$work/count")" != "$runs" ] ||
     ! grep -qE "$pattern" <<<"$err"; then
    echo "FAILED $name: status $code (want $status), stdout '$out' (want '$stdout'), runs $(cat "$work/count") (want $runs), stderr: $err"
    failures=$((failures + 1))
  fi
}
check "started at the third try" 0 ran 3 '^to stderr$' -- startup 2
check "started at once" 0 ran 1 '^to stderr$' -- startup 0
check "never starts" 1 "" 4 'failed to start the program 4 times' -- startup 9
check "kernel32 missing" 1 "" 4 'could not load kernel32' -- kernel32
check "the program fails" 3 "" 1 '^program failed$' -- program
check "output came first" 1 half 1 'shared user data' -- printed
[ "$failures" -eq 0 ] && echo "all wine-run cases passed"
exit "$failures"
