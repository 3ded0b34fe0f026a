#!/bin/sh
# Usage: host_options_test.sh SOURCE_DIR SCRATCH_DIR
# Configures the project as a user would with the hosts' options: a host asked for
# with ON whose libraries cannot be found stops the configuration and names the
# packages; a value that is no option's stops it too; a host that is OFF is not
# looked for, so its libraries may be missing. The libraries are hidden with a
# pkg-config that finds only the terminal host's, and with SDL2's package off.
set -u
case "${1:-}" in
  -h|--help) echo "usage: host_options_test.sh SOURCE_DIR SCRATCH_DIR"; exit 0 ;;
esac
[ $# -eq 2 ] || { echo "usage: host_options_test.sh SOURCE_DIR SCRATCH_DIR" >&2; exit 2; }
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
"$source_dir/tools/pkg-config-only" "$scratch/pkg-config" chafa tinfo libsixel zlib || exit 1
hidden="-DPKG_CONFIG_EXECUTABLE=$scratch/pkg-config/pkg-config -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
failures=0
# expect NAME STATUS TEXT OPTIONS...: configuring with OPTIONS ends with STATUS
# (0 or not 0) and says TEXT.
expect() {
  name=$1 status=$2 text=$3
  shift 3
  out=$(cmake -S "$source_dir" -B "$scratch/$name" $hidden "$@" 2>&1)
  got=$?
  if [ "$status" = 0 ] && [ "$got" != 0 ] || [ "$status" != 0 ] && [ "$got" = 0 ]; then
    echo "$name: configuring ended with status $got"
    failures=$((failures + 1))
  fi
  if ! printf '%s\n' "$out" | tr -s ' \n' '  ' | grep -qF "$text"; then
    echo "$name: configuring did not say \"$text\"; it said:"
    printf '%s\n' "$out" | tail -n 15
    failures=$((failures + 1))
  fi
  rm -rf "$scratch/$name"
}
expect X11Missing 1 "TRAFFIC_SIGNAL_X11=ON, but its libraries were not found (Debian: libsdl2-dev libx11-dev libxrandr-dev)" \
  -DTRAFFIC_SIGNAL_X11=ON -DTRAFFIC_SIGNAL_WAYLAND=OFF
expect WaylandMissing 1 "TRAFFIC_SIGNAL_WAYLAND=ON, but its libraries were not found" \
  -DTRAFFIC_SIGNAL_WAYLAND=ON -DTRAFFIC_SIGNAL_X11=OFF
expect NoSuchValue 1 'TRAFFIC_SIGNAL_TERMINAL is AUTO, ON or OFF, not "maybe"' -DTRAFFIC_SIGNAL_TERMINAL=maybe
expect MissingLeftOut 0 "TRAFFIC_SIGNAL_X11: left out, its libraries were not found" \
  -DTRAFFIC_SIGNAL_TERMINAL=ON
expect OthersOff 0 "TRAFFIC_SIGNAL_TERMINAL: built" \
  -DTRAFFIC_SIGNAL_X11=OFF -DTRAFFIC_SIGNAL_WAYLAND=OFF -DTRAFFIC_SIGNAL_TERMINAL=ON
[ "$failures" = 0 ]
