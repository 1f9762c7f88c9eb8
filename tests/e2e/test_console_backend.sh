# The terminal backend on its own, through tests/e2e/console_driver: box characters, the 16 colours
# (and bold for the bright ones on a terminal with 8), the cursor, the key codes, handing the
# terminal to a child and taking it back, and the ways the program ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
DRIVER=$(dirname "$KESTRUNE")/console_driver
[ -x "$DRIVER" ] || fail "console_driver not built next to $KESTRUNE"

esc=$'\e'
# row_escapes N: screen row N with its colour escape sequences.
row_escapes() { e2e_tmux capture-pane -p -e -t "$E2E_TARGET" | sed -n "${1}p"; }
pane() { e2e_tmux display-message -p -t "$E2E_TARGET" "$1"; }
last_key() { screen_line 22 | sed 's/ *$//'; }
press() {  # press KEY EXPECTED-ROW-22
  local before
  send_keys "$1"
  e2e_poll 5 "key $1 to show \"$2\"" e2e_screen_has "$2"
  [ "$(last_key)" = "$2" ] || fail "key $1: $(last_key), expected $2"
  # The next key must change the row, so clear it with a key of known code.
  send_keys a
  e2e_poll 5 "key a" e2e_screen_has "Key: extended 0 code 97"
}

# --- Drawing with 16 colours under UTF-8 ---------------------------------------------------------
# A shell stays in the pane after the driver, to look at the terminal it leaves.
start_command "$BASH" --norc -c '"$0"; echo "status $?"; exec sleep 300' "$DRIVER"
wait_for_text "Ready"
[ "$(screen_line 1)" = "╔════════════════════╗" ] || fail "top of the frame: $(screen_line 1)"
[ "$(screen_line 2)" = "║ Console driver     ║" ] || fail "frame side: $(screen_line 2)"
[ "$(screen_line 3)" = "╚════════════════════╝" ] || fail "bottom of the frame: $(screen_line 3)"
[ "$(screen_line 25)" = "Bottom row                                                                     Z" ] \
  || fail "row 25: $(screen_line 25)"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the program switched to the alternate screen"
# Text colours: 1 blue is curses 4, 4 red is curses 1, 6 brown is yellow, 9 light blue bright blue.
row=$(row_escapes 5)
for want in "${esc}[34mB0" "${esc}[31mE0" "${esc}[33mG0" "${esc}[37mH0" "${esc}[90mI0" "${esc}[94mJ0" \
  "${esc}[97mP0"; do
  grep -qF -- "$want" <<<"$row" || fail "row 5 lacks $(printf %q "$want"): $(printf %q "$row")"
