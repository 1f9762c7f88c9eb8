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

# The program itself, in a directory with a small population: whatever it shows first, SIGTERM (or
# its own end) leaves the terminal as it was.
mkdir -p "$WORKDIR/warcode"
printf ';redcode-94\n;assert 1\nmov 0, 1\nend\n' >"$WORKDIR/warcode/Aa.red"
run_in_shell "$KESTRUNE"
e2e_poll 10 "the program to draw or end" drawn
if pid=$(program_pid "$KESTRUNE") && [ -n "$pid" ]; then
  kill -TERM "$pid"
  expect_status 143 "SIGTERM to the program"
else
  wait_for_regex "^status [0-9]+$" 10
  diff "$WORKDIR/before" "$WORKDIR/after" >&2 || fail "terminal modes differ after the program's end"
fi

pass
