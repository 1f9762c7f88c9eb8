# Ctrl-C while a child program runs ends the child only: the program goes on, with its screen and
# keyboard as before. A battle (output to a file) keeps the screen on show while it runs, and Ctrl-Z
# does not stop it; a program on the terminal gets the terminal.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
DRIVER=$(dirname "$KESTRUNE")/runner_driver
[ -x "$DRIVER" ] || fail "runner_driver not built next to $KESTRUNE"

child_started() { [ -s "$WORKDIR/started.txt" ]; }

start_command "$DRIVER"
wait_for_text "Runner driver ready"

# A quiet child: the screen stays as it is while it runs.
send_keys b
e2e_poll 10 "the quiet child to start" child_started
assert_screen_has "Runner driver ready"
assert_screen_has "Quiet child running"
send_keys C-z          # an ordinary key here: a stopped child would never see the Ctrl-C below
sleep 0.3
send_keys C-c
wait_for_text "Quiet child ended:" 10
[ "$(screen_line 10 | sed 's/ *$//')" = "Quiet child ended:" ] || fail "the child went on: $(screen_line 10)"
program_running || fail "the program ended with the child"

# Between children Ctrl-C is an ordinary key again.
send_keys C-c
wait_for_text "Key 3" 5
program_running || fail "Ctrl-C outside a child ended the program"

# A child on the terminal: it owns the screen, and Ctrl-C ends it only.
send_keys i
wait_for_text "interactive child" 10
e2e_poll 10 "the interactive child to start" child_started
send_keys C-c
wait_for_text "Interactive child ended" 10
assert_screen_has "Runner driver ready"   # the whole screen drawn again
program_running || fail "the program ended with the interactive child"

send_keys q
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "driver ended with status $EXIT_STATUS"
pass
