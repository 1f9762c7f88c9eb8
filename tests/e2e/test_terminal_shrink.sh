# A terminal shrunk below 80x25 while the program runs shows one centred line saying what it needs
# and what it has, on every screen: the main screen, a prompt, the evolution (which goes on running
# meanwhile). Keys typed then are dropped. When the terminal grows back the screen is as it was,
# the prompt with its cursor where the typing stood.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 startDensity=1 || fail "could not write the defaults file"

size() { e2e_tmux resize-window -t kestrune -x "$1" -y "$2"; }
pane() { e2e_tmux display-message -p -t "$E2E_TARGET" "$1"; }
# only_row N TEXT: row N reads TEXT (trailing blanks aside) and every other row is blank.
only_row() {
  local s
  s=$(screen) || return 1
  [ "$(sed -n "${1}p" <<<"$s" | sed 's/ *$//')" = "$2" ] || return 1
  [ -z "$(sed "${1}d" <<<"$s" | tr -d '[:space:]')" ]
}
# notice W H: shrinks the terminal to W x H and waits for the one centred line.
notice() {
  local w=$1 h=$2 text
  size "$w" "$h"
  text="Kestrune needs an 80x25 terminal; this one is ${w}x${h}."
  [ "${#text}" -le "$w" ] || text="Needs 80x25; has ${w}x${h}"
  [ "${#text}" -le "$w" ] || text="Needs 80x25"
  local row=$(((h - 1) / 2 + 1)) pad
  pad=$(printf '%*s' $(((w - ${#text}) / 2)) '')
  e2e_poll 10 "the notice on a ${w}x${h} terminal" only_row "$row" "$pad$text"
  [ "$(pane '#{cursor_flag}')" = 0 ] || fail "the cursor shows beside the notice"
}

start_program
wait_for_text " Create starting population? (Y/N)"
send_keys y
wait_for_text "E) Evolve warriors"
main_row3=$(screen_line 3)

# --- The main screen ------------------------------------------------------------------------------
notice 60 20
send_keys q  # dropped: nobody sees what it would act on
sleep 0.5
program_running || fail "a key typed at the small terminal ended the program"
only_row 10 "    Kestrune needs an 80x25 terminal; this one is 60x20." || fail "the notice did not stay"
notice 50 12  # another small size: the notice follows it
size 80 25
wait_for_text "Q) Quit"
[ "$(screen_line 3)" = "$main_row3" ] || fail "row 3 after growing back: $(screen_line 3)"
assert_screen_has "File: AA.RED"
[ "$(pane '#{cursor_x},#{cursor_y},#{cursor_flag}')" = 3,2,1 ] || fail "cursor after growing back: $(pane '#{cursor_x},#{cursor_y},#{cursor_flag}')"
# One line or one column short is too small as well; so is a tiny terminal.
notice 80 24
notice 79 25
notice 20 5
size 80 25
wait_for_text "Q) Quit"
send_keys Down
wait_for_text "File: AB.RED"

# --- A prompt -------------------------------------------------------------------------------------
send_keys p
wait_for_text "Esc) Exit"
send_keys a
wait_for_text "Minimum score?"
send_text 1
wait_for_text "Minimum score? 1"
notice 70 22
send_text 9
sleep 0.3
size 80 25
wait_for_text "Minimum score? 1"
[ "$(screen_line 24 | sed 's/ *$//')" = "Minimum score? 1" ] || fail "prompt row after growing back: $(screen_line 24)"
[ "$(pane '#{cursor_x},#{cursor_y},#{cursor_flag}')" = 16,23,1 ] || fail "cursor at the prompt: $(pane '#{cursor_x},#{cursor_y},#{cursor_flag}')"
send_text 0
send_keys Enter
wait_for_regex "A\) Minimum survival score  10$"
send_keys Escape
wait_for_text "Q) Quit"

# --- The evolution --------------------------------------------------------------------------------
send_keys e
wait_for_text "Control-c for menu"
notice 60 20
sleep 1  # the evolution goes on drawing; the notice stays alone
only_row 10 "    Kestrune needs an 80x25 terminal; this one is 60x20." || fail "the evolution drew through the notice"
size 80 25
wait_for_text "Control-c for menu"
assert_screen_has "Any key to crash"
wait_for_regex "Iteration [0-9]"
send_keys x
wait_for_text "E) Evolve warriors"
assert_screen_lacks "Control-c for menu"

send_keys q
expect_exit 0
pass
