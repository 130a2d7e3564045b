#!/usr/bin/env bash
# Checks the Windows-only host files without Windows: MinGW syntax check of each source and
# windres on the resource script (version block, icon, manifest).
set -euo pipefail
runner="$1"
cd "$runner/windows"
# One compiler per file at once: the checks are independent and each takes seconds.
pids=()
for f in *.cpp; do
  { x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I.. "$f" && echo "ok $f"; } &
  pids+=($!)
done
falhas=0
for pid in "${pids[@]}"; do
  wait "$pid" || falhas=$((falhas + 1))
done
[ "$falhas" -eq 0 ]
out=$(mktemp)
trap 'rm -f "$out"' EXIT
x86_64-w64-mingw32-windres quenora.rc -O coff -o "$out"
echo "ok quenora.rc"
