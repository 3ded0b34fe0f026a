#!/bin/bash
# Peak memory of the program's window beside a bare client's: the real program and
# a plain client showing buffers of the same sizes (bench/bare_wayland.cpp,
# bench/bare_x11.cpp), one after the other on the same display, each read from
# outside (VmHWM in /proc/PID/status) after it has waited a few seconds. On X11
# (Xvfb) and on each Wayland compositor found here (weston and sway headless,
# mutter headless, KWin virtual), at scales 1, 2 and 3 where the compositor takes
# them. Asserts nothing: a row over its goal (12 MiB plus the pixel buffers) is
# reported, not failed.
#
#   bench/memory.sh [BUILD_DIR [PROGRAM]]   (default: build, BUILD_DIR/traffic-signal)
set -euo pipefail

if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
  echo "usage: bench/memory.sh [BUILD_DIR [PROGRAM]]"
  echo "Prints the peak memory of PROGRAM's window on X11 and on the Wayland compositors"
  echo "found here, beside a bare client's with the same buffers."
  exit 0
fi
if [ $# -gt 2 ]; then
  echo "memory.sh: too many arguments" >&2
  exit 2
fi
build=${1:-build}
program=$(realpath "${2:-$build/traffic-signal}")
bare_wayland=$build/bench/bare-wayland
bare_x11=$build/bench/bare-x11
for needed in "$program" "$bare_wayland" "$bare_x11"; do
  [ -x "$needed" ] || { echo "memory.sh: $needed is not built" >&2; exit 1; }
done
# The program reads its driver file from the folder it runs in.
directory=$build
[ -f "$(dirname "$program")/EGAVGA.BGI" ] && directory=$(dirname "$program")
seconds=${MEMORY_SECONDS:-3}

scratch=$(mktemp -d)
chmod 755 "$scratch"
servers=()
groups=()  # servers started in a session of their own, ended as a whole

# Ends a child with SIGTERM and waits for it at most 10 s, then SIGKILL.
stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Ends a server and everything it started: a session bus's launcher leaves its
# compositor and bus running when it is ended alone.
stop_group() {
  kill -TERM -- "-$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 -- "-$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  for pid in "${servers[@]}"; do stop "$pid"; done
  for pid in "${groups[@]}"; do stop_group "$pid"; done
  rm -rf "$scratch"
}
trap cleanup EXIT

peak_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# The sizes of the program's own shared-memory buffers, each as WIDTHxHEIGHT of
# the same bytes (4:3, 4 bytes a pixel), one a line.
buffer_sizes() {
  local range lo hi
  while read -r range _ _ _ _ name _; do
    [[ $name == /memfd:traffic-signal* ]] || continue
    lo=${range%-*}
    hi=${range#*-}
    echo $(((16#$hi - 16#$lo) / 4))
  done <"/proc/$1/maps" | awk '{ h = int(sqrt($1 * 3 / 4)); if (h < 1) h = 1; print int($1 / h) "x" h }'
}

# row NAME PROGRAM_KB BARE_KB BUFFER_KB
row() {
  awk -v name="$1" -v p="$2" -v b="$3" -v buf="$4" 'BEGIN {
    if (p == 0) { printf "%-34s %10s\n", name, "did not open"; exit }
    goal = 12 * 1024 + buf
    printf "%-34s %8.1f %8.1f %8.1f %6.2f %+7.1f %8.1f %s\n", name, p / 1024, b / 1024,
      buf / 1024, (b > 0 ? p / b : 0), (p - b) / 1024, goal / 1024, (p <= goal ? "met" : "MISSED")
  }'
}

# measure NAME ENV...: the program, then a bare Wayland client of its buffers.
measure_wayland() {
  local name=$1
  shift
  (cd "$directory" && exec env -u DISPLAY "$@" "$program" 2>/dev/null) &
  local pid=$!
  sleep "$seconds"
  local program_kb sizes buffer_kb=0 bare_kb=0
  program_kb=$(peak_kb "$pid")
  mapfile -t sizes < <(buffer_sizes "$pid" 2>/dev/null || true)
  stop "$pid"
  for size in "${sizes[@]}"; do
    buffer_kb=$((buffer_kb + ${size%x*} * ${size#*x} * 4 / 1024))
  done
  if [ ${#sizes[@]} -gt 0 ]; then
    env -u DISPLAY "$@" "$bare_wayland" "${sizes[@]}" 2>/dev/null &
    local bare=$!
    sleep "$seconds"
    bare_kb=$(peak_kb "$bare")
    stop "$bare"
  fi
  row "$name" "$program_kb" "$bare_kb" "$buffer_kb"
}

wait_socket() {
  for _ in $(seq 200); do [ -S "$1" ] && return 0; sleep 0.05; done
  return 1
}

printf "Peak resident memory (VmHWM), %s, MiB: the program beside a bare client with its buffers\n" "$(date -u +%Y-%m-%d)"
printf "%-34s %8s %8s %8s %6s %7s %8s %s\n" "display" "program" "bare" "buffers" "ratio" "diff" "goal" ""

# X11: Xvfb screens on which the picture opens at 1x, 2x and 3x.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  for screen in 1024x768 1600x1200 2400x1800; do
    fd_file=$scratch/display.$screen
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    servers+=($!)
    for _ in $(seq 200); do [ -s "$fd_file" ] && break; sleep 0.05; done
    display=":$(head -n1 "$fd_file")"
    (cd "$directory" && exec env -u WAYLAND_DISPLAY DISPLAY="$display" "$program" 2>/dev/null) &
    pid=$!
    sleep "$seconds"
    program_kb=$(peak_kb "$pid")
    window=$(DISPLAY=$display xdotool search --pid "$pid" 2>/dev/null | tail -n1 || true)
    size=
    if [ -n "$window" ]; then
      size=$(DISPLAY=$display xdotool getwindowgeometry --shell "$window" |
        awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w "x" h }')
    fi
    stop "$pid"
    bare_kb=0
    buffer_kb=0
    if [ -n "$size" ]; then
      buffer_kb=$((${size%x*} * ${size#*x} * 4 / 1024))
      DISPLAY=$display "$bare_x11" "$size" &
      bare=$!
      sleep "$seconds"
      bare_kb=$(peak_kb "$bare")
      stop "$bare"
    fi
    row "X11 (Xvfb $screen, $size)" "$program_kb" "$bare_kb" "$buffer_kb"
  done
fi

# weston's headless backend (pixman): an output of 1024 x 768 logical pixels
# (weston takes the size in logical pixels and multiplies it by the scale).
if command -v weston >/dev/null; then
  printf '[core]\nidle-time=0\n[shell]\nanimation=none\nstartup-animation=none\n' >"$scratch/weston.ini"
  for scale in 1 2 3; do
    runtime=$scratch/weston.$scale
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman \
      --width=1024 --height=768 --scale="$scale" --socket=bench \
      --config="$scratch/weston.ini" >/dev/null 2>&1 &
    servers+=($!)
    wait_socket "$runtime/bench" || { row "weston headless, scale $scale" 0 0 0; continue; }
    measure_wayland "weston headless, scale $scale" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=bench
  done
fi

# sway's headless backend, run as nobody when this runs as root.
if command -v sway >/dev/null; then
  for scale in 1 2 3; do
    runtime=$scratch/sway.$scale
    mkdir -m 700 "$runtime"
    printf 'output HEADLESS-1 resolution %dx%d scale %d\nxwayland disable\n' \
      $((1024 * scale)) $((768 * scale)) "$scale" >"$runtime/sway.conf"
    as_user=()
    if [ "$(id -u)" = 0 ]; then
      chown nobody:nogroup "$runtime" "$runtime/sway.conf"
      as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    fi
    env -u WAYLAND_DISPLAY -u DISPLAY WLR_BACKENDS=headless WLR_RENDERER=pixman \
      WLR_LIBINPUT_NO_DEVICES=1 XDG_RUNTIME_DIR="$runtime" HOME="$runtime" \
      "${as_user[@]}" sway -c "$runtime/sway.conf" >/dev/null 2>&1 &
    servers+=($!)
    wait_socket "$runtime/wayland-1" || { row "sway headless, scale $scale" 0 0 0; continue; }
    sleep 0.5
    measure_wayland "sway headless, scale $scale" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1
  done
fi

# mutter's headless backend with one virtual monitor, in a session bus of its own;
# its virtual monitors take no scale from the command line, so scale 1 only.
if command -v mutter >/dev/null && command -v dbus-run-session >/dev/null; then
  runtime=$scratch/mutter
  mkdir -m 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime HOME=$runtime setsid dbus-run-session -- mutter --headless \
    --wayland --no-x11 --virtual-monitor 1024x768 --wayland-display bench >/dev/null 2>&1 &
  groups+=($!)
  if wait_socket "$runtime/bench"; then
    sleep 1
    measure_wayland "mutter headless, scale 1" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=bench
  else
    row "mutter headless, scale 1" 0 0 0
  fi
fi

# KWin's virtual backend; the installed binary carries a file capability that a
# container refuses, so a plain copy of it is run.
if command -v kwin_wayland >/dev/null && command -v dbus-run-session >/dev/null; then
  cp "$(command -v kwin_wayland)" "$scratch/kwin_wayland"
  for scale in 1 2 3; do
    runtime=$scratch/kwin.$scale
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime HOME=$runtime setsid dbus-run-session -- "$scratch/kwin_wayland" \
      --virtual --width 1024 --height 768 --scale "$scale" --socket bench >/dev/null 2>&1 &
    groups+=($!)
    wait_socket "$runtime/bench" || { row "KWin virtual, scale $scale" 0 0 0; continue; }
    sleep 1
    measure_wayland "KWin virtual, scale $scale" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=bench
  done
fi