done
grep -qF -- "${esc}[44m" <<<"$(row_escapes 6)" || fail "background 1 (blue) missing on row 6"
grep -qF -- "${esc}[46m" <<<"$(row_escapes 8)" || fail "background 3 (cyan) missing on row 8"
grep -qF -- "${esc}[41m" <<<"$(row_escapes 9)" || fail "background 4 (red) missing on row 9"
grep -qF -- "[1m" <<<"$(row_escapes 5)" && fail "bold used on a terminal with 16 colours"
# The block cursor where the model has it (row 2, column 3), shown.
[ "$(pane '#{cursor_y},#{cursor_x},#{cursor_flag}')" = "1,2,1" ] || fail "cursor: $(pane '#{cursor_y},#{cursor_x},#{cursor_flag}')"
send_keys h
wait_for_text "code 104"
[ "$(pane '#{cursor_flag}')" = 0 ] || fail "cursor not hidden"
send_keys v
wait_for_text "code 118"
[ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor not shown again"

# --- Keys --------------------------------------------------------------------------------------
while read -r key want; do
  press "$key" "Key: extended $want"
done <<'KEYS'
Up 1 code 72
Down 1 code 80
Left 1 code 75
Right 1 code 77
S-Up 1 code 72
F1 1 code 59
F10 1 code 68
F11 1 code 133
F12 1 code 134
Home 1 code 71
End 1 code 79
PPage 1 code 73
NPage 1 code 81
IC 1 code 82
DC 1 code 83
C-Left 1 code 115
Enter 0 code 13
BSpace 0 code 8
C-h 0 code 8
Escape 0 code 27
C-c 0 code 3
Tab 0 code 9
A 0 code 65
M-q 1 code 16
M-Q 1 code 16
M-d 1 code 32
M-a 1 code 30
M-1 1 code 120
M-Escape 1 code 1
M-Up 1 code 152
M-F1 1 code 104
C-M-Right 1 code 157
KEYS
# Sequences sent byte for byte, known to the terminal description or not: one key each, never Esc
# and letters.
while read -r hex want; do
  e2e_tmux send-keys -t "$E2E_TARGET" -H ${hex//,/ }
  e2e_poll 5 "bytes $hex to show \"$want\"" e2e_screen_has "$want"
  [ "$(last_key)" = "$want" ] || fail "bytes $hex: $(last_key), expected $want"
  send_keys a
  e2e_poll 5 "key a" e2e_screen_has "Key: extended 0 code 97"
done <<'BYTES'
1b,5b,31,3b,33,41 Key: extended 1 code 152
1b,5b,39,39,7e Key: extended 1 code 0
1b,5b,32,34,3b,32,7e Key: extended 1 code 136
1b,5b,3c,30,3b,31,30,3b,35,4d Key: extended 1 code 0
1b,4f,70 Key: extended 0 code 48
1b,1b,5b,41 Key: extended 1 code 152
BYTES
send_text "é"
wait_for_text "code 233"
send_text "€"  # a character beyond 255 is a key too, for a screen to refuse
wait_for_text "code 8364"
send_text "z"  # z hands the terminal over
wait_for_text "Child ended 0"

# --- Handing the terminal over -------------------------------------------------------------------
stty_child=$WORKDIR/child-stty
[ -s "$stty_child" ] || fail "the child did not run"
for mode in icanon echo isig icrnl opost; do
  grep -qE -- "(^| )$mode( |$)" "$stty_child" || fail "child saw -$mode: $(cat "$stty_child")"
done
[ "$(screen_line 1)" = "╔════════════════════╗" ] || fail "screen not redrawn after the child"
press Up "Key: extended 1 code 72"  # the keypad is back in the program's mode
# Not waiting for keys: twenty polls see the one key that was typed before.
send_keys p
wait_for_text "Polled 0"

# --- Ending: the final screen stays, the last line follows it --------------------------------------
send_keys q
wait_for_text "status 0"
# Row 25 was in use: the screen moved up by a line to make room below it.
[ "$(screen | grep -A2 '^Bottom row')" = "Bottom row                                                                     Z
Driver ended.
status 0" ] || fail "the last line does not follow the final screen"
assert_screen_has "A7B7C7D7E7F7G7H7I7J7K7L7M7N7O7P7"
[ "$(pane '#{cursor_flag},#{keypad_cursor_flag},#{keypad_flag}')" = 1,0,0 ] \
  || fail "cursor or keypad modes not restored: $(pane '#{cursor_flag},#{keypad_cursor_flag},#{keypad_flag}')"

# The cleared-screen ending leaves the cursor at the top.
start_command "$DRIVER"
wait_for_text "Ready"
send_keys c
expect_exit 0
[ "$(screen_line 1)" = "Cleared and ended." ] || fail "cleared ending: $(screen | head -3)"

# --- 8 colours: bright foregrounds in bold; no UTF-8: ASCII frame -----------------------------------
PROGRAM_ENV=(TERM=xterm LANG=C LC_ALL=C)
start_command "$DRIVER"
wait_for_text "Ready"
[ "$(screen_line 1)" = "+--------------------+" ] || fail "ASCII frame top: $(screen_line 1)"
[ "$(screen_line 2)" = "| Console driver     |" ] || fail "ASCII frame side: $(screen_line 2)"
row=$(row_escapes 5)
grep -qF -- "${esc}[34mB0" <<<"$row" || fail "8 colours: blue missing: $(printf %q "$row")"
grep -qE -- "${esc}\[1m(${esc}\[[0-9;]*m)*I0" <<<"$row" || fail "8 colours: dark grey not bold: $(printf %q "$row")"
grep -qF -- "[9" <<<"$row" && fail "8 colours: bright colour numbers used"
send_keys q
expect_exit 0
PROGRAM_ENV=()

pass
