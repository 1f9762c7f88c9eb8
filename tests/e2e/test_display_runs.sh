# Display runs in pMARSV: R on the main screen goes straight back to the main screen when pMARSV
# ends; Start/eval 2 runs the test warrior and then pauses before the menu comes back.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

command -v pmarsv >/dev/null 2>&1 || fail "pmarsv is not on PATH (run scripts/install-deps.sh)"
make_population
# An imp runs the whole 80000 cycles (about a second in text mode) with pMARSV's status line on show.
printf ';redcode-94\r\n;name AaAa\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ';redcode-94\r\n;name Test\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/test.war"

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
send_keys 2
finish_display_run
wait_for_text "       ---- press any key ----"
assert_screen_lacks "Press Esc when done"
send_keys x
wait_row 16 "     Press Esc when done"

send_keys Escape
wait_row 22 "     Esc) Exit"
send_keys Escape
wait_main_screen
send_keys q
expect_exit 0
pass
