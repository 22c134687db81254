#!/usr/bin/env bash
# scripts/fresh-home.sh, which .ci/run's newcomer run relies on: an empty
# home passes; one holding what a tool would leave there (a dotfile, a cache
# folder) fails, and the message names it.
#   fresh_home_test.sh SCRIPT WORK
set -euo pipefail
script=$1
work=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
clean=$(TMPDIR=$work "$script" make)
[ -d "$clean" ] && [ -z "$(ls -A "$clean")" ] || fail "make did not give an empty folder: $clean"
"$script" check "$clean" || fail "an empty home was refused"
for left in .octave_hist .cache/dconf/user ".config/chromium/Crash Reports/settings.dat"; do
  home=$(TMPDIR=$work "$script" make)
  mkdir -p "$home/$(dirname "$left")"
  : >"$home/$left"
  status=0
  message=$("$script" check "$clean" "$home" 2>&1) || status=$?
  [ $status -eq 1 ] || fail "a home holding $left passed the check (exit $status)"
  grep -qF "  $left" <<<"$message" || fail "the message does not name $left: $message"
  grep -qF "$home" <<<"$message" || fail "the message does not name the home $home: $message"
done
echo "fresh-home.sh: an empty home passes; a dotfile, a cache and a crash report each fail"
