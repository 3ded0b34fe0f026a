#!/bin/sh
# Checks that every #include of the program's own headers runs down the layers:
# app/ sees only the two public headers; graphics and console see the seam and
# the base; a host sees the seam, the base, its own folder and the folders that
# hosts share (posix, windows, desktop, png), never another screen host; the base sees only
# itself. Prints each include that runs the wrong way; fails when there is one.
# Run from the source root.
# The allowed patterns are matched as patterns, never expanded into the files that
# exist (a header the build generates has no file here).
set -f
find app platform -name '*.cpp' -o -name '*.h' | sort | while read -r file; do
  sed -n 's/^#include "\(\(app\|platform\)\/[^"]*\)".*/\1/p' "$file" | while read -r included; do
    case "$file" in
      app/*) allowed='app/* platform/graphics.h platform/console.h' ;;
      platform/base/*) allowed='platform/base/*' ;;
      platform/graphics.h | platform/console.h) allowed='platform/base/*' ;;
      platform/graphics/*) allowed='platform/graphics/* platform/graphics.h platform/console.h platform/host/host.h platform/base/*' ;;
      platform/console/*) allowed='platform/console/* platform/console.h platform/host/host.h platform/base/*' ;;
      platform/host/*/*)
        own=$(echo "$file" | cut -d/ -f1-3)
        allowed="$own/* platform/host/host.h platform/host/host_makers.h platform/host/owned.h platform/host/uncaught_failure.h platform/host/posix/* platform/host/windows/* platform/host/desktop/* platform/host/png/* platform/base/*"
        # The Windows console writes its 24-bit cells with the terminal's pure picture code.
        case "$file" in platform/host/windows_console/*) allowed="$allowed platform/host/terminal/terminal_picture.h" ;; esac ;;
      platform/host/*) allowed='platform/host/host.h platform/host/host_makers.h platform/base/*' ;;
      *) allowed='' ;;
    esac
    ok=no
    for pattern in $allowed; do
      # shellcheck disable=SC2254
      case "$included" in $pattern) ok=yes ;; esac
    done
    [ "$ok" = yes ] || echo "$file includes $included"
  done
done | awk '{ print } END { exit NR > 0 }'
