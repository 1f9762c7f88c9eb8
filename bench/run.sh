#!/usr/bin/env bash
# Builds the benchmarks when needed and runs every one of them (build/bench_*), printing their
# times and ratios. Exits non-zero when a benchmark reports a failure.
#
#   bench/run.sh [--quick] [--program KESTRUNE] [--against OTHER_KESTRUNE]
#     --quick: shorter runs of the evolution bench, about a minute
#     --against: the evolution bench runs only `kestrune evolve` of this build (or of the --program
#       binary) beside the other binary, at --jobs 1, 2, 4, 8 and all CPUs
#
# The strength bench (bench/strength.sh: a 10-minute run scored against hill warriors it did not
# meet) is not run here; it is run on its own.
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
build=${KESTRUNE_BENCH_BUILD:-$repo/build}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

status=0
found=0
for bench in "$build"/bench_*; do
  [ -x "$bench" ] && [ -f "$bench" ] || continue
  found=1
  echo "=== ${bench##*/}"
  args=()
  [ "${bench##*/}" = bench_evolution_bench ] && args=("$@")
  "$bench" "${args[@]}" || { echo "FAILED: ${bench##*/}"; status=1; }
done
[ "$found" = 1 ] || { echo "no benchmarks found in $build" >&2; exit 1; }
exit "$status"
