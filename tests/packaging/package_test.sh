#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs Tidex into a fresh, empty root as a user's machine would get it, and checks that
# everything the desktop and the shell need is there and works from there:
#
#   package_test.sh install BUILD_DIR   the build's install rules, with DESTDIR
#   package_test.sh deb BUILD_DIR       the two Debian packages `cpack -G DEB` makes, tidex-clean
#                                       alone first, then tidex beside it, installed and removed by dpkg
#   package_test.sh lintian BUILD_DIR   the same two packages as lintian judges them: no error and
#                                       no warning
#
# Exits 77 (skipped) when a tool the mode needs is missing.
set -euo pipefail
mode=$1
build=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
usr=$root/usr
id=io.github.tidex.Tidex
version=1.1.0
contact="The Tidex developers <tidex@users.noreply.github.io>"
sizes=(16 22 24 32 48 64 128 256)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 77; }
  done
}

# What each package installs below /usr.
cli_files=(
  bin/tidex-clean
  share/man/man1/tidex-clean.1.gz
  share/bash-completion/completions/tidex-clean
  share/doc/tidex-clean/copyright
  share/doc/tidex-clean/changelog.gz
)
window_files=(
  bin/tidex
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/tidex.1.gz
  share/doc/tidex/copyright
  share/doc/tidex/changelog.gz
)
for size in "${sizes[@]}"; do window_files+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done

# The files under /usr are exactly these.
expect_installed() {
  local file unexpected
  for file in "$@"; do
    [ -f "$usr/$file" ] || fail "$file is not installed"
  done
  unexpected=$(cd "$usr" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "$@" | sort))
  [ -z "$unexpected" ] || fail "installed beyond what was expected: $unexpected"
}

make_debs() {
  need cpack dpkg-deb dpkg-shlibdeps
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
  cli_deb=$work/out/tidex-clean_${version}_amd64.deb
  window_deb=$work/out/tidex_${version}_amd64.deb
  local made
  made=$(cd "$work/out" && ls -- *.deb | tr '\n' ' ')
  [ "$made" = "$(basename "$cli_deb") $(basename "$window_deb") " ] || fail "cpack made other packages: $made"
}

dpkg_in_root() {
  dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }
}

# Each package as dpkg-deb reads it: its name, version, maintainer and summary, only files under /usr.
check_deb() {
  local deb=$1 package=$2 summary=$3 outside
  [ "$(dpkg-deb -f "$deb" Description | head -1)" = "$summary" ] ||
    fail "$package's summary is $(dpkg-deb -f "$deb" Description | head -1)"
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not named $package"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package's version is $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] || fail "$package's maintainer is $(dpkg-deb -f "$deb" Maintainer)"
  outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
  [ -z "$outside" ] || fail "$package installs outside /usr: $outside"
}

license_line="License MIT: <https://opensource.org/licenses/MIT>"

# The command line as installed: it runs, its page reads without warnings, its completion is bash.
check_cli_tree() {
  [ "$("$usr/bin/tidex-clean" --version)" = "tidex-clean 1.1"$'\n'"$license_line" ] || fail "tidex-clean --version"
  check_man_page tidex-clean
  bash -n "$usr/share/bash-completion/completions/tidex-clean" || fail "the completion is no bash"
  check_docs tidex-clean
}

check_man_page() {
  local page=$1 warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q "^\.SH SYNOPSIS" || fail "$page.1 has no synopsis"
}

# The licence in the copyright file Debian reads, and the changelog of this version.
check_docs() {
  local doc=$usr/share/doc/$1
  grep -qx "License: Expat" "$doc/copyright" || fail "$1's copyright names no licence"
  zcat "$doc/changelog.gz" | head -1 | grep -q "^tidex ($version) " || fail "$1's changelog is not of $version"
}

