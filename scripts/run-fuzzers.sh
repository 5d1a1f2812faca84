#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build tree for a bounded time, from its committed seed corpus.
set -euo pipefail
tree=$(cd "$1" && pwd)  # absolute: each fuzzer runs inside its own work folder
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for fuzzer in "$tree"/fuzz/*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds="$root/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
  echo "fuzz: $name for ${seconds}s"
  (cd "$work" && "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      ${FUZZ_DICT:+-dict="$FUZZ_DICT"} . >"$work.log" 2>&1) || { tail -50 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
  trap - EXIT
done
