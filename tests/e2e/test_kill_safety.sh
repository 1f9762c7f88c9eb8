# SIGKILL at random moments loses no warrior. The program is started again and again in tmux: it
# creates starting populations (with start tests) and evolves them (with birth tests), and is killed
# with SIGKILL at a random moment of each run. After every kill each file in warcode/ is a complete
# warrior, the population file or the restart file; the working directory holds nothing half
# written; and the next start comes up and evolves on. Temporary files of interrupted writes are
# counted: they are never under a name the program reads, and the next start removes them.
#
# pMARS is stood in for by a quick script (random scores), so that many battles and births happen
# between kills. Settings:
#   KILL_SAFETY_KILLS   number of kills (default 50)
#   KILL_SAFETY_PMARS   "fake" (default) or "real" (the pMARS on PATH)
#   KILL_SAFETY_MAX_MS  longest wait before a kill, in milliseconds (default 700)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
KILLS=${KILL_SAFETY_KILLS:-50}
MAX_MS=${KILL_SAFETY_MAX_MS:-700}
E2E_TIMEOUT=${E2E_TIMEOUT:-60}

FAKE=$E2E_STATE/kill-safety-pmars
cat >"$FAKE" <<'SCRIPT'
#!/bin/bash
# A stand-in for pMARS: random scores for the two warriors named last.
r=10
while [ $# -gt 2 ]; do
  [ "$1" = -r ] && r=$2
  shift
done
m=$((3 * ${r%%.*}))
a=$((RANDOM % (m + 1)))
b=$((RANDOM % (m + 1)))
printf '%s by Fake scores %d\n%s by Fake scores %d\nResults: %d %d 0\n' "${1##*/}" "$a" "${2##*/}" "$b" "$a" "$b"
SCRIPT
chmod +x "$FAKE"
case ${KILL_SAFETY_PMARS:-fake} in
  fake) base="$FAKE -b" ;;
  real) command -v pmars >/dev/null || fail "pmars is not on PATH"; base="pmars -b" ;;
  *) fail "KILL_SAFETY_PMARS must be fake or real" ;;
esac
"$WRITER" "$WORKDIR/kestrune.def" gridSize=8 startDensity=0.6 startTesting=1 birthTesting=1 \
  requiredTestScore=50 delayBeforeTesting=0 roundsPerBattle=5 roundsForTest=3 maxWarriorLength=12 \
  "pmarsBaseCommand=$base" || fail "could not write the defaults file"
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
max_warriors=0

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

check_workdir() {
  local f name msg
  for f in "$WORKDIR"/warcode/* "$WORKDIR"/warcode/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    name=${f##*/}
    case $name in
      .kestrune-??????) temps=$((temps + 1)) ;;
      kestrune.dat) number_lines "$f" 2 || damage "population file: $(od -c "$f" | head -3)" ;;
      restart.dat) number_lines "$f" 1 || damage "restart file: $(od -c "$f" | head -3)" ;;
      [A-H][a-h].red) msg=$(complete_warrior "$f") || damage "$name is not complete ($msg)" ;;
      *) damage "unexpected file warcode/$name" ;;
    esac
  done
  for f in "$WORKDIR"/* "$WORKDIR"/.[!.]*; do
    [ -e "$f" ] || continue
    name=${f##*/}
    case $name in
      warcode) ;;
      .kestrune-??????) temps=$((temps + 1)) ;;
      kestrune.def) cmp -s "$f" "$E2E_STATE/kestrune.def" || damage "the defaults file changed" ;;
      test.war) [ "$(cat "$f")" = $';assert 1\r\njmp 0\r' ] || damage "test.war: $(od -c "$f" | head -3)" ;;
      'score$.out') ;;
      *) damage "unexpected file $name" ;;
    esac
  done
}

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
started() { at_question || at_main; }

while [ "$kills" -lt "$KILLS" ]; do
  # Now and then the user starts afresh; a grid that died out is started afresh too.
  if [ -d "$WORKDIR/warcode" ] && { [ "$(warrior_count)" -eq 0 ] || [ $((RANDOM % 10)) -eq 0 ]; }; then
    rm -rf "$WORKDIR/warcode"
  fi
  start_program
  e2e_poll 30 "the start-up screen (after kill $kills)" started
  # The start has removed what interrupted writes left.
  left=$(cd "$WORKDIR" && ls -d .kestrune-* warcode/.kestrune-* 2>/dev/null || true)
  [ -z "$left" ] || fail "temporary files still there after the start: $left"
  if at_question; then
    send_keys y
    creations=$((creations + 1))
    # Killed during the creation, or a little later during the evolution.
    if [ $((RANDOM % 2)) -eq 0 ]; then
      e2e_poll 30 "the main screen after the creation" at_main
      send_keys e
      evolutions=$((evolutions + 1))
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
  fi
  pause_ms "$(random_ms "$MAX_MS")"
  pid=$(program_pid) || pid=
  if [ -z "$pid" ]; then
    # It ended by itself (a failure path with its last line): that is no kill.
    wait_exit 10
    note "the program ended by itself with status $EXIT_STATUS: $(screen | grep -v '^$' | tail -n 2)"
    [ "$EXIT_STATUS" = 0 ] || fail "the program ended with status $EXIT_STATUS"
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
  check_workdir
done

note "$kills kills ($creations creations, $evolutions evolutions, $quits quits): $damaged damaged files," \
  "$temps temporary files left by interrupted writes (removed by the next start), up to $max_warriors warriors"
[ "$damaged" -eq 0 ] || fail "$damaged damaged files"
pass
