#!/usr/bin/env bash
# hot-rows.sh BUILD_DIR -- the instructions each hot row takes, counted by
# callgrind (bench/hot_rows_ir.cpp runs each row N times with the
# instrumentation on around the loop alone): one line "row instructions/op".
# The build directory is a Release build with the benchmarks
# (-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVNR_BUILD_BENCH=ON), its
# target hot_rows_ir built.  The counts are exact for a given build and
# machine path (the processor's capabilities pick the rows' code: compare
# two builds on one machine).
set -euo pipefail
build=${1:?usage: hot-rows.sh BUILD_DIR}
prog=$build/bench/hot_rows_ir
[[ -x $prog ]] || { echo "hot-rows: no $prog (build the target hot_rows_ir)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rows=(digest16:20000 cipher16:20000 gcm16:5000 fetch:5000 rsa2048-sign:20 rsa2048-verify:200 p256-sign:200 p256-verify:200)
for r in "${rows[@]}"; do
  row=${r%%:*}
  n=${r##*:}
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/$row.cg" "$prog" "$row" "$n" >/dev/null 2>"$out/$row.log" ||
    { echo "hot-rows: $row failed:" >&2; cat "$out/$row.log" >&2; exit 1; }
  total=$(awk '/^totals:/ {print $2; exit}' "$out/$row.cg")
  awk -v t="$total" -v n="$n" -v r="$row" 'BEGIN { printf "%-16s %12.1f\n", r, t / n }'
done
