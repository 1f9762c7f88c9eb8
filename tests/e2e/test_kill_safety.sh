# SIGKILL at random moments loses no warrior. The program is started again and again in tmux: it
# creates starting populations (with start tests) and evolves them (with birth tests), and is killed
# with SIGKILL at a random moment of each run. After every kill each file in warcode/ is a complete
# warrior, the population file or the restart file; the working directory holds nothing half
# written; and the next start comes up and evolves on. Temporary files of interrupted writes are
# counted: they are never under a name the program reads, and the next start removes them.
#
# A creation cut short leaves the restart file naming the cell it was making: no warrior stands in a
# cell after that one, the screen never showed a later cell, and the next start asks to continue
# ("Continue creating starting population?", or "Create" when the cell is the first one) and goes on
# from that cell. A restart file found at the start stays until the question is answered.
#
# Then `kestrune evolve --jobs 8` is killed a few times: after the next start, warcode/ holds the
# warriors of a whole number of iterations of its seed (those of `evolve --jobs 1` from the same
# population), whatever the kill cut short: nothing of a battle or birth not yet counted is seen under
# a warrior's name, and what was set aside ahead of its turn is put back.
#
# pMARS is stood in for by a quick script (random scores), so that many battles and births happen
# between kills. Settings:
#   KILL_SAFETY_KILLS   number of kills (default 50)
#   KILL_SAFETY_PMARS   "fake" (default) or "real" (the pMARS on PATH)
#   KILL_SAFETY_MAX_MS  longest wait before a kill, in milliseconds (default 700)
#   KESTRUNE_TEST_SEED  seed of the run's random choices (default: a fresh one). The test prints the
#                       seed it uses; giving it again replays the same choices: when to kill, what
#                       the user does, the program's --seed for every start and the stand-in's
#                       scores (the moments themselves still depend on the machine's timing).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
SEED=${KESTRUNE_TEST_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
[[ $SEED =~ ^[0-9]+$ ]] || fail "KESTRUNE_TEST_SEED must be a whole number, not \"$SEED\""
note "seed $SEED (KESTRUNE_TEST_SEED=$SEED replays this run)"
RANDOM=$SEED
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
KILLS=${KILL_SAFETY_KILLS:-50}
MAX_MS=${KILL_SAFETY_MAX_MS:-700}
E2E_TIMEOUT=${E2E_TIMEOUT:-60}

FAKE=$E2E_STATE/kill-safety-pmars
# Random scores, drawn from the test's seed and the two files' contents. Each run is counted in
# $KILL_SAFETY_RUNS, and the warriors as they stand noted in $KILL_SAFETY_SNAPSHOTS, where these are set.
write_scoring_pmars "$FAKE" "$SEED" '[ -z "${KILL_SAFETY_RUNS:-}" ] || echo x >>"$KILL_SAFETY_RUNS"
[ -z "${KILL_SAFETY_SNAPSHOTS:-}" ] || (cd warcode && tail -v -n +1 -- [A-Z][a-z].red 2>/dev/null | cksum) >>"$KILL_SAFETY_SNAPSHOTS"'
case ${KILL_SAFETY_PMARS:-fake} in
  fake) base="$FAKE -b" ;;
  real) command -v pmars >/dev/null || fail "pmars is not on PATH"; base="pmars -b" ;;
  *) fail "KILL_SAFETY_PMARS must be fake or real" ;;
esac
# write_defaults FILE SIMULATOR_BASE_COMMAND
write_defaults() {
  "$WRITER" "$1" gridSize=8 startDensity=0.6 startTesting=1 birthTesting=1 \
    requiredTestScore=50 delayBeforeTesting=0 roundsPerBattle=5 roundsForTest=3 maxWarriorLength=12 \
    "pmarsBaseCommand=$2" || fail "could not write the defaults file"
}
write_defaults "$WORKDIR/kestrune.def" "$base"
cp "$WORKDIR/kestrune.def" "$E2E_STATE/kestrune.def"

# A session of its own keeps the tmux server up while the program's session is replaced run after
# run (a server left without sessions exits, and may do so under the next start).
e2e_tmux new-session -d -s keep -x 80 -y 25 "sleep 100000" || fail "could not start tmux"

damaged=0
temps=0
kills=0
creations=0
evolutions=0
quits=0
continuations=0
max_warriors=0
SIDE=8

damage() {
  damaged=$((damaged + 1))
  note "after kill $kills: $*"
}

