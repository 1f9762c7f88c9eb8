# The curses build of pMARS shows a fight in an 80x25 tmux pane and prints the results after a
# key is pressed at the end; this also exercises the tmux helpers that the other tests use.
# (At the end pMARS draws "Press any key .." and wipes the screen straight away, so the test
# waits for the status line to go instead.)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

command -v pmarsv >/dev/null 2>&1 || fail "pmarsv is not on PATH (run scripts/install-deps.sh)"
# Two imps never kill each other, so the fight runs the full 80000 cycles and stays on screen.
printf ';redcode-94\n;name Imp\n;author A. K. Dewdney\n;assert 1\nmov 0, 1\nend\n' >"$WORKDIR/imp.red"

start_command pmarsv -v 404 -r 1 imp.red imp.red
[ "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_width}x#{pane_height}')" = 80x25 ] \
  || fail "pane is not 80x25"
wait_for_regex 'Imp \[0\]: 1 +Imp \[1\]: 1 +Cycle: '
wait_for_text_gone "Cycle:"
program_running || fail "pmarsv ended without waiting for a key"
send_keys Enter
expect_exit 0
wait_for_text "Imp by A. K. Dewdney scores 1"
wait_for_regex '^Results: 0 0 1$'

pass
