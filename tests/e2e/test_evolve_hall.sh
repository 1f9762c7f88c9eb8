# kestrune evolve --hall, with the real pMARS:
# - the hall keeps the K best warriors in its directory, each a copy that pMARS assembles with
#   comment lines saying where, when and what it scored, and hall.csv naming them;
# - a second run carries on with the same hall, never holding a warrior twice;
# - SIGTERM in the middle of its rounds ends them with the rest; a kill -9 at any moment leaves a
#   hall whose table names only files that are there, and the next run carries on with it;
# - a population that dies out still gets the hall's last round;
# - with pMARS's fixed positions its table gives every warrior the figures rank gives it;
# - a hall that cannot be used is refused before the evolution with one line (status 2 for a bad
#   argument, 1 for a place that cannot be used).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

HEADER="rank,cell,name,adjusted,wins,losses,ties,lines,iteration,hill_name,file"

# The hall in $1/hall is sound: its table names files that are all there and distinct, every copy
# is ready for a hill (";redcode-94", the table's hill_name as its ";name", unique in the hall, an
# ";author", ";strategy" lines and the pMARS settings of its score), assembles in pMARS under that
# name and carries its comment lines, no other copy and nothing unfinished is left.
# $2, after a kill -9: the PIDs of the programs killed so far. Their unfinished writes may be left (a
# write of the table or of a copy goes through a temporary file, which a kill in its middle leaves),
# and copies the table does not name (a kill between a new copy and the table, or between the table
# and the removal of those that fell out): the next open removes both, and a run that ends by itself
# leaves neither, of its own or of those before it.
check_hall() {
  local dir=$1/hall killed=${2:-} rows file name writer
  [ "$(head -n1 "$dir/hall.csv" | tr -d '\r')" = "$HEADER" ] || fail "hall.csv header: $(head -n1 "$dir/hall.csv")"
  rows=$(($(wc -l <"$dir/hall.csv") - 1))
  [ "$(tail -n +2 "$dir/hall.csv" | cut -d, -f11 | tr -d '\r' | sort -u | wc -l)" = "$rows" ] || fail "a file twice in the table"
  [ "$(tail -n +2 "$dir/hall.csv" | cut -d, -f10 | sort -u | wc -l)" = "$rows" ] || fail "a name twice in the table"
  while IFS=, read -r hill file; do
    [ -f "$dir/$file" ] || fail "the table names $file, which is not there"
    [ "$(sed -n '1p' "$dir/$file" | tr -d '\r')" = ";redcode-94" ] || fail "$file does not start with ;redcode-94"
    [ "$(sed -n '2p' "$dir/$file" | tr -d '\r')" = ";name $hill" ] || fail "$file is not named $hill: $(head -n 2 "$dir/$file")"
    grep -q "^;author ." "$dir/$file" || fail "$file has no ;author"
    grep -q "^;strategy Evolved by Kestrune: lineage [A-Z][a-z], found in cell [A-Z][a-z] at iteration [0-9]*" "$dir/$file" \
      || fail "$file does not give its lineage and origin: $(head -n 6 "$dir/$file")"
    grep -q "^; pMARS settings of the score: core size [0-9]*, cycles [0-9]*, processes [0-9]*, rounds [0-9]*, max length [0-9]*, min distance [0-9]*" "$dir/$file" \
      || fail "$file does not give the pMARS settings of its score: $(head -n 6 "$dir/$file")"
    out=$(pmars -b -r 1 "$dir/$file" 2>&1) && grep -q "^$hill by .* scores" <<<"$out" || fail "pmars does not assemble $file as $hill: $out"
    grep -q "^; Kestrune hall: found in cell [A-Z][a-z] of .* at iteration [0-9]*, 20[0-9-]*T[0-9:]*Z" "$dir/$file" \
      || fail "$file does not say where and when it was found: $(tail -n 3 "$dir/$file")"
    grep -q "^; Kestrune hall: the 4 files of \*.red: imp.red paper.red seeker.red stone.red" "$dir/$file" \
      || fail "$file does not name its opponents: $(tail -n 3 "$dir/$file")"
  done < <(tail -n +2 "$dir/hall.csv" | tr -d '\r' | cut -d, -f10,11)
  [ -n "$killed" ] || [ "$(ls "$dir" | grep -c '\.red$')" = "$rows" ] || fail "copies the table does not name: $(ls "$dir")"
  for name in $(ls -A "$dir" | grep '\.partial$' || true); do
    writer=${name#.kestrune-tmp-}
    [[ " $killed " == *" ${writer%%-*} "* ]] || fail "unfinished writes left in $dir: $name"
  done
  echo "$rows"
}

RUN=$WORKDIR/run
mkdir -p "$RUN"
copy_warriors -d "$RUN" imp.red stone.red paper.red seeker.red
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"

# --- a first run keeps the best 5 ---
(cd "$RUN" && "$KESTRUNE" evolve --iterations 400 --jobs 4 --hall hall --hall-size 5 >"$WORKDIR/out1" 2>"$WORKDIR/err1") \
  || fail "evolve --hall ended with $?: $(cat "$WORKDIR/err1")"
[ "$(check_hall "$RUN")" = 5 ] || fail "not 5 warriors in the hall: $(cat "$RUN/hall/hall.csv")"
grep -q "^kestrune: the hall hall keeps 5 warriors, the best at [0-9.]*; [0-9]* scored in this run$" "$WORKDIR/err1" \
  || fail "no word of the hall: $(cat "$WORKDIR/err1")"
# Best first.
[ "$(tail -n +2 "$RUN/hall/hall.csv" | cut -d, -f4 | sort -rn | tr '\n' ' ')" = "$(tail -n +2 "$RUN/hall/hall.csv" | cut -d, -f4 | tr '\n' ' ')" ] \
  || fail "the table is not best first: $(cat "$RUN/hall/hall.csv")"
best1=$(sed -n 2p "$RUN/hall/hall.csv" | cut -d, -f4)

# --- a second run carries on with it: its best is no worse, no warrior twice ---
(cd "$RUN" && "$KESTRUNE" evolve --iterations 200 --jobs 3 --hall hall --hall-size 5 >"$WORKDIR/out2" 2>"$WORKDIR/err2") \
  || fail "second evolve --hall ended with $?: $(cat "$WORKDIR/err2")"
[ "$(check_hall "$RUN")" = 5 ] || fail "not 5 warriors in the hall after the second run"
best2=$(sed -n 2p "$RUN/hall/hall.csv" | cut -d, -f4)
awk -v a="$best1" -v b="$best2" 'BEGIN { exit !(b >= a) }' || fail "the best fell from $best1 to $best2"
[ "$(tail -n +2 "$RUN/hall/hall.csv" | cut -d, -f11 | sed 's/.*-//' | sort -u | wc -l)" = 5 ] || fail "a warrior twice: $(cat "$RUN/hall/hall.csv")"

# --- the hall made read-only during a real run: the last round's write fails ---
# The benchmark's first run (the last round's, or a birth test's before it) waits at a gate: the
# test makes the hall read-only, then opens the gate. (root writes through a mode: the directory is
# made immutable instead.)
read_only() { if [ "$(id -u)" = 0 ]; then chattr +i "$1"; else chmod a-w "$1"; fi; }
writable() { if [ "$(id -u)" = 0 ]; then chattr -i "$1"; else chmod u+w "$1"; fi; }
printf '#!/bin/bash\n: >>%q\nfor ((i = 0; i < 600; i++)); do [ -e %q ] && break; sleep 0.1; done\nexec pmars "$@"\n' \
  "$WORKDIR/gate.reached" "$WORKDIR/gate.open" >"$WORKDIR/gate-pmars"
chmod +x "$WORKDIR/gate-pmars"
"$WRITER" "$RUN/kestrune.def" gridSize=8 "testPmarsCommand=$WORKDIR/gate-pmars -b -l 200 -d 200" ||
  fail "could not write the defaults file"
table2=$(cat "$RUN/hall/hall.csv")
iteration2=$(head -n1 "$RUN/warcode/kestrune.dat")
(cd "$RUN" && st=0 && { "$KESTRUNE" evolve --iterations 100 --jobs 3 --hall hall --hall-size 5 >"$WORKDIR/out-ro" 2>"$WORKDIR/err-ro" || st=$?; } && echo "$st" >"$WORKDIR/status-ro") &
ropid=$!
for ((i = 0; i < 600; i++)); do [ -e "$WORKDIR/gate.reached" ] && break; sleep 0.1; done
[ -e "$WORKDIR/gate.reached" ] || fail "no benchmark run reached the gate: $(cat "$WORKDIR/err-ro")"
read_only "$RUN/hall" || skip "the hall cannot be made read-only here"
: >"$WORKDIR/gate.open"
wait "$ropid" || true
writable "$RUN/hall"
[ "$(cat "$WORKDIR/status-ro")" = 1 ] || fail "a hall that could not be written: status $(cat "$WORKDIR/status-ro"): $(cat "$WORKDIR/err-ro")"
grep -q "^kestrune: the hall hall could not be written at the end: hall/.*: \(Operation not permitted\|Permission denied\)$" "$WORKDIR/err-ro" \
  || fail "no line says the hall could not be written: $(cat "$WORKDIR/err-ro")"
grep -qx "kestrune: the hall hall keeps 5 warriors, the best at $best2; [0-9]* scored in this run" "$WORKDIR/err-ro" \
  || fail "the end line does not count what is on disk (5, the best at $best2): $(cat "$WORKDIR/err-ro")"
[ "$(cat "$RUN/hall/hall.csv")" = "$table2" ] || fail "the table changed in a read-only hall"
grep -q "^kestrune: 100 iterations in " "$WORKDIR/out-ro" || fail "no summary: $(cat "$WORKDIR/out-ro")"
[ "$(head -n1 "$RUN/warcode/kestrune.dat")" != "$iteration2" ] || fail "the population's counters were not saved"
[ "$(check_hall "$RUN")" = 5 ] || fail "the hall is not sound after the failed write"
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"

# --- a run shorter than 600 s gets rounds: the first at a tenth of --seconds, not only at the end ---
# The benchmark's first run says so in a file; the run is then stopped by SIGTERM: a round before the
# end makes that SIGTERM stop the evolution, where a round only at the end would come after the 30 s.
printf '#!/bin/bash\n: >>%q\nexec pmars "$@"\n' "$WORKDIR/early.reached" >"$WORKDIR/early-pmars"
chmod +x "$WORKDIR/early-pmars"
"$WRITER" "$RUN/kestrune.def" gridSize=8 "testPmarsCommand=$WORKDIR/early-pmars -b -l 200 -d 200" ||
  fail "could not write the defaults file"
(cd "$RUN" && exec "$KESTRUNE" evolve --seconds 30 --jobs 3 --hall short >"$WORKDIR/out-s" 2>"$WORKDIR/err-s") &
spid=$!
for ((i = 0; i < 600; i++)); do [ -e "$WORKDIR/early.reached" ] && break; sleep 0.1; done
[ -e "$WORKDIR/early.reached" ] || fail "no hall round began: $(cat "$WORKDIR/err-s")"
kill -TERM "$spid"
status=0
wait "$spid" || status=$?
[ "$status" = 0 ] || fail "SIGTERM during a short run's round: status $status: $(cat "$WORKDIR/err-s")"
grep -q "stopped by SIGTERM" "$WORKDIR/out-s" || fail "the hall's first round was not before the end: $(cat "$WORKDIR/out-s")"
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"

# --- the hall's own opponents, rounds and author on the command line; the settings stay as they were ---
copy_warriors -d "$RUN/few" imp.red sitter.red
cp "$RUN/kestrune.def" "$WORKDIR/def-before"
(cd "$RUN" && "$KESTRUNE" evolve --iterations 30 --jobs 3 --hall own --hall-size 3 --mask 'few/*.red' --rounds 7 \
  --author "A. Hobbyist" >"$WORKDIR/out-own" 2>"$WORKDIR/err-own") || fail "evolve --mask --rounds --author: $(cat "$WORKDIR/err-own")"
for file in $(tail -n +2 "$RUN/own/hall.csv" | tr -d '\r' | cut -d, -f11); do
  tr -d '\r' <"$RUN/own/$file" | grep -qx ";author A. Hobbyist" || fail "$file: no ;author A. Hobbyist"
  grep -q "^; pMARS settings of the score: core size 8000, cycles 80000, processes 8000, rounds 7, max length 200, min distance 200" "$RUN/own/$file" \
    || fail "$file: not the settings of its score: $(head -n 6 "$RUN/own/$file")"
  grep -q "^; Kestrune hall: the 2 files of few/\*.red: few/imp.red few/sitter.red" "$RUN/own/$file" || fail "$file: not its opponents: $(tail -n 2 "$RUN/own/$file")"
  pmars -b -r 1 "$RUN/own/$file" 2>&1 | grep -q " by A. Hobbyist scores" || fail "pmars does not name the author of $file"
done
[ "$(tail -n +2 "$RUN/own/hall.csv" | wc -l)" = 3 ] || fail "not 3 in the hall with its own opponents: $(cat "$RUN/own/hall.csv")"

# --- a long author and working directory: every copy still assembles as the warrior it is ---
# pMARS reads a line of at most 255 characters and the rest as a line of code: no comment line of
# a copy is longer, and pMARS reads each copy with as many instructions as the table gives it.
DEEP="$WORKDIR/$(printf 'p%.0s' {1..150})/$(printf 'q%.0s' {1..150})"
mkdir -p "$DEEP"
cp "$RUN/kestrune.def" "$DEEP/"
copy_warriors -d "$DEEP/hill" imp.red sitter.red
author=$(printf 'Ann, Bob and Cy of the night shift, %.0s' {1..8})
(cd "$DEEP" && "$KESTRUNE" evolve --iterations 30 --jobs 3 --hall hall --hall-size 3 --mask 'hill/*.red' \
  --author "$author" >"$WORKDIR/out-deep" 2>"$WORKDIR/err-deep") || fail "evolve with a long author: $(cat "$WORKDIR/err-deep")"
while IFS=, read -r lines file; do
  longest=$(tr -d '\r' <"$DEEP/hall/$file" | awk '{ if (length($0) > n) n = length($0) } END { print n }')
  [ "$longest" -le 255 ] || fail "$file has a line of $longest characters, longer than pMARS reads"
  # (pMARS is given the copy's own name: it cannot take a path as long as the directory's.)
  out=$(cd "$DEEP/hall" && pmars -r 1 "$file" 2>&1) || fail "pmars does not assemble $file: $out"
  grep -q "^Program \".*\" (length $lines) by \"Ann, Bob" <<<"$out" || fail "pmars reads $file otherwise than $lines lines: $(head -n 3 <<<"$out")"
done < <(tail -n +2 "$DEEP/hall/hall.csv" | tr -d '\r' | cut -d, -f8,11)
[ "$(tail -n +2 "$DEEP/hall/hall.csv" | wc -l)" = 3 ] || fail "not 3 in the hall of the deep directory: $(cat "$DEEP/hall/hall.csv")"
cmp -s "$RUN/kestrune.def" "$WORKDIR/def-before" || fail "the defaults file changed"

# --- a directory of the user's is no hall: refused, left as it was ---
mkdir -p "$RUN/mine"
echo "the user's own" >"$RUN/mine/My-0123456789abcdef.red"
echo "the user's own" >"$RUN/mine/.kestrune-tmp-1-abcdef.partial"
status=0
(cd "$RUN" && "$KESTRUNE" evolve --iterations 5 --hall mine >"$WORKDIR/out-m" 2>"$WORKDIR/err-m") || status=$?
[ "$status" = 2 ] && [ "$(wc -l <"$WORKDIR/err-m")" = 1 ] && grep -q "^kestrune: mine is not a hall: it holds " "$WORKDIR/err-m" \
  || fail "a directory of the user's: status $status: $(cat "$WORKDIR/err-m")"
[ "$(ls -A "$RUN/mine" | tr '\n' ' ')" = ".kestrune-tmp-1-abcdef.partial My-0123456789abcdef.red " ] \
  || fail "the user's directory changed: $(ls -A "$RUN/mine")"

# --- on an 80-column terminal the status line with a hall fits one row ---
start_command -c "$RUN" "$KESTRUNE" evolve --seconds 3 --jobs 2 --hall hall --hall-size 5
wait_for_regex "^iteration [0-9,]+, survival score [0-9]+, .*best hall score [0-9.]+"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS on a terminal: $(screen)"
[ "$(screen | grep -c '^iteration ')" = 1 ] || fail "not one status row: $(screen)"
[ "$(screen | grep -A1 '^iteration ' | tail -n1 | cut -c1-10)" = "kestrune: " ] || fail "the status line wrapped: $(screen)"
[ "$(screen | grep '^iteration ' | wc -L)" -lt 80 ] || fail "the status line fills the row: $(screen)"

# --- SIGTERM and kill -9 while rounds run on a slow simulator ---
write_slow_pmars "$RUN/slow-pmars" "$RUN/pids" 0.05
"$WRITER" "$RUN/kestrune.def" gridSize=8 "pmarsBaseCommand=$RUN/slow-pmars -b" || fail "could not write the defaults file"
killed=
round=0
for sig in TERM KILL KILL; do
  round=$((round + 1))
  mark="$RUN round $round"
  (cd "$RUN" && exec env "$(e2e_mark "$mark")" "$KESTRUNE" evolve --jobs 4 --hall hall --hall-size 5 --hall-every 0.3 \
    >"$RUN/out" 2>"$RUN/err") &
  pid=$!
  sleep "$(awk -v r=$RANDOM 'BEGIN { print 1 + r % 2000 / 1000 }')"
  # After SIGTERM a run the program leaves behind stays, held, instead of ending soon by itself.
  [ "$sig" != TERM ] || : >"$RUN/slow-pmars.hold"
  kill -"$sig" "$pid"
  status=0
  { wait "$pid"; } 2>/dev/null || status=$?
  if [ "$sig" = TERM ]; then
    [ "$status" = 0 ] || fail "SIGTERM: exit status $status: $(cat "$RUN/err")"
    grep -q "stopped by SIGTERM" "$RUN/out" || fail "SIGTERM summary: $(cat "$RUN/out")"
    ! grep -q "the hall scores" "$RUN/err" || fail "a last round after SIGTERM: $(cat "$RUN/err")"
    wait_marked_gone "$mark" "SIGTERM: simulators outlived the program"
    rm "$RUN/slow-pmars.hold"
  else
    killed="$killed $pid"
    wait_marked_gone "$mark" "the simulators of the killed program to end on their own" 30
  fi
  check_hall "$RUN" "$killed" >/dev/null
done
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"
(cd "$RUN" && "$KESTRUNE" evolve --iterations 50 --jobs 2 --hall hall --hall-size 5 >"$WORKDIR/out3" 2>"$WORKDIR/err3") \
  || fail "evolve --hall after a kill ended with $?: $(cat "$WORKDIR/err3")"
[ "$(check_hall "$RUN")" = 5 ] || fail "not 5 warriors in the hall after the kills"
[ -z "$(ls -A "$RUN/hall/.scoring")" ] || fail "staged copies left: $(ls -A "$RUN/hall/.scoring")"

# --- its table against rank's on the same population, with pMARS's fixed positions ---
"$WRITER" "$RUN/kestrune.def" gridSize=8 "testPmarsCommand=pmars -b -f -l 200 -d 200" || fail "could not write the defaults file"
(cd "$RUN" && "$KESTRUNE" evolve --iterations 1 --jobs 4 --hall fixed --hall-size 1000 >/dev/null 2>"$WORKDIR/err-f") \
  || fail "evolve --hall fixed ended with $?: $(cat "$WORKDIR/err-f")"
(cd "$RUN" && "$KESTRUNE" rank --jobs 4 --csv rank.csv >/dev/null 2>"$WORKDIR/err-rank") || fail "rank: $(cat "$WORKDIR/err-rank")"
# One row for each distinct warrior of the population (its instruction lines: the fourth line up to
# "end"), as many as the evolution left, the copies of one warrior standing once.
code() {
  [ -f "$RUN/warcode/$1.red" ] || fail "no warrior file for cell $1"
  sed 's/\r$//' "$RUN/warcode/$1.red" | awk 'NR > 3 { if ($0 == "end") exit; print }' | md5sum
}
codes=$(tail -n +2 "$RUN/rank.csv" | cut -d, -f2 | while read -r cell; do code "$cell"; done | sort -u | wc -l)
hallCodes=$(tail -n +2 "$RUN/fixed/hall.csv" | cut -d, -f2 | while read -r cell; do code "$cell"; done | sort -u | wc -l)
[ "$(tail -n +2 "$RUN/fixed/hall.csv" | wc -l)" = "$codes" ] && [ "$hallCodes" = "$codes" ] \
  || fail "not one row for each of the $codes warriors: $(cat "$RUN/fixed/hall.csv")"
while IFS=, read -r _ cell rest; do
  want=$(grep "^[0-9]*,$cell," "$RUN/rank.csv" | cut -d, -f2-8 | tr -d '\r')
  got=$(printf '%s\n' "$cell,$rest" | cut -d, -f1-7)
  [ "$got" = "$want" ] || fail "the hall gives $got, rank $want"
done < <(tail -n +2 "$RUN/fixed/hall.csv" | tr -d '\r')
"$WRITER" "$RUN/kestrune.def" gridSize=8 || fail "could not write the defaults file"

# --- a population that dies out: the hall's last round still runs (on the copies it staged) ---
DIED=$WORKDIR/died
mkdir -p "$DIED"
copy_warriors -d "$DIED" imp.red stone.red paper.red seeker.red
printf '#!/bin/bash\nprintf "A by A scores 0\\nB by B scores 0\\nResults: 0 0 10\\n"\n' >"$DIED/zero-pmars"
chmod +x "$DIED/zero-pmars"
"$WRITER" "$DIED/kestrune.def" gridSize=4 startDensity=0.5 "pmarsBaseCommand=$DIED/zero-pmars -b" ||
  fail "could not write the defaults file"
status=0
(cd "$DIED" && timeout 60 "$KESTRUNE" evolve --jobs 2 --hall hall --hall-every 0.001 >"$WORKDIR/out-d" 2>"$WORKDIR/err-d") || status=$?
[ "$status" = 1 ] && grep -q "the population died out" "$WORKDIR/out-d" || fail "died out: $status $(cat "$WORKDIR/out-d")"
grep -q "^kestrune: the hall scores the warriors it has not seen$" "$WORKDIR/err-d" || fail "no last round: $(cat "$WORKDIR/err-d")"
check_hall "$DIED" >/dev/null
[ -z "$(ls -A "$DIED/hall/.scoring")" ] || fail "staged copies left after the population died out"

# --- a hall that cannot be used: one line, before the evolution ---
refused() {  # refused STATUS TEXT ARGS...: evolve ends with STATUS and the one line TEXT, nothing evolved
  local want=$1 text=$2 status=0
  shift 2
  before=$(head -n1 "$RUN/warcode/kestrune.dat")
  (cd "$RUN" && "$KESTRUNE" evolve --iterations 5 "$@" >"$WORKDIR/out-r" 2>"$WORKDIR/err-r") || status=$?
  [ "$status" = "$want" ] || fail "evolve $* ended with $status, not $want: $(cat "$WORKDIR/err-r")"
  # One line (a usage error has the usage line under it).
  [ "$(grep -vc '^usage: ' "$WORKDIR/err-r")" = 1 ] || fail "evolve $*: not one line: $(cat "$WORKDIR/err-r")"
  head -n1 "$WORKDIR/err-r" | grep -qF -- "$text" || fail "evolve $*: $(cat "$WORKDIR/err-r")"
  [ "$(head -n1 "$RUN/warcode/kestrune.dat")" = "$before" ] || fail "evolve $* evolved"
}
touch "$RUN/afile"
mkdir -p "$RUN/other"
echo "name,score" >"$RUN/other/hall.csv"
refused 2 "--hall-size takes a whole number" --hall hall --hall-size 0
refused 2 "--hall-every takes a number above 0" --hall hall --hall-every soon
refused 2 "--hall-every needs --hall DIR" --hall-every 5
refused 2 "--rounds needs --hall DIR" --rounds 50
refused 1 "kestrune: the hall afile is not a directory" --hall afile
refused 1 "kestrune: cannot make the hall afile/hall" --hall afile/hall
refused 2 "kestrune: other/hall.csv is not a hall's table" --hall other
refused 2 "kestrune: the hall cannot be the working directory" --hall warcode
if [ "$(id -u)" != 0 ]; then
  mkdir -p "$RUN/locked" && chmod 555 "$RUN/locked"
  refused 1 "kestrune: cannot make the hall locked/hall" --hall locked/hall
fi
mkdir -p "$WORKDIR/bare"
cp -r "$RUN/warcode" "$WORKDIR/bare/"
status=0
(cd "$WORKDIR/bare" && "$KESTRUNE" evolve --iterations 5 --hall hall >"$WORKDIR/out-b" 2>"$WORKDIR/err-b") || status=$?
[ "$status" = 1 ] && grep -q "kestrune: the hall has no opponents: no file matches the mask \*.red" "$WORKDIR/err-b" \
  || fail "without opponents: $status $(cat "$WORKDIR/err-b")"
[ ! -e "$WORKDIR/bare/hall" ] || fail "a hall was made without opponents"
pass
