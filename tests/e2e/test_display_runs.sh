# Display runs in pMARSV: R on the main screen goes straight back to the main screen when pMARSV
# ends; Start/eval 2 runs the test warrior and then pauses before the menu comes back, with what
# pMARSV printed (its results, or its complaint about a missing file) still on the screen above the
# pause line.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

command -v pmarsv >/dev/null 2>&1 || fail "pmarsv is not on PATH (run scripts/install-deps.sh)"
make_population
# An imp runs the whole 80000 cycles (about a second in text mode) with pMARSV's status line on show.
printf ';redcode-94\r\n;name AaAa\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ';redcode-94\r\n;name Test\r\n;author Tester\r\n;assert 1\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/test.war"

# The fight is on screen, then over (pMARSV wipes its screen and waits for a key): one key ends it.
finish_display_run() {
  wait_for_text "Cycle:"
  wait_for_text_gone "Cycle:"
  program_running || fail "the program ended during the display run"
  send_keys Enter
}

start_program
wait_main_screen
send_keys r
finish_display_run
wait_main_screen
assert_screen_lacks "press any key"

send_keys p
wait_row 22 "     Esc) Exit"
send_keys 1
wait_row 16 "     Press Esc when done"
# above_pause: the screen rows above the pause line, blank rows left out.
above_pause() {
  screen | sed 's/ *$//' | sed -n '/^       ---- press any key ----$/q;p' | grep -v '^$' || true
}
send_keys 2
finish_display_run
wait_for_text "       ---- press any key ----"
assert_screen_lacks "Press Esc when done"
[[ $(above_pause | tail -n1) =~ ^Test\ by\ Tester\ scores\ [0-9]+$ ]] ||
  fail "pMARSV's result is not on the screen above the pause line"
send_keys x
wait_row 16 "     Press Esc when done"
expect_row 4 "     A) Start Density            .5"
assert_screen_lacks "Test by Tester"
assert_screen_lacks "press any key"

# A test warrior file that is not there: pMARSV's complaint stays on view above the pause.
rm "$WORKDIR/test.war"
send_keys 2
wait_for_text "       ---- press any key ----"
above_pause | grep -q "Unable to open file 'test.war'" ||
  fail "pMARSV's complaint is not on the screen above the pause line"
program_running || fail "the program ended at the pause"
send_keys Down
wait_row 16 "     Press Esc when done"
assert_screen_lacks "Unable to open file"

send_keys Escape
wait_row 22 "     Esc) Exit"
send_keys Escape
wait_main_screen
send_keys q
expect_exit 0
pass