# The window as installed: the icons, the entry and the metainfo as the desktop looks them up.
check_window_tree() {
  local size png width height svg=$usr/share/icons/hicolor/scalable/apps/$id.svg
  # Each icon is as large as the folder it lies in says.
  for size in "${sizes[@]}"; do
    png=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}x$size icon is ${width}x$height"
  done
  grep -q '<svg' "$svg" || fail "the scalable icon is no SVG"
  # Text would need the font it names; where that is missing the name renders garbled.
  ! grep -q '<text\|font-family' "$svg" || fail "the scalable icon writes text with a font"
  if command -v python3 >/dev/null; then
    python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' "$svg" || fail "the scalable icon is no XML"
  fi

  # The window answers without a display.
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$usr/bin/tidex" --version)" = "tidex 1.1"$'\n'"$license_line" ] ||
    fail "tidex --version"
  check_man_page tidex
  check_docs tidex

  local entry=$usr/share/applications/$id.desktop metainfo=$usr/share/metainfo/$id.metainfo.xml
  grep -qx "Icon=$id" "$entry" || fail "the entry names another icon"
  # "Open with Tidex" for DXF drawings, the file handed over as one argument.
  grep -qx "Exec=tidex %f" "$entry" || fail "the entry does not pass the file"
  grep -qx "MimeType=image/vnd.dxf;application/dxf;image/x-dxf;" "$entry" || fail "the entry does not declare the DXF types"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo launches another entry"
  grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "the metainfo names no licence"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
      { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
  fi
}

case $mode in
  install)
    DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
    expect_installed "${cli_files[@]}" "${window_files[@]}"
    check_cli_tree
    check_window_tree
    echo "installed and checked: $((${#cli_files[@]} + ${#window_files[@]})) files (install)"
    ;;
  deb)
    make_debs
    check_deb "$cli_deb" tidex-clean "clean DXF drawings down to their 3DFACE entities (command line)"
    check_deb "$window_deb" tidex "clean DXF drawings down to their 3DFACE entities (window)"
    # The command line needs the C and C++ libraries and nothing else: no Qt, OpenGL or X on a
    # server that only runs batches.
    # (A build with the sanitizers links their runtimes as well.)
    allowed='libc6\|libgcc-s1\|libstdc++6'
    if grep -qx 'TIDEX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then allowed+='\|libasan[0-9]*\|libubsan[0-9]*'; fi
    depends=$(dpkg-deb -f "$cli_deb" Depends)
    others=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/ //g' | grep -vx "$allowed" || true)
    [ -z "$others" ] || fail "tidex-clean depends on more than the C and C++ libraries: $depends"
    # The window needs Qt's widgets (dpkg-shlibdeps must have found them) and the command line of
    # its own version.
    depends=$(dpkg-deb -f "$window_deb" Depends)
    grep -q 'libqt6widgets6' <<<"$depends" || fail "tidex does not depend on Qt's widgets: $depends"
    grep -q "tidex-clean (= $version)" <<<"$depends" || fail "tidex does not depend on its tidex-clean: $depends"

    # Installed by dpkg into an empty system of its own, as into a fresh container; that system
    # has none of the libraries the packages depend on. The command line first, alone.
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    dpkg_in_root -i "$cli_deb"
    expect_installed "${cli_files[@]}"
    check_cli_tree
    dpkg_in_root -i "$window_deb"
    for package in tidex-clean tidex; do
      [ "$(dpkg --root="$root" -s $package | grep '^Status:')" = "Status: install ok installed" ] ||
        fail "dpkg does not list $package as installed"
    done
    expect_installed "${cli_files[@]}" "${window_files[@]}"
    check_window_tree
    # Removing the window leaves the command line whole; removing that leaves nothing.
    dpkg_in_root -r tidex
    expect_installed "${cli_files[@]}"
    dpkg_in_root -r tidex-clean
    [ ! -e "$usr" ] || fail "removing the packages left files: $(find "$usr" -type f)"
    echo "installed, checked and removed: tidex-clean and tidex (deb)"
    ;;
  lintian)
    need lintian
    make_debs
    # Errors and warnings fail; info and pedantic tags are only shown.
    for deb in "$cli_deb" "$window_deb"; do
      lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings in $(basename "$deb")"; }
      echo "lintian $(basename "$deb"):"
      cat "$work/lintian.log"
    done
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