# A complete warrior as the program writes it: the three header lines, instruction lines of 21
# characters, "end", every line ended by CR LF.
complete_warrior() {
  awk -v name="${1##*/}" '
    { if (sub(/\r$/, "") == 0) bad = "a line without CR LF" }
    NR == 1 && $0 != ";Kestrune Warrior" { bad = "line 1" }
    NR == 2 && $0 !~ /^;name ....$/ { bad = "line 2" }
    NR == 3 && $0 != ";assert 1" { bad = "line 3" }
    NR > 3 { last = $0; if ($0 != "end" && length($0) != 21) bad = "instruction line " NR }
    END {
      if (NR < 5) bad = "only " NR " lines"
      else if (last != "end") bad = "no end line"
      if (bad != "") { print name ": " bad; exit 1 }
    }' "$1" && [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ]
}

number_lines() {  # FILE COUNT: COUNT lines of written number text
  [ "$(wc -l <"$1")" -eq "$2" ] && ! grep -qv $'^[ -][0-9.E+-]* \r$' "$1"
}

restart_line() {  # FILE: one line, the column from position 1, the row from position 15
  [ "$(wc -l <"$1")" -eq 1 ] && grep -q $'^ [0-9]\{1,2\} *$' <(cut -c 1-14 "$1") &&
    grep -q $'^[0-9]\{1,2\} \r$' <(cut -c 16- "$1") && [ "$(cut -c 15 "$1")" = " " ]
}

check_workdir() {
  local f name msg
  for f in "$WORKDIR"/warcode/* "$WORKDIR"/warcode/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    name=${f##*/}
    case $name in
      .kestrune-tmp-*.partial) temps=$((temps + 1)) ;;
      kestrune.dat) number_lines "$f" 2 || damage "population file: $(od -c "$f" | head -3)" ;;
      restart.dat) restart_line "$f" && restart_position_sound || damage "restart file: $(od -c "$f" | head -3)" ;;
      [A-H][a-h].red) msg=$(complete_warrior "$f") || damage "$name is not complete ($msg)" ;;
      *) damage "unexpected file warcode/$name" ;;
    esac
  done
  for f in "$WORKDIR"/* "$WORKDIR"/.[!.]*; do
    [ -e "$f" ] || continue
    name=${f##*/}
    case $name in
      warcode) ;;
      .kestrune-tmp-*.partial) temps=$((temps + 1)) ;;
      .kestrune.lock) ;;
      kestrune.def) cmp -s "$f" "$E2E_STATE/kestrune.def" || damage "the defaults file changed" ;;
      test.war) [ "$(cat "$f")" = $';assert 1\r\njmp 0\r' ] || damage "test.war: $(od -c "$f" | head -3)" ;;
      'score$.out') ;;
      *) damage "unexpected file $name" ;;
    esac
  done
}

