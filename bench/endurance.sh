#!/usr/bin/env bash
# The long endurance run (not in CI): an evolution of 50 000 iterations on the full 21 x 21 grid with
# the real pMARS, then one with the quick stand-in for pMARS on an 8 x 8 grid (more births and
# removals per battle). Prints descriptors, resident memory and file counts along the way.
#
#   bench/endurance.sh [ITERATIONS]     (default 50000)
set -euo pipefail
repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
build=${KESTRUNE_BENCH_BUILD:-$repo/build}
iterations=${1:-50000}
"$repo/scripts/install-deps.sh"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target bench_endurance >/dev/null
status=0
"$build/bench_endurance" "$iterations" real 21 </dev/null || status=1
"$build/bench_endurance" "$iterations" fake 8 </dev/null || status=1
exit "$status"
