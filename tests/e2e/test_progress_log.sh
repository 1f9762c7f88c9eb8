# kestrune evolve --log and kestrune plot, with the real pMARS:
# - a log or chart that cannot be used is refused before anything is done: one line, status 2 for
#   a file that is no progress log, 1 for a place that cannot be written;
# - the rows agree with the run: the counts since the start, the iteration of the population file,
#   the warriors, lineages and instruction lines of the files left;
# - a resumed run appends, its iterations going on from the last row;
# - kill -9 at random moments leaves whole rows only, and the next run carries on from the last one
#   (KESTRUNE_TEST_SEED=N repeats the moments);
# - the chart is well-formed XML whose points are the rows, renders to a picture that shows the
#   series, and names its directory, escaped;
# - with a hall, the rows, the status line and the summary carry its best score;
# - on a terminal the status line shows the lineages.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
INK=$(dirname "$KESTRUNE")/png_ink
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
[ -x "$INK" ] || fail "png_ink not built next to $KESTRUNE (libpng missing? scripts/install-deps.sh installs it)"
for tool in pmars xmllint rsvg-convert; do
  command -v "$tool" >/dev/null || fail "$tool is not on PATH (scripts/install-deps.sh installs it)"
done
SEED=${KESTRUNE_TEST_SEED:-$(( $(date +%s%N) % 1000000 ))}
note "KESTRUNE_TEST_SEED=$SEED"
RANDOM=$SEED

HEADER='time,seconds,iteration,survival_score,warriors,births,removals,battles,battles_per_second,mean_lines,lineages,largest_lineage_share,best_hall_score,distinct_codes,mean_hall_score,hall_opponents,hall_mask,hall_rounds'

# The rows of a log, line ends dropped.
rows_of() { tail -n +2 "$1" | tr -d '\r'; }
field() { printf '%s\n' "$1" | cut -d, -f"$2"; }
iterations_in() { head -n1 "$1/warcode/kestrune.dat" | tr -d ' \r'; }

# Every line of the log is whole: the header first and once, then rows of 18 fields with a time.
check_log_sound() {
  local log=$1 line
  [ "$(head -n1 "$log" | tr -d '\r')" = "$HEADER" ] || fail "$log does not begin with the header"
  [ "$(grep -c '^time,' "$log")" = 1 ] || fail "$log holds the header more than once"
  [ -z "$(tail -c1 "$log" | tr -d '\n')" ] || fail "$log ends inside a row: $(tail -c 80 "$log" | od -c | tail -3)"
  while IFS= read -r line; do
    printf '%s\n' "$line" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z,[0-9.]+,[0-9]+,[0-9.]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9.]+,[0-9.]*,[0-9]+,[0-9.]*,[0-9.]*,[0-9]*,[0-9.]*,[0-9]*,[^,]*,[0-9.]*$' \
      || fail "not a whole row in $log: $line"
  done < <(rows_of "$log")
}

# --- what cannot be used is refused before anything is done ---
BAD=$WORKDIR/bad
mkdir -p "$BAD/adir"
echo x >"$BAD/afile"
printf 'rank,cell,name\r\n1,Aa,AaAa\r\n' >"$BAD/other.csv"
refused() {
  local want=$1 what=$2 status=0
  shift 2
  (cd "$BAD" && "$KESTRUNE" "$@" >"$BAD/out" 2>"$BAD/err") || status=$?
  [ "$status" = "$want" ] || fail "$what: status $status, not $want: $(cat "$BAD/err")"
  [ "$(wc -l <"$BAD/err")" -le 2 ] && grep -q '^kestrune: ' "$BAD/err" || fail "$what: not one line: $(cat "$BAD/err")"
  [ ! -e "$BAD/warcode" ] || fail "$what: a population was made"
}
refused 1 "a directory as the log" evolve --log adir --seconds 1
grep -q "cannot write the log adir" "$BAD/err" || fail "line: $(cat "$BAD/err")"
refused 1 "a file where the log's directory should be" evolve --log afile/run.csv --seconds 1
refused 2 "another file's header" evolve --log other.csv --seconds 1
grep -q "other.csv is not a progress log" "$BAD/err" || fail "line: $(cat "$BAD/err")"
[ "$(cat "$BAD/other.csv")" = "$(printf 'rank,cell,name\r\n1,Aa,AaAa\r')" ] || fail "the other file was touched"
refused 1 "a chart in a missing directory" evolve --log run.csv --plot nowhere/run.svg --seconds 1
[ ! -e "$BAD/run.csv" ] || fail "the log was made although the chart could not be"
refused 1 "a chart where a directory is" evolve --log run.csv --plot adir --seconds 1
refused 2 "--plot without --log" evolve --plot run.svg --seconds 1
refused 2 "--log-every 0" evolve --log run.csv --log-every 0 --seconds 1
refused 1 "plot of a missing log" plot missing.csv
refused 2 "plot of another file" plot other.csv
printf '%s\r\n' "$HEADER" >"$BAD/empty.csv"
refused 1 "plot of a log without rows" plot empty.csv
[ ! -e "$BAD/empty.svg" ] || fail "a chart of no rows was written"
# An empty file is a log to be (evolve --log writes its header into it): one without rows yet.
: >"$BAD/new.csv"
refused 1 "plot of an empty file" plot new.csv
grep -q "nothing to draw: new.csv holds no rows yet" "$BAD/err" || fail "line: $(cat "$BAD/err")"
[ ! -e "$BAD/new.svg" ] || fail "a chart of an empty file was written"

