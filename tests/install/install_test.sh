#!/bin/sh
# The install as a user or a package build makes it: `cmake --install` of the
# build folder under DESTDIR, to the build's own prefix and to another one; each
# must hold exactly the files listed, the icons at their sizes. Then the menu
# entry is checked by desktop-file-validate and the manual by groff with every
# warning. Leaves the install of the build's own prefix in DESTDIR for the runs
# of the installed program.
#   install_test.sh BUILD_FOLDER DESTDIR PREFIX
set -eu
if [ $# -ne 3 ]; then
  echo "usage: install_test.sh BUILD_FOLDER DESTDIR PREFIX" >&2
  exit 2
fi
build=$1 destdir=$2 prefix=$3
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

sizes="16 24 32 48 64 128 256"
expected() {
  echo bin/traffic-signal
  echo share/applications/traffic-signal.desktop
  echo share/doc/traffic-signal/changelog.gz
  echo share/doc/traffic-signal/copyright
  for size in $sizes; do echo "share/icons/hicolor/${size}x$size/apps/traffic-signal.png"; done
  echo share/man/man6/traffic-signal.6.gz
  echo share/traffic-signal/EGAVGA.BGI
}

# A PNG's width and height, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $3 * 256 + $4, $7 * 256 + $8 }'
}

for where in "$prefix" /opt/traffic-signal-elsewhere; do
  rm -rf "$destdir"
  DESTDIR=$destdir cmake --install "$build" --prefix "$where" >/dev/null
  installed=$(cd "$destdir$where" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$installed" != "$(expected | LC_ALL=C sort)" ]; then
    fail "under $where the install holds:"
    echo "$installed" >&2
  fi
  # Nothing outside the prefix.
  outside=$(cd "$destdir" && find . -type f | grep -v "^\.$where/" || true)
  [ -z "$outside" ] || fail "files outside $where: $outside"
  [ -x "$destdir$where/bin/traffic-signal" ] || fail "the program is not executable"
  for size in $sizes; do
    icon=$destdir$where/share/icons/hicolor/${size}x$size/apps/traffic-signal.png
    [ -f "$icon" ] || continue
    got=$(png_size "$icon")
    [ "$got" = "${size}x$size" ] || fail "the ${size}x$size icon is $got"
  done
done

# The install of the build's own prefix stays, for the runs from elsewhere.
rm -rf "$destdir"
DESTDIR=$destdir cmake --install "$build" >/dev/null
[ -x "$destdir$prefix/bin/traffic-signal" ] || fail "the program is not in $destdir$prefix/bin"

if command -v desktop-file-validate >/dev/null 2>&1; then
  out=$(desktop-file-validate "$destdir$prefix/share/applications/traffic-signal.desktop" 2>&1) \
    || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "desktop-file-validate is not installed (desktop-file-utils): the menu entry is not checked"
fi

if command -v groff >/dev/null 2>&1; then
  manual=$destdir$prefix/share/man/man6/traffic-signal.6.gz
  out=$(gzip -dc "$manual" | groff -ww -z -man 2>&1) || fail "groff: $out"
  [ -z "$out" ] || fail "groff warns: $out"
  # The version and the data directory as the build fills them in.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  gzip -dc "$manual" | grep -q "traffic-signal $version" || fail "the manual does not say version $version"
  gzip -dc "$manual" | grep -q "$prefix/share/traffic-signal/EGAVGA.BGI" \
    || fail "the manual does not name $prefix/share/traffic-signal"
  if gzip -dc "$manual" | grep -q '@'; then fail "the manual has a placeholder left"; fi
else
  echo "groff is not installed: the manual is not checked"
fi
exit $failed
