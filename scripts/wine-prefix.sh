#!/usr/bin/env bash
# Makes a fresh Wine prefix for a configured mingw build folder, before
# anything of that build runs under Wine: programs started at once in a
# prefix that does not exist yet each try to create it, and fail.
#
#   eval "$(scripts/wine-prefix.sh BUILD)"   sets WINE, WINESERVER, WINEPREFIX,
#                                            WINEDEBUG and WINEDLLOVERRIDES
set -euo pipefail
dir=$(cd "$1" && pwd)
wine=$(sed -n 's/^ZEL_WINE:FILEPATH=//p' "$dir/CMakeCache.txt")
if [ ! -x "$wine" ]; then
  echo "Wine not found" >&2
  exit 1
fi
# Debian's wine64 package alone keeps its wineserver beside the loader.
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver64")
# A fresh prefix, so no state of an earlier run counts, in the build folder,
# not in the user's home. No Mono or Gecko: nothing here needs them, and
# their installers would ask. No menu builder: it writes menu entries and
# file associations into the user's home (~/.local/share, ~/.config).
export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
printf 'export WINE=%q WINESERVER=%q WINEPREFIX=%q WINEDEBUG=%q WINEDLLOVERRIDES=%q\n' \
  "$wine" "$wineserver" "$WINEPREFIX" "$WINEDEBUG" "$WINEDLLOVERRIDES"