# --- a run with a log and a chart: the rows against the run ---
# The directory's name has characters that XML must escape.
RUN="$WORKDIR/soup <&> \"x\""
mkdir -p "$RUN"
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"
(cd "$RUN" && "$KESTRUNE" evolve --seconds 3 --jobs 3 --log run.csv --log-every 0.4 --plot run.svg >"$RUN/out" 2>"$RUN/err") \
  || fail "evolve ended with $?: $(cat "$RUN/err")"
check_log_sound "$RUN/run.csv"
mapfile -t ROWS < <(rows_of "$RUN/run.csv")
[ "${#ROWS[@]}" -ge 5 ] || fail "${#ROWS[@]} rows in 3 s at 0.4 s: $(cat "$RUN/run.csv")"
first=${ROWS[0]}
last=${ROWS[${#ROWS[@]}-1]}
[ "$(field "$first" 2)" = 0.0 ] && [ "$(field "$first" 6),$(field "$first" 7),$(field "$first" 8)" = 0,0,0 ] \
  || fail "the first row is not the start: $first"
[ "$(field "$last" 3)" = "$(iterations_in "$RUN")" ] || fail "last row $last, population file at $(iterations_in "$RUN")"
grep -q "now at iteration $(field "$last" 3), survival score $(field "$last" 4), $(field "$last" 5) warriors, $(field "$last" 11) lineages\?;" "$RUN/out" \
  || fail "the summary does not match the last row $last: $(cat "$RUN/out")"
# Every counted iteration is a birth or a battle; births and removals make the warriors.
[ $(( $(field "$last" 6) + $(field "$last" 8) )) = $(( $(field "$last" 3) - $(field "$first" 3) )) ] \
  || fail "births + battles are not the iterations: $first / $last"
[ $(( $(field "$first" 5) + $(field "$last" 6) - $(field "$last" 7) )) = "$(field "$last" 5)" ] \
  || fail "warriors do not follow births and removals: $first / $last"
previous=-1
for row in "${ROWS[@]}"; do
  [ "$(field "$row" 3)" -ge "$previous" ] || fail "the iterations go back: $row"
  previous=$(field "$row" 3)
done
# The warriors, lineages, largest lineage share and mean instruction lines of warcode/.
read -r warriors lineages share mean < <(
  for f in "$RUN"/warcode/*.red; do tr -d '\r' <"$f" | awk 'NR == 2 { print "name " substr($2, 1, 2) } NR > 1 && !/^;/ && !/^end/ { print "line" }'; done |
    awk '$1 == "name" { n[$2]++; w++ } $1 == "line" { l++ }
         END { most = 0; for (c in n) { k++; if (n[c] > most) most = n[c] }; printf "%d %d %.3f %.2f\n", w, k, most / w, l / w }')
# The warriors of distinct code: their instruction lines, each file's as one text, counted once.
codes=$(for f in "$RUN"/warcode/*.red; do tr -d '\r' <"$f" | awk 'NR > 1 && !/^;/ && !/^end/' | md5sum; done | sort -u | wc -l)
[ "$(field "$last" 14)" = "$codes" ] || fail "last row $last: $codes warriors of distinct code in warcode/"
[ "$codes" -le "$warriors" ] || fail "more codes than warriors"
[ -z "$(field "$last" 15)$(field "$last" 16)$(field "$last" 17)$(field "$last" 18)" ] || fail "the hall's columns without a hall: $last"
[ "$(field "$last" 5)" = "$warriors" ] || fail "last row $last: $warriors warriors in warcode/"
[ "$(field "$last" 11)" = "$lineages" ] || fail "last row $last: $lineages lineages in warcode/"
[ "$(field "$last" 12)" = "$share" ] || fail "last row $last: the largest lineage's share is $share"
[ "$(field "$last" 10)" = "$mean" ] || fail "last row $last: the mean instruction lines are $mean"
[ -z "$(field "$last" 13)" ] || fail "a hall score without a hall: $last"
note "${#ROWS[@]} rows, iteration $(field "$last" 3), $lineages lineages"

# --- the chart: well-formed, one point per row, a picture that shows the series ---
xmllint --noout "$RUN/run.svg" || fail "the chart is not well-formed XML"
points=$(xmllint --xpath 'string(//*[local-name()="polyline" and contains(@class, "survival-score")]/@points)' "$RUN/run.svg")
[ "$(printf '%s\n' "$points" | wc -w)" = "${#ROWS[@]}" ] || fail "survival-score has not ${#ROWS[@]} points: $points"
title=$(xmllint --xpath 'string(//*[local-name()="title"])' "$RUN/run.svg")
[ "$title" = "Kestrune evolution in $RUN" ] || fail "title: $title"
rsvg-convert "$RUN/run.svg" -o "$RUN/run.png" || fail "rsvg-convert cannot render the chart"
ink=$("$INK" "$RUN/run.png" '#c62828' '#1565c0' '#2e7d32') || fail "png_ink: $ink"
drawn=$(printf '%s\n' "$ink" | sed -n 's/^960x[0-9]*: \([0-9]*\) of .*/\1/p')
[ -n "$drawn" ] && [ "$drawn" -gt 10000 ] || fail "the rendered chart is (nearly) blank: $ink"
while read -r colour count _; do
  [ "$count" -gt 100 ] || fail "the series $colour hardly shows: $ink"
done < <(printf '%s\n' "$ink" | tail -n +2)

# --- a resumed run appends, its iterations going on from the last row ---
(cd "$RUN" && "$KESTRUNE" evolve --iterations 40 --jobs 2 --log run.csv >"$RUN/out2" 2>"$RUN/err2") \
  || fail "second evolve ended with $?: $(cat "$RUN/err2")"
check_log_sound "$RUN/run.csv"
mapfile -t MORE < <(rows_of "$RUN/run.csv" | tail -n +$(( ${#ROWS[@]} + 1 )))
[ "${#MORE[@]}" -ge 2 ] || fail "the second run added ${#MORE[@]} rows"
[ "$(field "${MORE[0]}" 2)" = 0.0 ] && [ "$(field "${MORE[0]}" 3)" = "$(field "$last" 3)" ] \
  || fail "the second run does not begin at the last row: ${MORE[0]} after $last"
end=${MORE[${#MORE[@]}-1]}
[ "$(field "$end" 3)" = $(( $(field "$last" 3) + 40 )) ] || fail "40 iterations more: $end after $last"
[ $(( $(field "$end" 6) + $(field "$end" 8) )) = 40 ] || fail "births + battles of the second run: $end"

# --- kill -9 at random moments: whole rows, and the next run carries on ---
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"
for round in 1 2 3; do
  before=$(rows_of "$RUN/run.csv" | wc -l)
  (cd "$RUN" && exec "$KESTRUNE" evolve --jobs 4 --log run.csv --log-every 0.05 >/dev/null 2>"$RUN/err-kill") &
  pid=$!
  # Killed at a random moment once it has written its first row, however long its start takes.
  e2e_poll 30 "round $round: the first row of the run" eval '[ "$(rows_of "$RUN/run.csv" | wc -l)" -gt "$before" ]'
  sleep "$(( RANDOM % 3 )).$(( RANDOM % 10 ))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  check_log_sound "$RUN/run.csv"
  killed=$(rows_of "$RUN/run.csv" | tail -n1)
  [ "$(rows_of "$RUN/run.csv" | wc -l)" -gt "$before" ] || fail "round $round: the killed run wrote no row: $(cat "$RUN/err-kill")"
  (cd "$RUN" && "$KESTRUNE" evolve --iterations 5 --jobs 2 --log run.csv >/dev/null 2>"$RUN/err-after") \
    || fail "round $round: the run after the kill ended with $?: $(cat "$RUN/err-after")"
  check_log_sound "$RUN/run.csv"
  resumed=$(rows_of "$RUN/run.csv" | grep -n ',0\.0,' | tail -n1 | cut -d: -f2-)
  [ "$(field "$resumed" 3)" -ge "$(field "$killed" 3)" ] || fail "round $round: the next run began at $resumed, before the last row $killed"
done

# --- kestrune plot draws the whole log, beside it or where -o says ---
(cd "$RUN" && "$KESTRUNE" plot run.csv) || fail "plot ended with $?"
(cd "$WORKDIR" && "$KESTRUNE" plot "$RUN/run.csv" -o "$WORKDIR/all.svg") || fail "plot -o ended with $?"
for svg in "$RUN/run.svg" "$WORKDIR/all.svg"; do
  xmllint --noout "$svg" || fail "$svg is not well-formed XML"
  [ "$(xmllint --xpath 'count(//*[local-name()="circle" or local-name()="polyline"])' "$svg")" -gt 0 ] || fail "$svg draws nothing"
done
cmp -s "$RUN/run.svg" "$WORKDIR/all.svg" || fail "the chart depends on where plot was called from"

# --- with a hall: its best score in the last row, the summary and the chart ---
HALLRUN=$WORKDIR/hall-run
mkdir -p "$HALLRUN"
copy_warriors -d "$HALLRUN" imp.red stone.red paper.red seeker.red
"$WRITER" "$HALLRUN/kestrune.def" gridSize=6 || fail "could not write the defaults file"
(cd "$HALLRUN" && "$KESTRUNE" evolve --iterations 300 --jobs 4 --hall hall --hall-size 3 --log run.csv --log-every 0.2 \
  --plot run.svg >"$HALLRUN/out" 2>"$HALLRUN/err") || fail "evolve --hall --log ended with $?: $(cat "$HALLRUN/err")"
check_log_sound "$HALLRUN/run.csv"
best=$(sed -n 2p "$HALLRUN/hall/hall.csv" | cut -d, -f4)
[ -n "$best" ] || fail "the hall scored nothing: $(cat "$HALLRUN/err")"
last=$(rows_of "$HALLRUN/run.csv" | tail -n1)
[ "$(field "$last" 13)" = "$best" ] || fail "the last row $last, the hall's best $best"
mean=$(tail -n +2 "$HALLRUN/hall/hall.csv" | cut -d, -f4 | awk '{ s += $1; n++ } END { printf "%.2f", s / n }')
[ "$(field "$last" 15)" = "$mean" ] || fail "the last row $last, the hall's mean $mean"
[ "$(field "$last" 16),$(field "$last" 17),$(field "$last" 18)" = "4,*.red,20" ] || fail "the hall's opponents and rounds: $last"
grep -q "lineages\?, best hall score $best;" "$HALLRUN/out" || fail "the summary does not give the hall's best $best: $(cat "$HALLRUN/out")"
xmllint --noout "$HALLRUN/run.svg" || fail "the chart with a hall is not well-formed XML"
[ "$(xmllint --xpath 'count(//*[local-name()="circle" and contains(@class, "best-hall-score")])' "$HALLRUN/run.svg")" -ge 1 ] \
  || fail "the chart does not show the hall's score"
grep -qF '>hall score against 4 opponents (*.red), 20 rounds:<' "$HALLRUN/run.svg" \
  || fail "the chart does not say what the hall's score is against"

# --- on a terminal the status line shows the lineages ---
start_command -c "$RUN" "$KESTRUNE" evolve --seconds 2 --jobs 2 --log run.csv
wait_for_regex "iteration [0-9,]+, survival score [0-9]+, [0-9]+ warriors, [0-9]+ lineages?(, [0-9.]+ iterations/s)?$"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS on a terminal"
check_log_sound "$RUN/run.csv"
pass
