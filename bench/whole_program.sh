#!/bin/bash
# Whole-program figures: the real executable in a real window on a virtual display
# (Xvfb) of its own, watched from outside by window-watch, which reads the window's
# pixels with XGetImage and the process's accounting from /proc; and the memory of
# the terminal host, in a tmux terminal of its own. Prints one table.
# Asserts nothing: a figure over its goal is reported, not failed.
#
#   bench/whole_program.sh [BUILD_DIR]     (default: build)
set -euo pipefail

usage() {
  echo "usage: bench/whole_program.sh [BUILD_DIR]"
  echo "Times the program of BUILD_DIR (build unless given) under Xvfb, weston and tmux"
  echo "and prints one table of whole-program figures."
}
operands=()
options_ended=
for argument in "$@"; do
  if [ -n "$options_ended" ] || [[ $argument != -* ]]; then
    operands+=("$argument")
  elif [ "$argument" = -- ]; then
    options_ended=1
  elif [ "$argument" = -h ] || [ "$argument" = --help ]; then
    usage
    exit 0
  else
    { echo "whole_program.sh: unknown option $argument"; usage; } >&2
    exit 2
  fi
done
if [ ${#operands[@]} -gt 1 ]; then
  { echo "whole_program.sh: too many arguments"; usage; } >&2
  exit 2
fi

build=${operands[0]:-build}
program=$build/traffic-signal
watch=$build/bench/window-watch
for needed in "$program" "$watch"; do
  [ -x "$needed" ] || { echo "whole_program.sh: $needed is not built" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "whole_program.sh: Xvfb is not installed" >&2; exit 1; }

scratch=$(mktemp -d)
servers=()
tmux_socket=$scratch/tmux.socket

# Ends a child of this script with SIGTERM, which the program and the servers act
# on whatever this script was started with (an ignored SIGINT stays ignored in
# them), and waits for it at most 10 s; then SIGKILL, and says so.
stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "whole_program.sh: process $pid did not end within 10 s of SIGTERM: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  for pid in "${servers[@]}"; do
    stop "$pid"
  done
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Starts Xvfb with one screen of the given size on a free display of its own
# choosing, and sets `display` to its name.
start_display() {
  local fd_file=$scratch/display.$1
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 200); do
    if [ -s "$fd_file" ]; then
      display=":$(head -n1 "$fd_file")"
      return
    fi
    sleep 0.05
  done
  echo "whole_program.sh: Xvfb did not start" >&2
  exit 1
}

# Runs one measurement and keeps its "name value" lines.
measure() {
  local display=$1
  shift
  DISPLAY=$display "$watch" "$@" "$program" >>"$scratch/figures"
}

value() {
  awk -v name="$1" '$1 == name { print $2; exit }' "$scratch/figures"
}

start_display 1280x1024
measure "$display" cpu 30
measure "$display" passes 40
measure "$display" start 10
# The same program at 1x, for its memory alone.
start_display 1024x768
DISPLAY=$display "$watch" cpu 3 "$program" | sed 's/^/small_/' >>"$scratch/figures"

# The terminal host: the program in a terminal of its own (tmux, its socket in the
# scratch folder, 160 x 50) with no display to open a window on.
if command -v tmux >/dev/null; then
  directory=$(cd "$(dirname "$program")" && pwd)
  tmux -S "$tmux_socket" -f /dev/null new-session -d -x 160 -y 50 -c "$directory" \
    "exec env -u DISPLAY -u WAYLAND_DISPLAY ./$(basename "$program")"
  pid=$(tmux -S "$tmux_socket" display-message -p '#{pane_pid}' 2>/dev/null) || pid=
  sleep 5
  if [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; then
    for field in VmHWM RssFile RssAnon; do
      echo "terminal_$field $(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$pid/status")"
    done >>"$scratch/figures"
    kill "$pid" 2>/dev/null || true
  fi
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
fi

# The native Wayland window: weston's headless backend (pixman, no GPU) at output
# scales 1 and 2, the program watched from /proc for 10 s after a 2 s start.
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
if command -v weston >/dev/null; then
  for scale in 1 2; do
    runtime=$scratch/runtime.$scale
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --width=800 \
      --height=600 --scale="$scale" --socket=bench --idle-time=0 >/dev/null 2>&1 &
    servers+=($!)
    for _ in $(seq 200); do [ -S "$runtime/bench" ] && break; sleep 0.05; done
    (cd "$(dirname "$program")" && exec env -u DISPLAY XDG_RUNTIME_DIR="$runtime" \
      WAYLAND_DISPLAY=bench "./$(basename "$program")" 2>/dev/null) &
    pid=$!
    sleep 2
    before=$(cpu_ticks "$pid")
    sleep 10
    after=$(cpu_ticks "$pid")
    echo "wayland${scale}_cpu_percent $(awk -v t="$((after - before))" -v hz="$ticks" 'BEGIN { print 100 * t / hz / 10 }')" >>"$scratch/figures"
    echo "wayland${scale}_VmHWM $(awk '$1 == "VmHWM:" { print $2 }' "/proc/$pid/status")" >>"$scratch/figures"
    stop "$pid"
  done
fi

awk -v cores="$(nproc)" -v date="$(date -u +%Y-%m-%d)" '
  { v[$1] = $2 }
  function row(name, measured, goal) { printf "%-46s %14s  %s\n", name, measured, goal }
  function mib(kb) { return sprintf("%.1f MiB", kb / 1024) }
  END {
    printf "Whole program, %s, %d cores: build/traffic-signal under Xvfb\n", date, cores
    row("figure", "measured", "goal")
    row("CPU time / wall time, 30 s run", sprintf("%.3f %%", 100 * v["cpu_ms"] / v["cpu_wall_ms"]), "<= 0.5 %")
    row("  start-up to the first picture", sprintf("%.1f ms", v["cpu_startup_ms"]), "")
    row("  after it (lamps and pauses only)", sprintf("%.3f %%", 100 * v["cpu_steady_ms"] / v["cpu_steady_wall_ms"]), "")
    row(sprintf("pass length - 800 ms, mean of %d", v["passes"]), sprintf("%.3f ms", v["pass_excess_mean_ms"]), "<= 0.3 ms")
    row(sprintf("pass length - 800 ms, worst of %d", v["passes"]), sprintf("%.3f ms", v["pass_excess_max_ms"]), "<= 2 ms")
    row("  median / least / spread (sd)", sprintf("%.3f / %.3f / %.3f", v["pass_excess_median_ms"], v["pass_excess_min_ms"], v["pass_excess_sd_ms"]), "ms")
    row("  trend of the excess per pass (drift)", sprintf("%+.4f ms", v["pass_excess_trend_ms"]), "0: none")
    row("  one read of the window (resolution)", sprintf("%.3f ms", v["read_median_ms"]), "")
    row(sprintf("start to first complete picture, median of %d", v["start_runs"]), sprintf("%.1f ms", v["start_median_ms"]), "<= 150 ms")
    row("  fastest / slowest", sprintf("%.1f / %.1f ms", v["start_min_ms"], v["start_max_ms"]), "")
    # 12 MiB of its own, plus at most two images of the window (1280 x 960 or
    # 640 x 480, 4 bytes a pixel).
    row("peak resident memory (VmHWM), 2x window", mib(v["vm_hwm_kb"]), "<= 21.4 MiB")
    row("  shared / library files / private (the window image)", sprintf("%s / %s / %s", mib(v["rss_shmem_kb"]), mib(v["rss_file_kb"]), mib(v["rss_anon_kb"])), "")
    row("peak resident memory (VmHWM), 1x window", mib(v["small_vm_hwm_kb"]), "<= 14.3 MiB")
    if ("wayland1_VmHWM" in v) {
      row("Wayland (weston headless), CPU, scale 1", sprintf("%.2f %%", v["wayland1_cpu_percent"]), "<= 0.5 %")
      row("  peak resident memory (VmHWM)", mib(v["wayland1_VmHWM"]), "<= 14.3 MiB")
      row("Wayland (weston headless), CPU, scale 2", sprintf("%.2f %%", v["wayland2_cpu_percent"]), "<= 0.5 %")
      row("  peak resident memory (VmHWM)", mib(v["wayland2_VmHWM"]), "<= 21.4 MiB")
    }
    if ("terminal_VmHWM" in v) {
      row("peak resident memory (VmHWM), terminal 160 x 50", mib(v["terminal_VmHWM"]), "<= 12 MiB")
      row("  library files / private", sprintf("%s / %s", mib(v["terminal_RssFile"]), mib(v["terminal_RssAnon"])), "")
    } else {
      row("terminal host: peak resident memory", "not measured", "<= 12 MiB")
    }
  }' "$scratch/figures"
