#!/bin/sh
# Runs one fuzz target for FUZZ_SECONDS (default 10) on a copy of its seed corpus,
# so that the corpus in the repository is never written. The copy, and the input
# of any failure (crash-*, leak-*, timeout-*), stay in the scratch folder.
# usage: run-fuzzer.sh FUZZER SEED_FOLDER SCRATCH_FOLDER MAX_LEN
set -eu
fuzzer=$1
seeds=$2
scratch=$3
max_len=$4
rm -rf "$scratch"
mkdir -p "$scratch/corpus"
cp "$seeds"/* "$scratch/corpus/"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-10}" -timeout=10 -max_len="$max_len" \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch/corpus"
