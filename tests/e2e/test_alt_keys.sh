# Alt+letter is one extended key, as on the PC console: it does nothing on the main screen, in the
# List tool and in the menus, and is one key to the pause. A lone Esc is still Esc. After each Alt
# key a plain key with a visible effect shows that the screen is still the one it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
{
  printf ';Kestrune Warrior\r\n;name AaAa\r\n'
  for i in $(seq 3 30); do printf 'line %d\r\n' "$i"; done
} >"$WORKDIR/warcode/Aa.red"

start_program
wait_main_screen
wait_for_text "File: AA.RED"

# Main screen: Alt-Q does not quit, Alt-D does not ask to delete, Alt-A shows no About.
send_keys M-q
send_keys Down
wait_for_text "File: AB.RED"
program_running || fail "Alt-Q ended the program"
send_keys Up
wait_for_text "File: AA.RED"
send_keys M-d
send_keys Down
wait_for_text "File: AB.RED"
assert_screen_lacks "Confirm Delete"
send_keys M-a M-p M-e
send_keys Up
wait_for_text "File: AA.RED"
assert_screen_lacks "press any key"
assert_screen_lacks "Esc) Exit"
assert_screen_has "Q) Quit"

# The pause: Alt-Q is one key, it ends the pause and nothing more.
send_keys a
wait_for_text "---- press any key ----"
send_keys M-q
wait_main_screen
send_keys Down
wait_for_text "File: AB.RED"
program_running || fail "Alt-Q at the pause ended the program"
send_keys Up
wait_for_text "File: AA.RED"

# List ignores Alt keys: Alt-X neither leaves it nor does anything; Down still scrolls.
send_keys l
wait_row 24 "-- more --"
send_keys M-x M-Up
send_keys Down
wait_row 1 ";name AaAa"
send_keys Escape
wait_main_screen

# A menu: Alt-A neither leaves it nor opens the Minimum score prompt; D still toggles.
send_keys p
wait_row 22 "     Esc) Exit"
expect_row 7 "     D) Always remove losers    Yes"
send_keys M-a
send_keys d
wait_row 7 "     D) Always remove losers    No"
assert_screen_lacks "Minimum score?"
# The Other options menu takes keys as they come: Alt-M is no m.
send_keys 3
wait_row 21 "   Press Esc when done"
send_keys M-m
send_keys Escape
wait_row 22 "     Esc) Exit"
assert_screen_lacks "PMARS base comline?"
send_keys Escape
wait_main_screen

[ -f "$WORKDIR/warcode/Aa.red" ] || fail "the warrior was deleted"
send_keys q
expect_exit 0
pass
