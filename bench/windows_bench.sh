#!/bin/bash
# The Windows program's figures, under wine: the executable in a window on a
# virtual display (Xvfb) of its own, watched from outside by
# window-watch (the window's pixels, the process's accounting from /proc, which
# under wine is the Windows process's own), and the size of the executable a
# Windows user downloads. In a wine prefix of its own, made here and removed at
# the end with nothing of wine left running. Prints one table; asserts nothing.
#
#   bench/windows_bench.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]   (default: build build-windows)
set -euo pipefail

usage() {
  echo "usage: bench/windows_bench.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]"
  echo "Times the Windows program of WINDOWS_BUILD_DIR (build-windows unless given) under"
  echo "wine on Xvfb, watched by BUILD_DIR's window-watch, and prints one table of figures."
}
case ${1:-} in
  -h|--help) usage; exit 0 ;;
  -*) { echo "windows_bench.sh: unknown option $1"; usage; } >&2; exit 2 ;;
esac
if [ $# -gt 2 ]; then
  { echo "windows_bench.sh: too many arguments"; usage; } >&2
  exit 2
fi
build=${1:-build}
windows_build=$(cd "${2:-build-windows}" 2>/dev/null && pwd) || {
  echo "windows_bench.sh: ${2:-build-windows} is not built: make windows" >&2
  exit 1
}
watch=$build/bench/window-watch
program=$windows_build/traffic-signal.exe
shipped=$windows_build/zip/traffic-signal.exe
for needed in "$watch" "$program" "$shipped"; do
  [ -f "$needed" ] || { echo "windows_bench.sh: $needed is not built" >&2; exit 1; }
done
for tool in Xvfb wine wineserver; do
  command -v $tool >/dev/null || { echo "windows_bench.sh: $tool is not installed" >&2; exit 1; }
done

scratch=$(mktemp -d)
servers=()
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  for pid in "${servers[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
servers+=($!)
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || { echo "windows_bench.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"
wineboot -i >/dev/null 2>&1

# window-watch starts ./NAME in NAME's folder: a script there that becomes the
# program under wine (the same process), in the Windows build with its driver file.
cat >"$scratch/traffic-signal" <<SCRIPT
#!/bin/sh
cd "$windows_build" && exec wine ./traffic-signal.exe
SCRIPT
chmod +x "$scratch/traffic-signal"
"$watch" cpu 30 "$scratch/traffic-signal" >>"$scratch/figures"
"$watch" passes 40 "$scratch/traffic-signal" >>"$scratch/figures"
echo "exe_bytes $(stat -c %s "$shipped")" >>"$scratch/figures"

awk -v cores="$(nproc)" -v date="$(date -u +%Y-%m-%d)" -v wine="$(wine --version)" '
  { v[$1] = $2 }
  function row(name, measured, goal) { printf "%-46s %14s  %s\n", name, measured, goal }
  END {
    printf "Windows program, %s, %d cores: build-windows/traffic-signal.exe under %s, Xvfb\n", date, cores, wine
    row("figure", "measured", "goal")
    row("CPU time / wall time, 30 s run", sprintf("%.3f %%", 100 * v["cpu_ms"] / v["cpu_wall_ms"]), "")
    row("  start-up to the first picture", sprintf("%.1f ms", v["cpu_startup_ms"]), "")
    row("  after it (lamps and pauses only)", sprintf("%.3f %%", 100 * v["cpu_steady_ms"] / v["cpu_steady_wall_ms"]), "<= 0.5 %")
    row(sprintf("pass length - 800 ms, mean of %d", v["passes"]), sprintf("%.3f ms", v["pass_excess_mean_ms"]), "<= 1 ms")
    row(sprintf("pass length - 800 ms, worst of %d", v["passes"]), sprintf("%.3f ms", v["pass_excess_max_ms"]), "")
    row("  median / least / spread (sd)", sprintf("%.3f / %.3f / %.3f", v["pass_excess_median_ms"], v["pass_excess_min_ms"], v["pass_excess_sd_ms"]), "ms")
    row("  trend of the excess per pass (drift)", sprintf("%+.4f ms", v["pass_excess_trend_ms"]), "0: none")
    row("executable as shipped (stripped)", sprintf("%.0f KiB", v["exe_bytes"] / 1024), "<= 1024 KiB")
  }' "$scratch/figures"
