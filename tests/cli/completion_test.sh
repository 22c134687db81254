#!/usr/bin/env bash
# zeldump's bash completion as bash-completion runs it: options from --help,
# each once, the values of --format and --mat-version, .zel files with
# folders, output files of their kind, and nothing after an option that
# takes a number.
# Usage: completion_test.sh COMPLETION_FILE ZELDUMP_FOLDER (files in TEST_TMPDIR)
set -uo pipefail
completion=$1
export PATH=$2:$PATH
work=$TEST_TMPDIR
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
mkdir -p "$work/models/sub.d" && cd "$work" || exit 1
touch models/a.zel models/B.ZEL models/notes.txt models/old.html models/beam.vtkhdf

failures=0 cases=0
# expect "LINE" "EXPECTED WORDS": completes LINE at its end.
expect() {
  local line=$1 expected=$2
  cases=$((cases + 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zeldump zeldump "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  if [ "$got" != "$expected " ]; then
    echo "'$line': got '$got', expected '$expected '"
    failures=$((failures + 1))
  fi
}
expect "zeldump --for" "--format"
expect "zeldump --che" "--check"
expect "zeldump --format " "csv json mtx npy text"
expect "zeldump --format n" "npy"
expect "zeldump --mat-version " "5 7.3"
expect "zeldump --item 4" "4 40 41 42 43 44 45 46"
expect "zeldump models/" "models/B.ZEL models/a.zel models/sub.d"
expect "zeldump --check models/s" "models/sub.d"
# Each option once, however its help line wraps.
expect "zeldump --mo" "--modes"
expect "zeldump --st" "--stiffness"
duplicates=$(COMP_LINE="zeldump --" COMP_POINT=10 COMP_WORDS=(zeldump --) COMP_CWORD=1 &&
  _zeldump zeldump -- zeldump && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | uniq -d | tr '\n' ' ')
cases=$((cases + 1))
if [ -n "$duplicates" ]; then
  echo "'zeldump --': offered twice: $duplicates"
  failures=$((failures + 1))
fi
# Outputs: a file name of their kind; numbers: nothing.
expect "zeldump --report models/" "models/old.html models/sub.d"
expect "zeldump --convert models/" "models/beam.vtkhdf models/sub.d"
for option in --modes --mass --stiffness --memory-budget --jobs --offset; do
  expect "zeldump $option " ""
  expect "zeldump $option models/" ""
done
[ $failures -eq 0 ] || exit 1
echo "completion: $cases cases"
