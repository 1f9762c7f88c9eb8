#!/usr/bin/env bash
# Installs what is missing, builds Kestrune and starts it in the current directory (the
# directory that holds warcode/). Arguments are passed to the program.
#
# Quiet when all is well: the installer speaks only when it installs something, and the build's
# lines are shown only when the build fails (then all of them, on stderr), so that what the
# program prints (an evolve's progress on stderr, a rank's table on stdout) is all one sees.
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)

KESTRUNE_DEPS_QUIET=1 "$repo/scripts/install-deps.sh"
log=$(mktemp "${TMPDIR:-/tmp}/kestrune-build.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! {
  cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$repo/build" -j"$(nproc 2>/dev/null || echo 2)" --target kestrune
} >"$log" 2>&1; then
  cat "$log" >&2
  printf 'run.sh: the build failed (its lines above)\n' >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$repo/build/kestrune" "$@"
