#!/usr/bin/env bash
# The emulator the Windows tests run under: wine-run.sh WINE PROGRAM ARGS...
#
# On a busy machine Wine's own loader now and then fails before the program
# starts (it cannot map its shared user data, or load kernel32.dll). Such a
# run, and only such a run, is tried again, up to four times in all: one
# that returned nonzero, printed nothing on standard output, and whose
# standard error holds one of the loader's start-up messages. A failure of
# the program itself is passed on at once. What the program printed and its
# exit code are passed on as they are; a start-up failure that persists is
# reported under the last attempt's output. ZEL_WINE_RETRY_LOG, when set,
# names a file that gets one line per retry.
set -u
wine=$1
shift
attempts=4
startup='(failed to map the shared user data|could not load kernel32\.dll|could not load ntdll\.so|^wine: failed to start)'
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 0 ] && [ ! -s "$out" ] && grep -qE "$startup" "$err"; then
    if [ "$attempt" -lt "$attempts" ]; then
      [ -z "${ZEL_WINE_RETRY_LOG:-}" ] ||
        echo "$(date -u +%FT%TZ) attempt $attempt of $*: $(grep -m1 -E "$startup" "$err")" >>"$ZEL_WINE_RETRY_LOG"
      attempt=$((attempt + 1))
      sleep "${ZEL_WINE_RETRY_PAUSE:-$attempt}"
      continue
    fi
    cat "$err" >&2
    echo "wine-run.sh: Wine failed to start the program $attempts times; the program never ran" >&2
    exit "$status"
  fi
  cat "$out"
  cat "$err" >&2
  exit "$status"
done