# The position of the restart file as a number of the visit order (column by column), or nothing.
restart_index() {
  [ -f "$WORKDIR/warcode/restart.dat" ] || return 1
  awk -v side="$SIDE" 'NR == 1 { print ($1 - 1) * side + ($2 - 1) }' "$WORKDIR/warcode/restart.dat"
}
cell_index() {  # CELL (e.g. Cb): its number in the visit order
  local col=$(($(printf '%d' "'${1:0:1}") - 65)) row=$(($(printf '%d' "'${1:1:1}") - 97))
  echo $((col * SIDE + row))
}
# The cell the creation screen showed last, as a number of the visit order, or nothing.
shown_index() {
  local line
  line=$(screen | grep -o 'Working on warrior [0-9]* , [0-9]*' | tail -n 1) || return 1
  set -- ${line//,/ }
  echo $((($4 - 1) * SIDE + ($5 - 1)))
}
# The restart file names the cell the creation was making: no warrior was written after it (every
# creation here starts in an empty directory and goes column by column), and the screen showed no
# later cell.
restart_position_sound() {
  local at f shown
  at=$(restart_index) || return 1
  for f in "$WORKDIR"/warcode/[A-H][a-h].red; do
    [ -e "$f" ] || continue
    f=${f##*/}
    [ "$(cell_index "${f:0:2}")" -le "$at" ] || { note "warrior ${f:0:2} after the restart position $at"; return 1; }
  done
  if [ "$check_shown" = 1 ] && shown=$(shown_index) && [ "$shown" -gt "$at" ]; then
    note "the screen showed cell $shown, the restart file names $at"
    return 1
  fi
}
check_shown=0

warrior_count() { find "$WORKDIR/warcode" -maxdepth 1 -name '[A-H][a-h].red' 2>/dev/null | wc -l; }
program_pid() {
  local shell
  shell=$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}' 2>/dev/null) || return 1
  pgrep -P "$shell" -x "$(basename "$KESTRUNE")" | head -n1
}
fakes_running() { pgrep -f "$FAKE" >/dev/null; }
random_ms() { echo $(((RANDOM * 32768 + RANDOM) % ($1 + 1))); }
pause_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
at_question() { e2e_screen_has "starting population? (Y/N)"; }
at_main() { e2e_screen_has "E) Evolve warriors"; }
in_later_column() { e2e_screen_matches 'Working on warrior [2-9] ,'; }
past_first_cell() { local s; s=$(screen) && grep -q 'Working on warrior' <<<"$s" && ! grep -q 'Working on warrior 1 , 1 ' <<<"$s"; }
started() { at_question || at_main; }

while [ "$kills" -lt "$KILLS" ]; do
  # Now and then the user starts afresh; a grid that died out is started afresh too. A creation cut
  # short is mostly continued.
  if [ -e "$WORKDIR/warcode/restart.dat" ]; then
    [ $((RANDOM % 10)) -ne 0 ] || [ "$continuations" -eq 0 ] || rm -rf "$WORKDIR/warcode"
  elif [ -d "$WORKDIR/warcode" ] && { [ $((RANDOM % 3)) -eq 0 ] || [ "$(warrior_count)" -eq 0 ]; }; then
    rm -rf "$WORKDIR/warcode"
  fi
  restart_before=$(cat "$WORKDIR/warcode/restart.dat" 2>/dev/null) || restart_before=
  resume_at=$(restart_index) || resume_at=
  had_population_dir=0
  [ ! -d "$WORKDIR/warcode" ] || had_population_dir=1
  start_program --seed "$(((RANDOM << 15) | RANDOM))"
  e2e_poll 30 "the start-up screen (after kill $kills)" started
  # The start has removed what interrupted writes left.
  left=$(cd "$WORKDIR" && ls -d .kestrune-tmp-* warcode/.kestrune-tmp-* 2>/dev/null || true)
  [ -z "$left" ] || fail "temporary files still there after the start: $left"
  # A creation that was cut short is offered to be continued; nothing else asks.
  if [ -n "$resume_at" ]; then
    at_question || fail "a restart file at position $resume_at, and the start did not ask to continue"
    if [ "$resume_at" -gt 0 ]; then
      e2e_screen_has " Continue creating starting population? (Y/N)" || fail "no continuation question"
      continuations=$((continuations + 1))
    else
      e2e_screen_has " Create starting population? (Y/N)" || fail "no creation question"
    fi
  elif [ "$had_population_dir" = 1 ] && at_question; then
    fail "the start asked to create a population with no restart file"
  fi
  check_shown=0
  if at_question; then
    if [ $((RANDOM % 8)) -eq 0 ]; then
      # Killed at the question: the restart file stays as it was found.
      pause_ms "$(random_ms 200)"
      pid=$(program_pid) || fail "the program ended at the question"
      kill -KILL "$pid"
      kills=$((kills + 1))
      wait_exit 10
      [ "$(cat "$WORKDIR/warcode/restart.dat" 2>/dev/null)" = "$restart_before" ] ||
        fail "the restart file changed at the question: \"$restart_before\" became \"$(cat "$WORKDIR/warcode/restart.dat" 2>/dev/null)\""
      check_workdir
      continue
    fi
    send_keys y
    creations=$((creations + 1))
    check_shown=1
    # Killed during the creation (once it is past its first cell, however slow the machine is; a
    # creation is quick here), or a little later during the evolution. Half way through the kills
    # with no continuation yet, a creation is killed as soon as it works in its second column.
    if [ "$continuations" -eq 0 ] && [ "$kills" -ge $((KILLS / 2)) ]; then
      e2e_poll 30 "the creation to reach its second column" eval 'in_later_column || at_main'
      wait_ms=0
    else
      e2e_poll 30 "the creation to get past its first cell" eval 'past_first_cell || at_main'
      wait_ms=$((MAX_MS / 4))
    fi
    if [ "$wait_ms" -gt 0 ] && [ $((RANDOM % 3)) -eq 0 ]; then
      e2e_poll 30 "the main screen after the creation" at_main
      send_keys e
      evolutions=$((evolutions + 1))
      wait_ms=$MAX_MS
    fi
  elif [ $((RANDOM % 12)) -eq 0 ]; then
    # A clean quit now and then: it writes the population file.
    send_keys q
    expect_exit 0
    quits=$((quits + 1))
    check_workdir
    continue
  else
    send_keys e
    evolutions=$((evolutions + 1))
    wait_for_text "Iteration"
    wait_ms=$MAX_MS
  fi
  pause_ms "$(random_ms "$wait_ms")"
  pid=$(program_pid) || pid=
  if [ -z "$pid" ]; then
    # It ended by itself (a failure path with its last line): that is no kill.
    wait_exit 10
    note "the program ended by itself with status $EXIT_STATUS: $(screen | grep -v '^$' | tail -n 2)"
    # One of the endings with a line of their own (README, "Exit status"); never a crash.
    case $EXIT_STATUS in 0 | 3 | 4 | 5 | 6) ;; *) fail "the program ended with status $EXIT_STATUS" ;; esac
    check_workdir
    continue
  fi
  kill -KILL "$pid"
  kills=$((kills + 1))
  wait_exit 10
  [ "$EXIT_STATUS" = 137 ] || fail "status $EXIT_STATUS after SIGKILL"
  e2e_poll 10 "the simulator runs of the killed program to end" eval '! fakes_running'
  n=$(warrior_count)
  [ "$n" -le "$max_warriors" ] || max_warriors=$n
  # A creation killed on its work screen keeps its restart file, at or after the cell it resumed
  # from (unless it had finished: then the population file is there and the restart file gone).
  if [ "$check_shown" = 1 ] && { e2e_screen_has "warrior creation..." || e2e_screen_has "warrior population..."; }; then
    if at=$(restart_index); then
      [ -z "$resume_at" ] || [ "$at" -ge "$resume_at" ] || fail "the restart position $at is before $resume_at, where the creation resumed"
    else
      [ -f "$WORKDIR/warcode/kestrune.dat" ] || fail "a creation was killed and left no restart file"
    fi
  fi
  check_workdir
