# The terminal is given back in the modes it had, whichever way the program ends: its normal end,
# an unexpected error, or SIGTERM, SIGHUP, SIGINT and SIGQUIT sent to it (the signal still ends it,
# so the shell sees the usual status). Each run compares `stty -a` before and after, in the pane.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
DRIVER=$(dirname "$KESTRUNE")/console_driver
[ -x "$DRIVER" ] || fail "console_driver not built next to $KESTRUNE"

# run_in_shell PROGRAM: runs PROGRAM from a shell in the pane, between two `stty -a`; the shell
# writes its pid to shell.pid and "status N" on the screen when PROGRAM ends.
run_in_shell() {
  rm -f "$WORKDIR/before" "$WORKDIR/after" "$WORKDIR/shell.pid"
  start_command "$BASH" --norc -c \
    'ulimit -c 0; echo $$ > shell.pid; stty -a > before; "$0"; s=$?; stty -a > after; echo "status $s"; exec sleep 300' "$1"
}
# program_pid PROGRAM: the pid of PROGRAM while it runs under the shell.
program_pid() { pgrep -P "$(cat "$WORKDIR/shell.pid")" -x "$(basename "$1")" | head -1; }
drawn() { [ -n "$(screen | tr -d '[:space:]')" ]; }
expect_status() {
  wait_for_text "status $1" 10
  [ -s "$WORKDIR/after" ] || fail "no stty after the program"
  diff "$WORKDIR/before" "$WORKDIR/after" >&2 || fail "terminal modes differ after $2"
  [ "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{cursor_flag},#{keypad_cursor_flag}')" = 1,0 ] \
    || fail "cursor or keypad mode not restored after $2"
}

for sig in TERM HUP INT QUIT; do
  run_in_shell "$DRIVER"
  wait_for_text "Ready"
  send_keys h  # a hidden cursor must come back too
  wait_for_text "code 104"
  pid=$(program_pid "$DRIVER")
  [ -n "$pid" ] || fail "driver pid not found"
  kill -s "$sig" "$pid"
  expect_status "$((128 + $(kill -l "$sig")))" "SIG$sig"
done

run_in_shell "$DRIVER"
wait_for_text "Ready"
send_keys x
expect_status 2 "an exception"
assert_screen_has "Driver stopped: driver asked to fail"

run_in_shell "$DRIVER"
wait_for_text "Ready"
send_keys q
expect_status 0 "the normal end"

# A line that ends the program (here: a defaults file with bad data) stays readable, once, right
# where the program wrote it, with the shell's next output below it.
printf 'abc\n-5\n' >"$WORKDIR/kestrune.def"
run_in_shell "$KESTRUNE"
expect_status 3 "the bad-data line"
[ "$(screen | grep -c 'Bad data in kestrune.def file - correct or delete')" = 1 ] \
  || fail "the bad-data line is not shown exactly once"
[ "$(screen | grep -A1 '^Bad data in kestrune.def file - correct or delete$')" = \
  "Bad data in kestrune.def file - correct or delete
status 3" ] || fail "the shell's output does not follow the bad-data line"
rm "$WORKDIR/kestrune.def"

# The program itself on its main screen, in a directory with a small population: SIGTERM, and Q,
# which ends on the cleared screen with the shell's next output at the top.
mkdir -p "$WORKDIR/warcode"
printf ';redcode-94\n;assert 1\nmov 0, 1\nend\n' >"$WORKDIR/warcode/Aa.red"
run_in_shell "$KESTRUNE"
wait_for_text "Q) Quit"
pid=$(program_pid "$KESTRUNE")
[ -n "$pid" ] || fail "program pid not found"
kill -TERM "$pid"
expect_status 143 "SIGTERM to the program"

run_in_shell "$KESTRUNE"
wait_for_text "Q) Quit"
send_keys q
expect_status 0 "Q"
[ "$(screen_line 1)" = "status 0" ] || fail "Q did not leave the cleared screen: $(screen | head -3)"

pass
