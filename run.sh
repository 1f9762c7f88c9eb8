#!/usr/bin/env bash
# Installs what is missing, builds Kestrune and starts it in the current directory (the
# directory that holds warcode/). Arguments are passed to the program.
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)

"$repo/scripts/install-deps.sh"
{
  cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$repo/build" -j"$(nproc 2>/dev/null || echo 2)" --target kestrune
} >&2
exec "$repo/build/kestrune" "$@"