done

# --- kill -9 of evolve --jobs 8, then the next start: the warriors of a whole number of iterations ---
# The reference evolves the same population with the same seed one attempt at a time; every counted
# iteration here is a battle or a birth test, so the warriors after each count are among those the
# stand-in notes at its runs (or the reference's last). The stand-in runs here whichever simulator
# the kills above used: only it counts the runs and gives the same scores to the reference.
warriors_sum() { (cd "$1/warcode" && tail -v -n +1 -- [A-Z][a-z].red 2>/dev/null | cksum); }
for try in 1 2 3; do
  NINE=$E2E_STATE/nine-$try
  mkdir -p "$NINE/start"
  write_defaults "$NINE/start/kestrune.def" "$FAKE -b"
  evolve_seed=$(((RANDOM << 15) | RANDOM))
  (cd "$NINE/start" && "$KESTRUNE" evolve --seed "$evolve_seed" --iterations 1 --jobs 1 >/dev/null 2>"$NINE/err") ||
    fail "the population for kill -9 number $try: $(cat "$NINE/err")"
  rm -f "$NINE/start/score\$.out"
  cp -r "$NINE/start" "$NINE/killed"
  cp -r "$NINE/start" "$NINE/reference"
  (cd "$NINE/killed" && KILL_SAFETY_RUNS=$NINE/runs exec "$KESTRUNE" evolve --seed "$evolve_seed" --jobs 8 >/dev/null 2>&1) &
  pid=$!
  e2e_poll 30 "the first runs of evolve --jobs 8" eval '[ -s "$NINE/runs" ]'
  pause_ms "$((100 + $(random_ms 400)))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  e2e_poll 10 "the simulator runs of the killed evolve to end" eval '! fakes_running'
  # The next start: the screen program comes up and quits.
  start_command -c "$NINE/killed" "$KESTRUNE"
  wait_for_text "E) Evolve warriors"
  send_keys q
  expect_exit 0
  left=$(cd "$NINE/killed" && ls -d .kestrune-tmp-* warcode/.kestrune-tmp-* 2>/dev/null || true)
  [ -z "$left" ] || fail "hidden files after the start that followed kill -9 number $try: $left"
  runs=$(wc -l <"$NINE/runs")
  (cd "$NINE/reference" && KILL_SAFETY_SNAPSHOTS=$NINE/snapshots "$KESTRUNE" evolve --seed "$evolve_seed" \
    --iterations "$runs" --jobs 1 >/dev/null 2>"$NINE/err") || fail "the reference evolution: $(cat "$NINE/err")"
  warriors_sum "$NINE/reference" >>"$NINE/snapshots"
  grep -qxF "$(warriors_sum "$NINE/killed")" "$NINE/snapshots" ||
    fail "after kill -9 number $try of evolve --seed $evolve_seed --jobs 8 ($runs runs) and the next start, the warriors are those of no whole number of iterations"
  note "kill -9 of evolve --jobs 8 after $runs runs: the warriors of a whole number of iterations after the next start"
done

note "seed $SEED: $kills kills ($creations creations, $continuations continued, $evolutions evolutions, $quits quits):" \
  "$damaged damaged files," \
  "$temps temporary files left by interrupted writes (removed by the next start), up to $max_warriors warriors"
[ "$damaged" -eq 0 ] || fail "$damaged damaged files"
[ "$KILLS" -lt 20 ] || [ "$continuations" -gt 0 ] || fail "no creation was continued in $KILLS kills"
pass
