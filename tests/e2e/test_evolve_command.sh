# kestrune evolve, the evolution without a screen, with the real pMARS:
# - from an empty directory it creates the starting population, evolves for the seconds asked,
#   writes the population file and prints a summary line; a second run carries on the counters;
# - SIGTERM and SIGHUP in the middle stop it: exit 0, every file sound, no simulator left running;
#   meanwhile a second evolve in the directory is refused (the directory's lock);
# - without a simulator the first battle ends it with status 8 and the reason;
# - a warcode/ with no warrior in it (only things that are no warriors: a FIFO, a directory) is
#   refused at once with one line and status 1, instead of waiting for iterations that never come;
# - a population that dies out during the run ends it at once: the summary says so, status 1;
# - score$.out is written as a run writes it: a symbolic link or a directory by that name is left
#   alone, with the line "cannot create" and why, and status 1;
# - on a terminal the progress is one status line rewritten in place.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

# Every file of the directory is sound: warriors end with "end" and pMARS assembles them, the
# population file holds two numbers, no temporary file is left.
check_files() {
  local dir=$1 f count=0
  [ -f "$dir/warcode/kestrune.dat" ] || fail "no population file in $dir"
  grep -Eq $'^ [0-9]+ \r$' <(sed -n 1p "$dir/warcode/kestrune.dat") || fail "population file line 1: $(sed -n 1p "$dir/warcode/kestrune.dat" | od -c | head -2)"
  grep -Eq $'^ [0-9]+ \r$' <(sed -n 2p "$dir/warcode/kestrune.dat") || fail "population file line 2"
  for f in "$dir"/warcode/*.red; do
    [ -e "$f" ] || continue
    count=$((count + 1))
    [ "$(tail -n1 "$f")" = $'end\r' ] || fail "$(basename "$f") does not end with end"
    [ "$(sed -n 2p "$f" | cut -c1-6)" = ";name " ] || fail "$(basename "$f") has no name line"
  done
  [ "$count" -gt 0 ] || fail "no warrior left in $dir"
  # pMARS assembles a sample of them.
  for f in $(ls "$dir"/warcode/*.red | head -n 40); do
    out=$(pmars -b -r 1 "$f" 2>&1) || fail "pmars does not assemble $(basename "$f"): $out"
  done
  ! ls -A "$dir" "$dir/warcode" | grep -q '^\.kestrune-[A-Za-z0-9]\{6\}$' || fail "temporary files left in $dir"
  [ ! -e "$dir/warcode/restart.dat" ] || fail "a restart file was left in $dir"
}

iterations_in() { head -n1 "$1/warcode/kestrune.dat" | tr -d ' \r'; }

# --- from an empty directory, for 5 seconds ---
RUN1=$WORKDIR/run1
mkdir -p "$RUN1"
(cd "$RUN1" && "$KESTRUNE" evolve --seconds 5 --jobs 4 >"$WORKDIR/out1" 2>"$WORKDIR/err1") \
  || fail "evolve ended with $?: $(cat "$WORKDIR/err1")"
grep -q "creating a starting population" "$WORKDIR/err1" || fail "no word of the creation: $(cat "$WORKDIR/err1")"
[ "$(wc -l <"$WORKDIR/out1")" = 1 ] || fail "not one summary line: $(cat "$WORKDIR/out1")"
grep -q "the time asked for is up" "$WORKDIR/out1" || fail "summary: $(cat "$WORKDIR/out1")"
check_files "$RUN1"
first=$(iterations_in "$RUN1")
[ "$first" -gt 0 ] || fail "no iteration counted"
grep -q "now at iteration $first," "$WORKDIR/out1" || fail "the summary does not name iteration $first: $(cat "$WORKDIR/out1")"
[ -s "$RUN1/score\$.out" ] || fail "the score file does not hold the last battle"
note "$first iterations in 5 s"

# --- a second run carries on where the first stopped ---
(cd "$RUN1" && "$KESTRUNE" evolve --iterations 30 --jobs 2 >"$WORKDIR/out2" 2>"$WORKDIR/err2") \
  || fail "second evolve ended with $?: $(cat "$WORKDIR/err2")"
! grep -q "creating" "$WORKDIR/err2" || fail "the population was created again"
[ "$(iterations_in "$RUN1")" = $((first + 30)) ] || fail "after 30 more: $(iterations_in "$RUN1"), was $first"
grep -q "^kestrune: 30 iterations" "$WORKDIR/out2" || fail "summary: $(cat "$WORKDIR/out2")"

# --- SIGTERM and SIGHUP in the middle, with battles slowed down so that several are running ---
for sig in TERM HUP; do
  RUN=$WORKDIR/run-$sig
  mkdir -p "$RUN"
  write_slow_pmars "$RUN/slow-pmars" "$RUN/pids" 0.2
  "$WRITER" "$RUN/kestrune.def" gridSize=8 "pmarsBaseCommand=$RUN/slow-pmars -b" || fail "could not write the defaults file"
  (cd "$RUN" && exec env "$(e2e_mark "$RUN")" "$KESTRUNE" evolve --jobs 6 >"$RUN/out" 2>"$RUN/err") &
  pid=$!
  for _ in $(seq 100); do
    [ -s "$RUN/pids" ] && [ "$(wc -l <"$RUN/pids")" -ge 12 ] && break
    sleep 0.1
  done
  [ -s "$RUN/pids" ] || fail "no battle started: $(cat "$RUN/err")"
  # The directory is locked while it runs.
  second=0
  (cd "$RUN" && "$KESTRUNE" evolve --iterations 1 >"$RUN/out-second" 2>"$RUN/err-second") || second=$?
  [ "$second" = 7 ] || fail "a second evolve in the directory ended with $second: $(cat "$RUN/err-second")"
  # From now on a run the program leaves behind stays, held, instead of ending soon by itself.
  : >"$RUN/slow-pmars.hold"
  kill -"$sig" "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "SIG$sig: exit status $status: $(cat "$RUN/err")"
  grep -q "stopped by SIG$sig" "$RUN/out" || fail "SIG$sig summary: $(cat "$RUN/out")"
  wait_marked_gone "$RUN" "SIG$sig: simulators outlived the program"
  rm "$RUN/slow-pmars.hold"
  check_files "$RUN"
  note "SIG$sig after $(wc -l <"$RUN/pids") battles: iteration $(iterations_in "$RUN")"
done

# --- no simulator: the first battle fails; exit 8 with the reason, the population file written ---
RUN4=$WORKDIR/run4
mkdir -p "$RUN4"
"$WRITER" "$RUN4/kestrune.def" gridSize=5 "pmarsBaseCommand=no-such-simulator -b" || fail "could not write the defaults file"
status=0
(cd "$RUN4" && "$KESTRUNE" evolve --seconds 20 >"$WORKDIR/out4" 2>"$WORKDIR/err4") || status=$?
[ "$status" = 8 ] || fail "without a simulator evolve ended with $status: $(cat "$WORKDIR/out4" "$WORKDIR/err4")"
grep -q "a battle gave no scores: no-such-simulator" "$WORKDIR/out4" || fail "summary: $(cat "$WORKDIR/out4")"
check_files "$RUN4"

# --- a population with no warrior: nothing to evolve ---
RUN5=$WORKDIR/run5
mkdir -p "$RUN5/warcode/Ba.red"
mkfifo "$RUN5/warcode/Aa.red"
status=0
(cd "$RUN5" && timeout 20 "$KESTRUNE" evolve --iterations 3 >"$WORKDIR/out5" 2>"$WORKDIR/err5") || status=$?
[ "$status" = 1 ] || fail "evolve of an empty population ended with $status: $(cat "$WORKDIR/out5" "$WORKDIR/err5")"
[ "$(cat "$WORKDIR/err5")" = "kestrune: nothing to evolve: warcode holds no warriors" ] || fail "line: $(cat "$WORKDIR/err5")"
[ -p "$RUN5/warcode/Aa.red" ] && [ -d "$RUN5/warcode/Ba.red" ] || fail "the empty population was touched"

# --- a population that dies out: the run ends at once with one line, the population file written ---
# The stand-in scores every battle 0 to 0: both warriors go, each time.
cat >"$WORKDIR/zero-pmars" <<'SCRIPT'
#!/bin/bash
printf 'A by A scores 0\nB by B scores 0\nResults: 0 0 10\n'
SCRIPT
chmod +x "$WORKDIR/zero-pmars"
for limit in "--iterations 100000" "--seconds 600"; do
  RUN7=$WORKDIR/run7
  rm -rf "$RUN7"
  mkdir -p "$RUN7"
  "$WRITER" "$RUN7/kestrune.def" gridSize=4 startDensity=0.3 "pmarsBaseCommand=$WORKDIR/zero-pmars -b" ||
    fail "could not write the defaults file"
  status=0
  # shellcheck disable=SC2086
  (cd "$RUN7" && timeout 60 "$KESTRUNE" evolve --seed 5 --jobs 3 $limit >"$WORKDIR/out7" 2>"$WORKDIR/err7") || status=$?
  [ "$status" = 1 ] || fail "$limit: a population that died out ended with $status: $(cat "$WORKDIR/out7" "$WORKDIR/err7")"
  [ "$(wc -l <"$WORKDIR/out7")" = 1 ] || fail "$limit: not one summary line: $(cat "$WORKDIR/out7")"
  grep -q " 0 warriors, .*; the population died out (CPU" "$WORKDIR/out7" || fail "$limit: summary: $(cat "$WORKDIR/out7")"
  ! ls "$RUN7"/warcode/*.red >/dev/null 2>&1 || fail "$limit: warriors left: $(ls "$RUN7/warcode")"
  died=$(iterations_in "$RUN7")
  [ -n "$died" ] && [ "$died" -gt 0 ] || fail "$limit: the population file holds no count: $(cat "$RUN7/warcode/kestrune.dat")"
  grep -q "now at iteration $died," "$WORKDIR/out7" || fail "$limit: the summary does not name iteration $died: $(cat "$WORKDIR/out7")"
  ! ls -A "$RUN7" "$RUN7/warcode" | grep -q '^\.kestrune-' || fail "$limit: temporary files left"
done
note "the population died out at iteration $died"

# --- score$.out a symbolic link, then a directory: refused as a run refuses it ---
RUN6=$WORKDIR/run6
mkdir -p "$RUN6"
# A full grid made anew for each: the first pass is a battle, so the evolution has a battle's output
# to write at its end.
"$WRITER" "$RUN6/kestrune.def" gridSize=4 startDensity=1 || fail "could not write the defaults file"
echo "the user's own" >"$WORKDIR/elsewhere"
for kind in link directory; do
  rm -rf "$RUN6/score\$.out" "$RUN6/warcode"
  if [ "$kind" = link ]; then ln -s "$WORKDIR/elsewhere" "$RUN6/score\$.out"; else mkdir "$RUN6/score\$.out"; fi
  status=0
  (cd "$RUN6" && "$KESTRUNE" evolve --iterations 5 --jobs 2 >"$WORKDIR/out6" 2>"$WORKDIR/err6") || status=$?
  [ "$status" = 1 ] || fail "score\$.out a $kind: status $status: $(cat "$WORKDIR/err6")"
  grep -qx 'kestrune: cannot create score\$.out: not a regular file' "$WORKDIR/err6" ||
    fail "score\$.out a $kind: $(cat "$WORKDIR/err6")"
  grep -q "^kestrune: 5 iterations" "$WORKDIR/out6" || fail "score\$.out a $kind: summary $(cat "$WORKDIR/out6")"
  if [ "$kind" = link ]; then
    [ -L "$RUN6/score\$.out" ] || fail "the link score\$.out was replaced"
    [ "$(cat "$WORKDIR/elsewhere")" = "the user's own" ] || fail "written through the link score\$.out"
  else
    [ -d "$RUN6/score\$.out" ] || fail "the directory score\$.out is gone"
  fi
done

# --- on a terminal: one status line, rewritten in place ---
RUN3=$WORKDIR/run3
mkdir -p "$RUN3"
"$WRITER" "$RUN3/kestrune.def" gridSize=6 || fail "could not write the defaults file"
start_command -c "$RUN3" "$KESTRUNE" evolve --seconds 3 --jobs 2
# (Cut to the terminal's width: the rate goes first when the line is longer.)
wait_for_regex "iteration [0-9,]+, survival score [0-9]+, [0-9]+ warriors, [0-9]+ lineages?(, [0-9.]+ iterations/s)?$"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS on a terminal"
[ "$(screen | grep -c '^iteration ')" = 1 ] || fail "more than one status line: $(screen)"
assert_screen_has "the time asked for is up"
check_files "$RUN3"
pass
