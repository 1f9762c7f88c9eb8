#!/usr/bin/env bash
# The strength bench: how strong the hall's best is after a run from a fresh population, scored
# against opponents it was not scored against during the run. The figure a user runs the program
# for, to follow from version to version.
#
#   bench/strength.sh [SECONDS [WARRIORS_DIR]]
#
# SECONDS: the length of the run (default 600). WARRIORS_DIR: published hill warriors (*.red), at
# least two (default: $KESTRUNE_HILL_WARRIORS, else ../shared/warriors beside the checkout); the
# bench says so in one line and does nothing when there are none. They are split in two halves by
# name order (the 1st, 3rd, 5th ... for the hall, the others for the check) and copied into a
# scratch directory, never into the checkout.
#
# The run: `kestrune evolve --seconds SECONDS --hall hall` in a scratch directory whose kestrune.def
# names the hall's half as the benchmark mask (the hall's opponents) and $KESTRUNE_HALL_ROUNDS as
# the benchmark rounds (default 20, the built-in setting), the built-in settings otherwise, a hall
# round every tenth of the run, --jobs $KESTRUNE_BENCH_JOBS (default 4). The check: `kestrune rank --mask` against the other half, at
# $KESTRUNE_CHECK_ROUNDS rounds (default 100), of every warrior the hall keeps at the end.
#
# Printed: the run's iterations and hall score, the check score of the hall's best, its ratio to
# its hall score, and min / median / max of the check scores of the whole hall.
# KESTRUNE_BENCH_BUILD names the build directory (default build/); KESTRUNE_BENCH_KEEP=1 keeps the
# scratch directory. Not part of bench/run.sh or ./test.sh: it takes the run's length and more.
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
build=${KESTRUNE_BENCH_BUILD:-$repo/build}
seconds=${1:-600}
warriors=${2:-${KESTRUNE_HILL_WARRIORS:-$repo/../shared/warriors}}
jobs=${KESTRUNE_BENCH_JOBS:-4}
check_rounds=${KESTRUNE_CHECK_ROUNDS:-100}
hall_rounds=${KESTRUNE_HALL_ROUNDS:-20}

say() { printf 'strength: %s\n' "$*"; }
die() { printf 'strength: %s\n' "$*" >&2; exit 1; }

[[ $seconds =~ ^[1-9][0-9]*$ ]] || die "the run's length is a whole number of seconds, not '$seconds'"
mapfile -t hill < <(find "$warriors" -maxdepth 1 -type f -iname '*.red' 2>/dev/null | LC_ALL=C sort)
if ((${#hill[@]} < 2)); then
  say "skipped: no hill warriors in $warriors (give a directory of *.red files, or set KESTRUNE_HILL_WARRIORS)"
  exit 0
fi

# The program and the defaults writer, built quietly (their lines only on a failure).
log=$(mktemp "${TMPDIR:-/tmp}/kestrune-strength-build.XXXXXX")
if ! {
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" -j"${KESTRUNE_BENCH_BUILD_JOBS:-4}" --target kestrune defaults_writer
} >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  die "the build failed"
fi
rm -f "$log"
kestrune=$build/kestrune

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-strength.XXXXXX")
if [ "${KESTRUNE_BENCH_KEEP:-0}" = 1 ]; then
  say "scratch directory kept: $scratch"
else
  trap 'rm -rf "$scratch"' EXIT
fi
run=$scratch/run
check=$scratch/check
mkdir -p "$run/opponents" "$check/opponents" "$check/warcode"
for i in "${!hill[@]}"; do
  if ((i % 2 == 0)); then cp "${hill[i]}" "$run/opponents/"; else cp "${hill[i]}" "$check/opponents/"; fi
done
hall_opponents=$(find "$run/opponents" -type f | wc -l)
check_opponents=$(find "$check/opponents" -type f | wc -l)
"$build/defaults_writer" "$run/kestrune.def" "benchmarkMask=opponents/*.red" "benchmarkRounds=$hall_rounds"

# csv_field FILE ROW COLUMN: the named column of data row ROW (1 = the first after the header); the
# program's tables end their lines with CR LF.
csv_field() {
  awk -F, -v row="$2" -v name="$3" '{ sub(/\r$/, "") } NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) col = i; next }
    NR == row + 1 && col { print $col; exit }' "$1"
}

hall_every=$((seconds / 10 > 0 ? seconds / 10 : 1))
say "a ${seconds} s run from a fresh population, --jobs $jobs, the hall scored against $hall_opponents of the ${#hill[@]} warriors of $warriors every ${hall_every} s"
status=0
(cd "$run" && exec "$kestrune" evolve --seconds "$seconds" --jobs "$jobs" --hall hall \
  --hall-every "$hall_every" --log run.csv >evolve.out 2>evolve.err) || status=$?
[ "$status" = 0 ] || die "evolve ended with status $status: $(tail -n 3 "$run/evolve.err")"
[ -s "$run/hall/hall.csv" ] || die "the run left no hall: $(tail -n 3 "$run/evolve.err")"
rows=$(($(wc -l <"$run/run.csv") - 1))
iterations=$(csv_field "$run/run.csv" "$rows" iteration)
members=$(($(wc -l <"$run/hall/hall.csv") - 1))
best_name=$(csv_field "$run/hall/hall.csv" 1 name)
best_file=$(csv_field "$run/hall/hall.csv" 1 file)
best_hall=$(csv_field "$run/hall/hall.csv" 1 adjusted)

# The check: the hall's members in cells of a grid of their own (Aa, Ba, ...: columns of row a),
# in the hall's order, ranked against the other half.
columns=(A B C D E F G H I J K L M N O P Q R S T U)
for ((r = 1; r <= members && r <= ${#columns[@]}; r++)); do
  cp "$run/hall/$(csv_field "$run/hall/hall.csv" "$r" file)" "$check/warcode/${columns[r - 1]}a.red"
done
status=0
(cd "$check" && exec "$kestrune" rank --jobs "$jobs" --mask 'opponents/*.red' --rounds "$check_rounds" \
  --csv check.csv >rank.out 2>rank.err) || status=$?
[ "$status" = 0 ] || die "rank ended with status $status: $(tail -n 3 "$check/rank.err")"
best_check=$(awk -F, '{ sub(/\r$/, "") } NR == 1 { for (i = 1; i <= NF; i++) { if ($i == "cell") c = i; if ($i == "adjusted") a = i }; next }
  $c == "Aa" { print $a }' "$check/check.csv")
read -r low median high < <(awk -F, '{ sub(/\r$/, "") } NR == 1 { for (i = 1; i <= NF; i++) if ($i == "adjusted") a = i; next }
  $a != "" { print $a }' "$check/check.csv" | sort -g |
  awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print v[1], m, v[NR] }')

say "iterations: $iterations in ${seconds} s"
say "the hall's best: $best_name ($best_file), $best_hall against the $hall_opponents hall opponents at $hall_rounds rounds"
say "the hall's best against the $check_opponents check opponents at $check_rounds rounds: ${best_check:--} (check / hall: $(awk -v c="${best_check:-0}" -v h="$best_hall" 'BEGIN { printf "%.2f", (h > 0 ? c / h : 0) }'))"
say "the hall's $members against the check opponents: min $low, median $median, max $high"
