#!/usr/bin/env bash
# The empty homes of a newcomer's machine, for .ci/run and scripts/test.sh:
#
#   scripts/fresh-home.sh make [USER]   makes an empty folder (USER's own when
#                                       given) and prints its path
#   scripts/fresh-home.sh check HOME... fails, listing them, when any of the
#                                       homes holds a file or folder
set -euo pipefail
case "${1:-}" in
  make)
    home=$(mktemp -d "${TMPDIR:-/tmp}/zel-home.XXXXXX")
    if [ -n "${2:-}" ]; then
      chown "$2:$(id -gn "$2")" "$home"
    fi
    echo "$home"
    ;;
  check)
    shift
    status=0
    for home in "$@"; do
      left=$(find "$home" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
      if [ -n "$left" ]; then
        echo "fresh-home.sh: the run left files in the home $home, which must stay empty:" >&2
        echo "$left" | sed 's/^/  /' >&2
        status=1
      fi
    done
    exit $status
    ;;
  *)
    echo "usage: scripts/fresh-home.sh make [USER] | check HOME..." >&2
    exit 2
    ;;
esac
