#!/bin/sh
# Runs one fuzz target for FUZZ_SECONDS (default 10) on a copy of its seed corpus,
# so that the corpus in the repository is never written. The copy, and the input
# of any failure (crash-*, leak-*, timeout-*), stay in the scratch folder.
# usage: run-fuzzer.sh FUZZER SEED_FOLDER SCRATCH_FOLDER MAX_LEN
set -eu
usage() {
  echo "usage: run-fuzzer.sh FUZZER SEED_FOLDER SCRATCH_FOLDER MAX_LEN"
  echo "Runs FUZZER for FUZZ_SECONDS (10 unless set) on a copy of SEED_FOLDER made in"
  echo "SCRATCH_FOLDER (emptied first), with inputs of up to MAX_LEN bytes."
}
fail() {
  { echo "run-fuzzer.sh: $1"; usage; } >&2
  exit 2
}
for argument in "$@"; do
  case $argument in
    -h|--help) usage; exit 0 ;;
    -*) fail "unknown option $argument" ;;
  esac
done
[ $# -eq 4 ] || fail "4 arguments are needed, not $#"
case $4 in
  ''|*[!0-9]*) fail "MAX_LEN must be a whole number, not \"$4\"" ;;
esac
[ -x "$1" ] || fail "$1 is not a program"
[ -d "$2" ] || fail "$2 is not a folder"
fuzzer=$1
seeds=$2
scratch=$3
max_len=$4
rm -rf "$scratch"
mkdir -p "$scratch/corpus"
cp "$seeds"/* "$scratch/corpus/"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-10}" -timeout=10 -max_len="$max_len" \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch/corpus"
