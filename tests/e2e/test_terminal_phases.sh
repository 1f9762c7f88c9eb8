# The terminal after every way the program ends, from each phase: the fatal lines (bad data, the
# reproduction error, the general error line, the restart path after Ctrl-C in a start test),
# SIGTERM and SIGHUP while a battle runs and while the creation question waits, and Ctrl-C in the
# phases where it is an ordinary key, ends only the simulator or stops a benchmark. Each run compares
# `stty -a` before and after in the pane, and the program's last line must stand whole on the screen
# above the shell's next output. pMARS is stood in for by a script that answers at once, or hangs while the file
# "hang" exists. A signal that ends the program ends the simulator it was running first (the fake,
# or the real pMARSV of a display run).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"

FAKE=$E2E_STATE/phases-pmars
cat >"$FAKE" <<'SCRIPT'
#!/bin/sh
if [ -e hang ]; then echo $$ >started.txt; exec sleep 60; fi
while [ $# -gt 2 ]; do shift; done
echo "$1 by Fake scores 12"; echo "$2 by Fake scores 9"; echo "Results: 4 3 0"
SCRIPT
chmod +x "$FAKE"

# fresh SETTINGS...: an empty working directory with these defaults.
fresh() {
  (cd "$WORKDIR" && rm -rf -- * .[!.]* 2>/dev/null) || true
  "$WRITER" "$WORKDIR/kestrune.def" gridSize=4 "pmarsBaseCommand=$FAKE -b" "testPmarsCommand=$FAKE -b" \
    benchmarkMask=opponents/*.red "$@" || fail "could not write the defaults file"
}
population() {  # a small population: Aa and Bb, and the population file
  mkdir -p "$WORKDIR/warcode" "$WORKDIR/opponents"
  printf ';Kestrune Warrior\r\n;name %s\r\n;assert 1\r\nmov.i  $ 0   , $ 1   \r\nend\r\n' AaAa >"$WORKDIR/warcode/Aa.red"
  printf ';Kestrune Warrior\r\n;name %s\r\n;assert 1\r\nmov.i  $ 0   , $ 1   \r\nend\r\n' BbBb >"$WORKDIR/warcode/Bb.red"
  printf ' 0 \r\n 95 \r\n' >"$WORKDIR/warcode/kestrune.dat"
  printf ';assert 1\njmp 0\nend\n' >"$WORKDIR/opponents/one.red"
}

# run_in_shell: the program run from a shell in the pane, between two `stty -a`; the shell writes
# its pid to shell.pid and "status N" on the screen when the program ends.
run_in_shell() {
  rm -f "$E2E_STATE/before" "$E2E_STATE/after" "$E2E_STATE/shell.pid" "$WORKDIR/started.txt"
  start_command "$BASH" --norc -c \
    'ulimit -c 0; echo $$ >"$1/shell.pid"; stty -a >"$1/before"; "$0"; s=$?; stty -a >"$1/after"; echo "status $s"; exec sleep 300' \
    "$KESTRUNE" "$E2E_STATE"
}
program_pid() { pgrep -P "$(cat "$E2E_STATE/shell.pid")" -x "$(basename "$KESTRUNE")" | head -n1; }
child_started() { [ -s "$WORKDIR/started.txt" ]; }
# child_gone PID WHAT: the process has ended (a zombie waiting for init counts as ended).
process_ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }
child_gone() {
  [ -n "$1" ] || fail "no child recorded for $2"
  e2e_poll 5 "the simulator to end after $2" process_ended "$1"
}

# ends_with STATUS WHAT [LAST_LINE_REGEX]: the program ended with STATUS, the terminal modes are
# those it found, and the last line before the shell's "status" line matches the regex (blanks
# before it are the place it was written at); that line is on the screen once.
ends_with() {
  local status=$1 what=$2 regex=${3:-} rows n
  wait_for_text "status $status" 15
  [ -s "$E2E_STATE/after" ] || fail "no stty after $what"
  diff "$E2E_STATE/before" "$E2E_STATE/after" >&2 || fail "terminal modes differ after $what"
  [ "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{cursor_flag},#{keypad_cursor_flag}')" = 1,0 ] ||
    fail "cursor or keypad mode not restored after $what"
  if [ -n "$regex" ]; then
    rows=$(screen)
    n=$(grep -n "^status $status\$" <<<"$rows" | tail -n1 | cut -d: -f1)
    [ -n "$n" ] && [ "$n" -gt 1 ] || fail "no status line after $what"
    last=$(sed -n "$((n - 1))p" <<<"$rows" | sed 's/^ *//; s/ *$//')
    [[ $last =~ $regex ]] || fail "last line after $what is \"$last\""
    [ "$(grep -cF -- "$last" <<<"$rows")" = 1 ] || fail "the last line after $what is on the screen more than once"
    note "$what: $last"
  fi
}

# The fatal lines, each with its exit status (README, "Exit status").
fresh
sed -i '9s/.*/ 2 \r/' "$WORKDIR/kestrune.def"
run_in_shell
ends_with 3 "bad data" '^Bad data in kestrune\.def file - correct or delete$'

# The reproduction error: every neighbour of Aa holds a directory under its warrior name, so the
# child cannot be written. (A broken warrior planted before E keeps the evolution from starting:
# test_import.sh.)
neighbours_blocked() {  # the eight neighbours of Aa on a grid whose last column and row are $1
  local c r
  for c in A B "$1"; do
    for r in a b "$(tr 'A-Z' 'a-z' <<<"$1")"; do
      [ "$c$r" = Aa ] || { rm -f "$WORKDIR/warcode/$c$r.red"; mkdir "$WORKDIR/warcode/$c$r.red"; }
    done
  done
}
fresh
population
neighbours_blocked D
run_in_shell
wait_for_text "Q) Quit"
send_keys e
ends_with 6 "the reproduction error" '^Repro error, cannot write Aa[A-D][a-d]: is a directory; AaAa kept$'

# A hand-written warrior in a cell: E names it and how to bring it in, and evolves nothing.
fresh
population
printf ';redcode-94\r\n;name Mine\r\n;assert 1\r\njmp 0\r\n' >"$WORKDIR/warcode/Cc.red"
run_in_shell
wait_for_text "Q) Quit"
send_keys e
wait_for_text "warcode/Cc.red is not in Kestrune's warrior format"
wait_for_text "press any key"
send_keys x
wait_for_text "Q) Quit"
send_keys q
ends_with 0 "a hand-written warrior and Q" ""
[ "$(cat "$WORKDIR/warcode/Cc.red")" = "$(printf ';redcode-94\r\n;name Mine\r\n;assert 1\r\njmp 0\r\n')" ] ||
  fail "the hand-written warrior was changed"

# On a 21x21 grid the evolution's text reaches row 24: the line goes below it, still only once.
fresh gridSize=21
population
neighbours_blocked U
run_in_shell
wait_for_text "Q) Quit"
send_keys e
ends_with 6 "the reproduction error on a 21x21 grid" '^Repro error, cannot write Aa[A-U][a-u]: is a directory; AaAa kept$'

fresh
population
rm "$WORKDIR/kestrune.def"
mkdir "$WORKDIR/kestrune.def"
run_in_shell
wait_for_text "Q) Quit"
send_keys p
wait_for_text "4) Save as defaults"
send_keys 4
ends_with 4 "a failed save" '^Error +[0-9]+ +at +[0-9]+$'

fresh startTesting=1 requiredTestScore=0
: >"$WORKDIR/hang"
run_in_shell
wait_for_text "starting population? (Y/N)"
send_keys y
e2e_poll 15 "the start test" child_started
send_keys C-c
ends_with 5 "Ctrl-C in a start test" '^Writing restart file\.\.\.$'

# Signals while a battle runs (the terminal's signal keys are on for the child) and while the
# creation question waits.
for sig in TERM HUP; do
  fresh
  population
  run_in_shell
  wait_for_text "Q) Quit"
  : >"$WORKDIR/hang"
  send_keys e
  e2e_poll 15 "a battle" child_started
  kill -s "$sig" "$(program_pid)"
  ends_with "$((128 + $(kill -l "$sig")))" "SIG$sig during a battle"
  child_gone "$(cat "$WORKDIR/started.txt")" "SIG$sig during a battle"
done
# The same while the real pMARSV shows a warrior (two imps: the fight lasts, then pMARSV waits for
# a key): it owns the terminal then, and must not go on drawing on it once the program has ended.
if command -v pmarsv >/dev/null 2>&1; then
  for sig in TERM HUP; do
    fresh "pmarsvBaseCommand=pmarsv -b"
    population
    run_in_shell
    wait_for_text "Q) Quit"
    send_keys r
    e2e_poll 15 "pMARSV to start" pgrep -P "$(program_pid)" -x pmarsv
    display=$(pgrep -P "$(program_pid)" -x pmarsv)
    sleep 0.3
    kill -s "$sig" "$(program_pid)"
    ends_with "$((128 + $(kill -l "$sig")))" "SIG$sig during a display run"
    child_gone "$display" "SIG$sig during a display run"
  done
else
  note "pmarsv is not on PATH: display runs not tested"
fi
fresh
run_in_shell
wait_for_text "starting population? (Y/N)"
kill -s HUP "$(program_pid)"
ends_with 129 "SIGHUP at the creation question"

# Ctrl-C as an ordinary key: at the main screen, in the Parameters menu and its prompt, in the List
# tool; Ctrl-C that ends only the simulator: an evolution battle; and Ctrl-C that stops a benchmark
# (its battles ended, the main screen again).
fresh
population
run_in_shell
wait_for_text "Q) Quit"
send_keys C-c
sleep 0.2
send_keys p
wait_for_text "4) Save as defaults"
send_keys C-c a
wait_for_text "?"
send_keys C-c 9 7 Enter
wait_for_text "A) Minimum survival score  97"
send_keys Escape
wait_for_text "Q) Quit"
send_keys l
wait_for_text ";Kestrune Warrior"
send_keys C-c Escape
wait_for_text "Q) Quit"
: >"$WORKDIR/hang"
send_keys e
e2e_poll 15 "a battle" child_started
send_keys C-c
wait_for_text "Q) Quit"
rm -f "$WORKDIR/started.txt"
send_keys b
e2e_poll 15 "a benchmark battle" child_started
send_keys C-c
wait_for_text "Q) Quit"
assert_screen_lacks "(press any key)"
child_gone "$(cat "$WORKDIR/started.txt")" "Ctrl-C in a benchmark"
rm "$WORKDIR/hang"
send_keys q
ends_with 0 "Ctrl-C in each phase"
pass
