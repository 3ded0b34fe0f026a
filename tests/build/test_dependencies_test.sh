#!/bin/sh
# Usage: test_dependencies_test.sh SOURCE_DIR SCRATCH_DIR
# Configures the project as on a machine that lacks one of the tests' own
# dependencies: the configuration succeeds, keeps the program and the tests that
# can still be built, and names the tests left out and the package that brings
# them. libpng is hidden with a pkg-config that finds only the terminal host's
# libraries, GoogleTest with its package turned off.
set -u
case "${1:-}" in
  -h|--help) echo "usage: test_dependencies_test.sh SOURCE_DIR SCRATCH_DIR"; exit 0 ;;
esac
[ $# -eq 2 ] || { echo "usage: test_dependencies_test.sh SOURCE_DIR SCRATCH_DIR" >&2; exit 2; }
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
"$source_dir/tools/pkg-config-only" "$scratch/pkg-config" chafa tinfo libsixel zlib || exit 1
# Only the terminal host, so that nothing but libpng is missing that a host needs.
hosts="-DTRAFFIC_SIGNAL_TERMINAL=ON -DTRAFFIC_SIGNAL_X11=OFF -DTRAFFIC_SIGNAL_WAYLAND=OFF
  -DPKG_CONFIG_EXECUTABLE=$scratch/pkg-config/pkg-config -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON"
failures=0
# expect NAME TEXT PRESENT ABSENT OPTIONS...: configuring with OPTIONS succeeds,
# says TEXT, and leaves a build with the targets PRESENT (space-separated) and
# none of ABSENT.
expect() {
  name=$1 text=$2 present=$3 absent=$4
  shift 4
  out=$(cmake -G "Unix Makefiles" -S "$source_dir" -B "$scratch/$name" $hosts "$@" 2>&1)
  got=$?
  if [ "$got" != 0 ]; then
    echo "$name: configuring ended with status $got; it said:"
    printf '%s\n' "$out" | tail -n 15
    failures=$((failures + 1))
    return
  fi
  if ! printf '%s\n' "$out" | tr -s ' \n' '  ' | grep -qF "$text"; then
    echo "$name: configuring did not say \"$text\"; it said:"
    printf '%s\n' "$out" | grep -e '^-- ' | tail -n 15
    failures=$((failures + 1))
  fi
  targets=$(cmake --build "$scratch/$name" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
  for target in $present; do
    printf '%s\n' "$targets" | grep -qx "$target" || {
      echo "$name: no target $target"
      failures=$((failures + 1))
    }
  done
  for target in $absent; do
    printf '%s\n' "$targets" | grep -qx "$target" && {
      echo "$name: target $target is there"
      failures=$((failures + 1))
    }
  done
  rm -rf "$scratch/$name"
}
expect NoLibpng \
  "libpng or zlib not found (Debian: libpng-dev zlib1g-dev): left out png_encoding_test, terminal_images_test, terminal_screen_test, terminal_cells_test, terminal_output_test" \
  "traffic-signal snapshot pc_keys_test terminal_keys_test terminal_host_e2e_test" \
  "png_encoding_test terminal_images_test terminal_output_test" \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
expect NoGoogleTest "GoogleTest not found (Debian: libgtest-dev): left out every test" \
  "traffic-signal snapshot make-driver-file" "pc_keys_test tool_arguments_test" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
[ "$failures" = 0 ]
