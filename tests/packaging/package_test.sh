#!/usr/bin/env bash
# Installs Tidex into a fresh, empty root as a user's machine would get it, and checks that
# everything the desktop and the shell need is there and works from there:
#
#   package_test.sh install BUILD_DIR   the build's install rules, with DESTDIR
#   package_test.sh deb BUILD_DIR       the Debian package `cpack -G DEB` makes, installed and
#                                       removed by dpkg
#
# Exits 77 (skipped) when a tool the mode needs is missing.
set -euo pipefail
mode=$1
build=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
id=io.github.tidex.Tidex

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $mode in
  install)
    DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
    ;;
  deb)
    for tool in cpack dpkg-deb dpkg-shlibdeps; do
      command -v $tool >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 77; }
    done
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
      { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    debs=("$work"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = tidex ] || fail "the package is not named tidex"
    [ "$(dpkg-deb -f "$deb" Version)" = 1.1.0 ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
    # The window needs Qt's widgets: dpkg-shlibdeps must have found them.
    dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' ||
      fail "the package does not depend on Qt's widgets: $(dpkg-deb -f "$deb" Depends)"
    outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
    [ -z "$outside" ] || fail "the package installs outside /usr: $outside"
    # Installed by dpkg into an empty system of its own, as into a fresh container; that
    # system has none of the libraries the package depends on.
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 ||
      { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
    [ "$(dpkg --root="$root" -s tidex | grep '^Status:')" = "Status: install ok installed" ] ||
      fail "dpkg does not list tidex as installed"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac

usr=$root/usr
expected=(
  bin/tidex
  bin/tidex-clean
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/tidex.1.gz
  share/man/man1/tidex-clean.1.gz
  share/bash-completion/completions/tidex-clean
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
for file in "${expected[@]}"; do
  [ -f "$usr/$file" ] || fail "$file is not installed"
done
unexpected=$(cd "$usr" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "installed beyond what was expected: $unexpected"

# Each icon is as large as the folder it lies in says.
for size in "${sizes[@]}"; do
  png=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}x$size icon is ${width}x$height"
done
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

# The programs run from where they were installed; the window answers without a display.
[ "$("$usr/bin/tidex-clean" --version)" = "tidex-clean 1.1" ] || fail "tidex-clean --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$usr/bin/tidex" --version)" = "tidex 1.1" ] ||
  fail "tidex --version"

for page in tidex tidex-clean; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q "^\.SH SYNOPSIS" || fail "$page.1 has no synopsis"
done
bash -n "$usr/share/bash-completion/completions/tidex-clean" || fail "the completion is no bash"

# The entry and the metainfo as installed, named as the desktop looks them up.
grep -qx "Icon=$id" "$usr/share/applications/$id.desktop" || fail "the entry names another icon"
# "Open with Tidex" for DXF drawings, the file handed over as one argument.
grep -qx "Exec=tidex %f" "$usr/share/applications/$id.desktop" || fail "the entry does not pass the file"
grep -qx "MimeType=image/vnd.dxf;application/dxf;image/x-dxf;" "$usr/share/applications/$id.desktop" ||
  fail "the entry does not declare the DXF types"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo launches another entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
fi
if [ "$mode" = deb ]; then
  dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root -r tidex >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
  [ ! -e "$usr" ] || fail "removing the package left files: $(find "$usr" -type f)"
fi
echo "installed and checked: ${#expected[@]} files ($mode)"
