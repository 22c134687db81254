#!/usr/bin/env bash
# zeldump's bash completion as bash-completion runs it: options from --help,
# the values of --format and --mat-version, and .zel files with folders.
# Usage: completion_test.sh COMPLETION_FILE ZELDUMP_FOLDER (files in TEST_TMPDIR)
set -uo pipefail
completion=$1
export PATH=$2:$PATH
work=$TEST_TMPDIR
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
mkdir -p "$work/models/sub.d" && cd "$work" || exit 1
touch models/a.zel models/B.ZEL models/notes.txt

failures=0
# expect "LINE" "EXPECTED WORDS": completes LINE at its end.
expect() {
  local line=$1 expected=$2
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
[ $failures -eq 0 ] || exit 1
echo "completion: 8 cases"
