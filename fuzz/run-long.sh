#!/usr/bin/env bash
# The long fuzz runs: every target (or the ones named) for at least a million executions each, all at
# once. Takes a few minutes; ./test.sh runs the same targets for a few seconds only.
#
#   fuzz/run-long.sh [RUNS] [TARGET...]     (default: 1000000)
set -euo pipefail
fuzz=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
runs=1000000
if [ "$#" -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
exec "$fuzz/run.sh" -r "$runs" "$@"
