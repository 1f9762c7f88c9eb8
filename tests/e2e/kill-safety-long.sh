#!/usr/bin/env bash
# The long kill -9 run (not in CI): many more kills than the CI test, with the quick stand-in for
# pMARS and then with the real pMARS, which keeps the program inside battles for longer.
#
#   tests/e2e/kill-safety-long.sh [KILLS] [BUILD_DIR]     (default: 1000 kills, build/)
#
# Each of the two runs prints its seed; KESTRUNE_TEST_SEED=N replays a run's random choices (both
# runs then use N). See test_kill_safety.sh.
set -euo pipefail
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
repo=$(cd "$here/../.." && pwd)
kills=${1:-1000}
build=${2:-$repo/build}
[ -x "$build/kestrune" ] || { echo "kill-safety-long: build $build first" >&2; exit 1; }
KILL_SAFETY_KILLS=$kills KILL_SAFETY_PMARS=fake KILL_SAFETY_MAX_MS=1500 bash "$here/test_kill_safety.sh" "$build/kestrune"
KILL_SAFETY_KILLS=$((kills / 4)) KILL_SAFETY_PMARS=real KILL_SAFETY_MAX_MS=3000 bash "$here/test_kill_safety.sh" "$build/kestrune"
