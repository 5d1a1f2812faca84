#!/usr/bin/env bash
# Runs every benchmark executable of a build tree.
set -euo pipefail
tree=$1
for b in "$tree"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
