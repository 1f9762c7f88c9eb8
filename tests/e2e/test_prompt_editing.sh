# Prompted entry as a user meets it: Esc abandons the answer and keeps the old value (an emptied
# pMARS command no longer locks the user in the Parameters menu); Left, Right, Home, End and
# Delete edit within the line; the line stops taking characters at 400 and rings the bell; a
# character outside ASCII is refused whole, with the bell.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
start_program
wait_main_screen
# Every bell the program rings adds a line to $BELLS.
BELLS=$E2E_STATE/bells
: >"$BELLS"
e2e_tmux set-hook -g alert-bell "run-shell 'echo bell >>\"$BELLS\"'"
bells() { wc -l <"$BELLS" | tr -d ' '; }
rang_since() { [ "$(bells)" -gt "$1" ]; }
cursor_x() { e2e_tmux display-message -p -t "$E2E_TARGET" '#{cursor_x}'; }

send_keys p
wait_row 22 "     Esc) Exit"

# Esc abandons the answer: the old value stays and the menu is drawn again.
send_keys a
wait_for_text "Minimum score?"
send_text 12
wait_for_text "Minimum score? 12"
send_keys Escape
wait_for_text_gone "Minimum score?"
expect_row 4 "     A) Minimum survival score  95"

# Editing within the line: 25, Home 1, End 0 gives 1250; Left Left, Delete takes the 5, Backspace
# the 2; 1 goes in there: 110, with the cursor after the second 1.
send_keys a
wait_for_text "Minimum score?"
send_text 25
send_keys Home
send_text 1
send_keys End
send_text 0
wait_for_text "Minimum score? 1250"
send_keys Left Left DC BSpace
send_text 1
wait_for_text "Minimum score? 110"
[ "$(cursor_x)" = 17 ] || fail "cursor after editing at x=$(cursor_x), expected 17"
[ "$(bells)" = 0 ] || fail "bell rung while editing"
send_keys Enter
wait_row 4 "     A) Minimum survival score  110"

# 405 characters typed: 400 are taken, the rest ring the bell.
send_keys j
wait_for_text "Test filemask?"
send_text "$(printf 'x%.0s' $(seq 405))"
e2e_poll 10 "the bell for the characters beyond 400" rang_since 0
send_keys Enter
wait_for_text_gone "Test filemask?"
send_keys 4
wait_main_screen
mask=$(sed -n '11p' "$WORKDIR/kestrune.def" | tr -d '\r')
[ "$mask" = "$(printf 'x%.0s' $(seq 400))" ] || fail "saved mask has ${#mask} characters, expected 400 x"

# Characters outside ASCII are refused whole, each with the bell; the rest of the line is taken.
send_keys p
wait_row 22 "     Esc) Exit"
before=$(bells)
send_keys j
wait_for_text "Test filemask?"
send_text "a€é.red"
wait_for_text "Test filemask? a.red"
e2e_poll 10 "the bell for the refused characters" rang_since "$before"
send_keys Enter
wait_row 13 "     J) Benchmark warriors      a.red"

# Esc at the PMARS base comline prompt after wiping the line keeps the command, so the menu can
# be left.
send_keys 3
wait_row 21 "   Press Esc when done"
send_keys m
wait_for_text "PMARS base comline?"
send_keys BSpace BSpace
send_text "gone"
wait_for_text "PMARS base comline? gone"
send_keys Escape
wait_for_text_gone "PMARS base comline?"
expect_row 15 "   M) PMARS base comline     pmars -b"
send_keys Escape
wait_row 22 "     Esc) Exit"
send_keys Escape
wait_main_screen
assert_screen_lacks "Bad data"
e2e_tmux set-hook -gu alert-bell
send_keys q
expect_exit 0
pass
