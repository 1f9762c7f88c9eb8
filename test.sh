#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: in a normal build
# (build/) and in an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/).
# Exits non-zero if either build or any test fails. Needs no terminal and no standard input.
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
cd "$repo"
exec </dev/null

jobs=${KESTRUNE_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}

./scripts/install-deps.sh

# LeakSanitizer cannot run everywhere (under ptrace, in some containers); check it first.
lsan_works() {
  local dir rc=0 out
  dir=$(mktemp -d)
  printf '#include <cstdlib>\nint main() { void *volatile p = std::malloc(64); p = nullptr; return p != nullptr; }\n' \
    >"$dir/leak.cpp"
  if "${CXX:-c++}" -fsanitize=address -g "$dir/leak.cpp" -o "$dir/leak" 2>/dev/null; then
    out=$(ASAN_OPTIONS=detect_leaks=1 "$dir/leak" 2>&1) || rc=$?
  else
    rc=0 out=
  fi
  rm -rf "$dir"
  [ "$rc" -ne 0 ] && grep -q 'detected memory leaks' <<<"$out"
}

failed=()
total_passed=0
total_failed=0

# run_suite NAME BUILD_DIR [CMAKE_ARGS...]
run_suite() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name: configure and build ($dir)"
  if ! cmake -S "$repo" -B "$repo/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null; then
    failed+=("$name (configure)")
    return
  fi
  if ! cmake --build "$repo/$dir" -j"$jobs"; then
    failed+=("$name (build)")
    return
  fi
  echo "=== $name: ctest"
  local log rc=0 counts
  log=$(mktemp)
  (cd "$repo/$dir" && ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log" || rc=$?
  # "100% tests passed, 0 tests failed out of 26"
  counts=$(sed -n 's/.*tests passed, \([0-9][0-9]*\) tests failed out of \([0-9][0-9]*\).*/\1 \2/p' "$log" | tail -n1)
  rm -f "$log"
  if [ -n "$counts" ]; then
    set -- $counts
    total_failed=$((total_failed + $1))
    total_passed=$((total_passed + $2 - $1))
  fi
  if [ "$rc" -ne 0 ] || [ -z "$counts" ]; then
    failed+=("$name (tests)")
  fi
}

run_suite normal build -DKESTRUNE_SANITIZE=OFF

if lsan_works; then leaks=1; else leaks=0; echo "note: LeakSanitizer does not work here; leak checks off"; fi
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_suite sanitizers build-asan -DKESTRUNE_SANITIZE=ON

# Fuzz targets (clang, libFuzzer): a few seconds each from the committed seeds. The long runs are
# fuzz/run-long.sh. Skipped only where clang is missing (install-deps.sh installs it).
if command -v clang++ >/dev/null 2>&1; then
  echo "=== fuzz: build and short runs (build-fuzz)"
  fuzz_log=$(mktemp)
  fuzz_rc=0
  ./fuzz/run.sh -t "${KESTRUNE_FUZZ_SECONDS:-5}" 2>&1 | tee "$fuzz_log" || fuzz_rc=$?
  fuzz_clean=$(grep -c ' clean$' "$fuzz_log" || true)
  fuzz_bad=$(grep -c ' FAILED (' "$fuzz_log" || true)
  rm -f "$fuzz_log"
  total_passed=$((total_passed + fuzz_clean))
  total_failed=$((total_failed + fuzz_bad))
  [ "$fuzz_rc" -eq 0 ] || failed+=("fuzz")
else
  echo "note: clang++ not found; fuzz targets skipped"
fi

[ "${#failed[@]}" -eq 0 ] || printf 'FAILED: %s\n' "${failed[@]}"
echo "Total: $total_passed passed, $total_failed failed"
[ "${#failed[@]}" -eq 0 ]
