#!/usr/bin/env bash
# Installs the project and its packages the way a user does, and builds and
# runs outside projects against them.
#
#   scripts/test-install.sh linux BUILD     a built top-level tree (test.sh: build/gcc):
#       install into a fresh prefix and compare its files with
#       tests/install/manifest-linux.txt; move the prefix; run zeldump from
#       it; build the installed example project and host.c with pkg-config
#       against it; import the Python package from it; build the host with
#       add_subdirectory; install into /usr/local and import the Python
#       package there without PYTHONPATH, then remove those files again; make
#       the Debian packages, compare their files with
#       tests/install/manifest-debian.txt, run lintian on each, check their
#       control files; install them with apt-get, run zeldump from PATH,
#       build the host against /usr, import the Python package as root,
#       make the packages again with these installed (their Depends and
#       lintian as before), purge the packages and check that nothing of
#       them is left.
#   scripts/test-install.sh windows BUILD   the mingw tree of test-windows.sh,
#       with its Wine prefix in WINEPREFIX: make the zip, compare its files
#       with tests/install/manifest-windows.txt, cross-build the zip's
#       example project as docs/c-api.md says and run its host under Wine.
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
# imported targets is named after the build type, the Python extension after
# the interpreter's ABI and the Python folder after its version, which the
# list leaves open.
normalise() {
  sed -e 's|/zelClassicConfig-[a-z]*\.cmake$|/zelClassicConfig-<build type>.cmake|' \
    -e 's|/_core\.[a-z0-9_-]*\.so$|/_core.<extension suffix>|' -e 's|/python3\.[0-9]*/|/python3.<minor>/|'
}
manifest() {
  (cd "$1" && find . \( -type f -o -type l \) | sed -e 's|^\./||' | normalise | LC_ALL=C sort)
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

# The Debian packages, in the order apt-get is given them.
debian_packages=(libzelclassic libzelclassic-dev zeldump python3-zelclassic zelclassic-doc)

# Removes what an install into /usr/local left (the files cmake listed, and
# the folders it made for them), whatever state a failed test left.
usr_local_cleanup() {
  local listed=$1 folders_before=$2
  [ -f "$listed" ] || return 0
  xargs -d '\n' -r $sudo_cmd rm -f <"$listed"
  find /usr/local -depth -type d | LC_ALL=C sort -r | while read -r folder; do
    grep -qxF "$folder" "$folders_before" || $sudo_cmd rmdir "$folder" 2>/dev/null || true
  done
  rm -f "$listed"
}

linux() {
  # dpkg-shlibdeps and dpkg-gensymbols (dpkg-dev) and file make the packages'
  # control files; lintian judges them.
  ./scripts/install-deps.sh dpkg-dev file pkgconf lintian help2man bash-completion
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
  man -l "$prefix/share/man/man1/zeldump.1.gz" 2>&1 | grep -q 'zeldump \[OPTIONS\]' ||
    fail "the manual page does not show zeldump's usage"

  step "the installed example project against the moved prefix"
  # As docs/c-api.md says: the example finds the tree it came with.
  cmake -S "$examples" -B "$work/find-package" "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/find-package" >/dev/null
  grep -qx "zelClassic_DIR:PATH=$prefix/lib/cmake/zelClassic" "$work/find-package/CMakeCache.txt" ||
    fail "the example project did not take the package beside it"
  check_host find_package "$examples" "$prefix/bin/zeldump" -- "$work/find-package/host"
  # The C API guide shows the host's whole output, standard error included.
  local shown actual
  shown=$(awk '/^What it prints, standard error included:/ { on = 1; next }
    on && /^    / { print substr($0, 5); started = 1; next } on && started { exit }' docs/c-api.md)
  [ -n "$shown" ] || fail "docs/c-api.md shows no output of the host"
  actual=$(cd "$examples" && for arguments in "beam.zel 3" "missing.zel 3"; do
    echo "\$ ./host $arguments"
    # shellcheck disable=SC2086
    "$work/find-package/host" $arguments 2>&1 || true
  done)
  [ "$actual" = "$shown" ] || fail "the host's output differs from docs/c-api.md's:$(diff <(echo "$shown") <(echo "$actual"))"

  step "pkg-config consumer against the moved prefix"
  local flags
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zelClassic)
  local libdir
  libdir=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=libdir zelClassic)
  # shellcheck disable=SC2086
  cc -Wall -Wextra -Werror -o "$work/pkg-config-host" "$examples/host.c" $flags -Wl,-rpath,"$libdir"
  check_host pkg-config "$examples" "$prefix/bin/zeldump" -- "$work/pkg-config-host"

  step "Python package from the moved prefix"
  local site
  site=$(dirname "$(dirname "$(find "$prefix" -path '*/zelclassic/__init__.py')")")
  # -B: no bytecode written into the prefix, whose files are compared with
  # the packages' below (a machine without PYTHONDONTWRITEBYTECODE set).
  check_host "python (prefix)" "$examples" "$prefix/bin/zeldump" -- \
    env PYTHONPATH="$site" /usr/bin/python3 -B tests/install/host.py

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

  step "install into /usr/local, import the Python package there without PYTHONPATH, remove it"
  local configured
  configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
  if [ "$configured" = /usr/local ]; then
    local listed=$work/usr-local-files.txt folders=$work/usr-local-folders.txt
    manifest "$prefix" | sed 's|^|/usr/local/|' | while read -r file; do
      case "$file" in *'<'*) continue ;; esac
      [ ! -e "$file" ] || fail "$file exists already"
    done
    find /usr/local -type d | LC_ALL=C sort >"$folders"
    trap 'usr_local_cleanup "$work/usr-local-files.txt" "$work/usr-local-folders.txt"' EXIT
    $sudo_cmd cmake --install "$build" >/dev/null
    cp "$build/install_manifest.txt" "$listed"
    (cd / && check_host "python (/usr/local)" "$prefix/share/zelClassic/examples" "$prefix/bin/zeldump" -- \
      env -u PYTHONPATH /usr/bin/python3 -I -B "$root/tests/install/host.py")
    usr_local_cleanup "$listed" "$folders"
    trap - EXIT
    [ ! -e /usr/local/lib/libzelClassic.so ] &&
      diff -u "$folders" <(find /usr/local -type d | LC_ALL=C sort) >"$work/usr-local-left.txt" ||
      fail "the /usr/local install is left after removing it: $(cat "$work/usr-local-left.txt")"
  else
    echo "(configured for $configured, not the default prefix: skipped)"
  fi

  step "Debian packages"
  cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null 2>"$work/cpack.log" ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local package deb debs=() contents=$work/deb/contents.txt
  : >"$contents"
  for package in "${debian_packages[@]}"; do
    deb=$(echo "$work/deb/${package}_"*.deb)
    [ -f "$deb" ] || fail "no ${package}_*.deb in $work/deb"
    debs+=("$deb")
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | normalise | sed "s|^|$package |" >>"$contents"
    # The library package's ldconfig is a trigger; the Python package's
    # scripts make and remove its byte code, as dh_python3's do.
    local control
    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
    case "$package" in
      libzelclassic) [ "$control" = "control md5sums symbols triggers " ] || fail "$package: control files $control" ;;
      python3-zelclassic) [ "$control" = "control md5sums postinst prerm " ] || fail "$package: control files $control" ;;
      *) [ "$control" = "control md5sums " ] || fail "$package: control files $control" ;;
    esac
    local changelog
    changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/changelog.Debian.gz" | gzip -dc | head -n 1)
    [[ "$changelog" == "zelclassic ($(dpkg-deb -f "$deb" Version)) "* ]] ||
      fail "$package: changelog.Debian.gz begins '$changelog', not with the package's version"
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
  done
  diff -u tests/install/manifest-debian.txt "$contents" ||
    fail "the packages' files differ from tests/install/manifest-debian.txt (- listed, + packaged)"
  # Every installed file is in a package (an install rule without its
  # component would be left out), at Debian's place for the Python package
  # and the documents; the licence is each package's copyright file.
  local missing
  missing=$(manifest "$prefix" | sed -e 's|^lib/python3\.<minor>/|lib/python3/|' \
    -e 's|^share/doc/zelClassic/README\.md$|share/doc/zelclassic-doc/README.md|' \
    -e 's|^share/doc/zelClassic/docs/|share/doc/zelclassic-doc/docs/|' \
    -e 's|^share/doc/zelClassic/CHANGELOG\.md$|share/doc/zelclassic-doc/changelog.gz|' \
    -e '/^share\/doc\/zelClassic\/LICENSE$/d' -e 's|^|usr/|' |
    grep -vxFf <(cut -d' ' -f2- "$contents") || true)
  [ -z "$missing" ] || fail "installed files in no Debian package (install rules without their component?): $missing"
  dpkg-deb -f "$work/deb/libzelclassic_"*.deb Depends | grep -q 'libc6.*libstdc++6' ||
    fail "the library package does not depend on libc6 and libstdc++6"
  local own
  own="libzelclassic (= $(dpkg-deb -f "${debs[0]}" Version))"
  for package in libzelclassic-dev zeldump python3-zelclassic; do
    dpkg-deb -f "$work/deb/${package}_"*.deb Depends | grep -qF "$own" || fail "$package does not depend on $own"
  done
  dpkg-deb -f "$work/deb/python3-zelclassic_"*.deb Depends | grep -q 'python3 (>= 3\.[0-9]*~).*python3-numpy' ||
    fail "python3-zelclassic does not depend on python3 (>= 3.X~) and python3-numpy"
  # The symbols file names exactly the functions the libraries export.
  mkdir -p "$work/deb/symbols/debian" "$work/deb/symbols/tree"
  : >"$work/deb/symbols/debian/control"
  dpkg-deb -x "${debs[0]}" "$work/deb/symbols/tree"
  local libraries=()
  local library
  for library in "$work"/deb/symbols/tree/usr/lib/lib*.so; do libraries+=("-etree/usr/lib/${library##*/}"); done
  (cd "$work/deb/symbols" && dpkg-gensymbols -plibzelclassic -v"$(dpkg-deb -f "${debs[0]}" Version)" -Ptree \
    -I"$root/packaging/debian/symbols" -O/dev/null -c4 "${libraries[@]}") \
    >"$work/symbols.log" 2>&1 || fail "the symbols file differs from the libraries: $(cat "$work/symbols.log")"
  step "lintian on every package"
  # No errors and no warnings; what is answered by a decision is overridden
  # in packaging/debian, with the reason.
  local lintian_status=0
  lintian --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 || lintian_status=$?
  grep -v '^running with root privileges' "$work/lintian.log" || true
  [ $lintian_status -eq 0 ] || fail "lintian found errors or warnings (above)"

  step "apt-get install the packages, use them from /usr, remove them"
  for package in "${debian_packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      fail "the package $package is installed already"
    fi
  done
  trap '$sudo_cmd apt-get purge -y -qq "${debian_packages[@]}" >/dev/null 2>&1 || true' EXIT
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${debs[@]}" \
    >"$work/apt.log" 2>&1 || fail "apt-get install failed: $(cat "$work/apt.log")"
  [ "$(command -v zeldump)" = /usr/bin/zeldump ] || fail "zeldump on PATH is $(command -v zeldump)"
  [ "$(man -w zeldump)" = /usr/share/man/man1/zeldump.1.gz ] || fail "man finds $(man -w zeldump)"
  local installed=/usr/share/zelClassic/examples
  zeldump "$installed/beam.zel" >/dev/null 2>>"$work/messages.log"
  cmake -S "$installed" -B "$work/deb-find-package" >/dev/null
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
  # An import as root, as a user who tries the module with sudo does, would
  # write byte code beside it that no package owns, had the package's
  # configuration not made it already.
  (cd / && $sudo_cmd env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c 'import zelclassic') ||
    fail "import zelclassic as root failed"
  [ -n "$(find /usr/lib/python3/dist-packages/zelclassic -name '*.pyc')" ] ||
    fail "python3-zelclassic's configuration made no byte code"

  step "make the packages again with these installed, as package.sh then does"
  # Their Depends come from the build tree, not from the installed symbols.
  cpack --config "$build/CPackConfig.cmake" -B "$work/deb-again" >/dev/null 2>"$work/cpack.log" ||
    fail "cpack with the packages installed failed: $(cat "$work/cpack.log")"
  local again
  for deb in "${debs[@]}"; do
    again=$work/deb-again/$(basename "$deb")
    [ "$(dpkg-deb -f "$again" Depends)" = "$(dpkg-deb -f "$deb" Depends)" ] ||
      fail "$(basename "$deb") with the packages installed: Depends '$(dpkg-deb -f "$again" Depends)', not '$(dpkg-deb -f "$deb" Depends)'"
  done
  lintian_status=0
  lintian --fail-on error,warning "$work"/deb-again/*.deb >"$work/lintian-again.log" 2>&1 || lintian_status=$?
  [ $lintian_status -eq 0 ] ||
    fail "lintian with the packages installed: $(grep -v '^running with root privileges' "$work/lintian-again.log")"

  step "purge the packages: nothing of theirs is left"
  local owned=$work/package-files.txt
  dpkg-query -L "${debian_packages[@]}" | grep -v '^$' | LC_ALL=C sort -u >"$owned"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get purge -y -qq -o DPkg::Lock::Timeout=300 "${debian_packages[@]}" \
    >>"$work/apt.log" 2>&1 || fail "apt-get purge failed: $(cat "$work/apt.log")"
  trap - EXIT
  grep -F "not empty so not removed" "$work/apt.log" && fail "dpkg left folders of the packages (above)"
  for package in "${debian_packages[@]}"; do
    ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "the package $package is left after removing it"
  done
  # What is left of the packages' paths are folders other packages own
  # (/usr/lib, /usr/share/doc, ...).
  local path left=()
  while read -r path; do
    if [ -e "$path" ] && ! { [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; }; then left+=("$path"); fi
  done <"$owned"
  [ ${#left[@]} -eq 0 ] || fail "the purge left: ${left[*]}"
  local site_packages=/usr/lib/python3/dist-packages
  [ ! -e "$site_packages/zelclassic" ] || fail "the purge left $site_packages/zelclassic: $(find "$site_packages/zelclassic")"
  if (cd / && /usr/bin/python3 -c 'import zelclassic' 2>/dev/null); then
    fail "import zelclassic still succeeds after the purge"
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

  step "build the zip's example project as docs/c-api.md says, run it under Wine"
  # The toolchain file is all a cross build adds to docs/c-api.md's command.
  cmake -S "$tree/share/zelClassic/examples" -B "$work/consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  [ -f "$work/consumer/zelClassic.dll" ] && [ -f "$work/consumer/zel.dll" ] ||
    fail "the example project did not copy both DLLs beside host.exe"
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
