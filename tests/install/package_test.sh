#!/bin/sh
# The Debian package of the build folder, as cpack makes it: its control fields
# (the dependencies worked out by dpkg-shlibdeps), its files under the build's
# prefix, the binary stripped; then installed into a throw-away root with dpkg,
# the installed program run from another directory in a terminal (by the
# installed-run test program), and removed, which must leave nothing behind.
# Ends with 77 when the package tools are missing.
#   package_test.sh BUILD_FOLDER WORK_FOLDER INSTALLED_RUN_TEST
set -eu
if [ $# -ne 3 ]; then
  echo "usage: package_test.sh BUILD_FOLDER WORK_FOLDER INSTALLED_RUN_TEST" >&2
  exit 2
fi
build=$1 work=$2 run_test=$3
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps fakeroot file readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: the package is not tested"
    exit 77
  fi
done
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
prefix=$(cache CMAKE_INSTALL_PREFIX)

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/*.deb)
[ "$(basename "$deb")" = "traffic-signal_${version}_$(dpkg --print-architecture).deb" ] \
  || fail "the package is named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = traffic-signal ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = x11 ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Worked out from the libraries the program links, versions and all.
for library in "libc6 (>=" "libstdc++6 (>="; do
  field Depends | grep -qF "$library" || fail "Depends lacks $library: $(field Depends)"
done
# SDL2 is loaded only when the X11 host is tried: the program does not start with
# it, and the package names it itself.
program=$build/traffic-signal
if readelf -d "$program" | grep -F NEEDED | grep -q libSDL2; then
  fail "the program links libSDL2 at load time"
fi
if grep -qF libSDL2-2.0.so.0 "$program"; then
  field Depends | grep -qE '(^|, )libsdl2-2\.0-0( |,|$)' || fail "Depends lacks libsdl2-2.0-0: $(field Depends)"
fi

listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
expected=$(for file in bin/traffic-signal share/applications/traffic-signal.desktop \
    share/doc/traffic-signal/changelog.gz share/doc/traffic-signal/copyright \
    share/man/man6/traffic-signal.6.gz share/traffic-signal/EGAVGA.BGI; do
    echo ".$prefix/$file"
  done
  for size in 16 24 32 48 64 128 256; do
    echo ".$prefix/share/icons/hicolor/${size}x$size/apps/traffic-signal.png"
  done | LC_ALL=C sort)
[ "$listed" = "$(echo "$expected" | LC_ALL=C sort)" ] || fail "the package holds: $listed"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' \
  || fail "files not owned by root"
dpkg-deb -x "$deb" "$work/unpacked"
if readelf -S "$work/unpacked$prefix/bin/traffic-signal" | grep -q '\.symtab'; then
  fail "the binary is not stripped"
fi

# A root of its own for dpkg: an empty database, nothing else.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="fakeroot"
dpkg_root() { $as_root dpkg --root="$root" --log=/dev/null --force-not-root --force-depends "$@"; }
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg_root -s traffic-signal 2>/dev/null | grep -q '^Status: install ok installed' \
  || fail "the package is not installed in the root"

INSTALLED_ROOT=$root "$run_test" --gtest_filter='*InATerminal*' \
  >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed program did not run"; }

dpkg_root --purge traffic-signal >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "left behind after removal: $left"
left=$(cd "$root/var/lib/dpkg/info" && ls | grep '^traffic-signal' || true)
[ -z "$left" ] || fail "dpkg still has: $left"
exit $failed
