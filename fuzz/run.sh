#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer + ASan + UBSan, in build-fuzz/) and runs each one from
# its seed corpus, all at once. New inputs go to a scratch corpus; committed seeds are not changed.
# A target that crashes, leaks or breaks a property leaves its input in build-fuzz/artifacts/<target>/.
#
#   fuzz/run.sh [-t SECONDS | -r RUNS] [TARGET...]    (default: -t 5, every target)
#
# Prints one line per target: executions, seconds, executions per second, corpus size, result.
# Exits non-zero when any target fails.
#
# The run's random seed (libFuzzer's -seed, the same for every target) is printed first; set
# KESTRUNE_FUZZ_SEED=N to run with seed N again. With -r RUNS the same seed replays the same inputs
# (the targets run without address space randomisation where setarch allows it, since coverage
# depends on addresses); with -t SECONDS a run stops after as many inputs as the machine manages in
# that time.
set -euo pipefail

fuzz=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
repo=$(dirname "$fuzz")
build=${KESTRUNE_FUZZ_BUILD:-$repo/build-fuzz}
limit=(-max_total_time=5)
while [ "$#" -gt 0 ]; do
  case $1 in
    -t) limit=(-max_total_time="$2"); shift 2 ;;
    -r) limit=(-runs="$2"); shift 2 ;;
    -*) echo "usage: fuzz/run.sh [-t SECONDS | -r RUNS] [TARGET...]" >&2; exit 2 ;;
    *) break ;;
  esac
done

cxx=${KESTRUNE_FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null 2>&1 || { echo "fuzz: $cxx not found" >&2; exit 1; }
cmake -S "$fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$fuzz"/fuzz_*.cpp; do
    n=${f##*/fuzz_}
    targets+=("${n%.cpp}")
  done
fi

# Targets that read files work in a directory of their own under TMPDIR; memory is faster than disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Leak checks need LeakSanitizer, which cannot run under ptrace or in some containers.
leaks=1
probe=$(ASAN_OPTIONS=detect_leaks=1 "$build/fuzz_${targets[0]}" -runs=0 2>&1 </dev/null || true)
if grep -q 'LeakSanitizer has encountered a fatal error' <<<"$probe"; then
  leaks=0
  echo "fuzz: note: LeakSanitizer does not work here; leak checks off"
fi

seed=${KESTRUNE_FUZZ_SEED:-}
if [ -z "$seed" ]; then
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  [ "$seed" != 0 ] || seed=1  # libFuzzer takes 0 as "pick one"
fi
[[ $seed =~ ^[0-9]+$ ]] && [ "$seed" -gt 0 ] && [ "$seed" -le 4294967295 ] \
  || { echo "fuzz: KESTRUNE_FUZZ_SEED must be a whole number from 1 to 4294967295" >&2; exit 2; }
echo "fuzz: seed $seed (KESTRUNE_FUZZ_SEED=$seed replays this run)"
fixed_addresses=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_addresses=(setarch "$(uname -m)" -R); fi

pids=()
for t in "${targets[@]}"; do
  bin=$build/fuzz_$t
  [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  mkdir -p "$scratch/$t" "$build/artifacts/$t" "$fuzz/corpus/$t"
  (
    cd "$scratch"
    ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      ${fixed_addresses[@]+"${fixed_addresses[@]}"} "$bin" "${limit[@]}" -seed="$seed" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$scratch/$t" "$fuzz/corpus/$t" \
      >"$scratch/$t.log" 2>&1 </dev/null
  ) &
  pids+=($!)
done

failed=0
i=0
printf '%-16s %12s %8s %10s %8s  %s\n' target executions seconds exec/s corpus result
for t in "${targets[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  i=$((i + 1))
  log=$scratch/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  units=$(find "$scratch/$t" "$fuzz/corpus/$t" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then
    result=clean
  else
    result="FAILED (status $rc)"
    failed=1
  fi
  printf '%-16s %12s %8s %10s %8s  %s\n' "$t" "${runs:-?}" "${secs:-?}" "${speed:-?}" "$units" "$result"
  if [ "$rc" -ne 0 ]; then
    sed -n '/==ERROR\|property broken\|runtime error\|Test unit written\|SUMMARY/p' "$log" | head -n 20 >&2
    cp "$log" "$build/artifacts/$t/last.log"
    echo "  full log: $build/artifacts/$t/last.log" >&2
  fi
done
exit "$failed"
