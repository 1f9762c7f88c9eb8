# A terminal smaller than 80x25, one the program cannot drive, or no terminal at all: the program
# prints one line that says why and ends at once, without drawing anything (what was on the terminal
# stays readable).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

# The pane is 80x25; the shell in it tells the terminal it is 70x20 before the program starts.
start_command "$BASH" --norc -c 'stty cols 70 rows 20; echo "marker before the program"; "$0"; echo "status $?"' \
  "$KESTRUNE"
wait_for_text "status " 10
expect_exit 0
[ "$(screen_line 1)" = "marker before the program" ] || fail "the program drew on the terminal"
[ "$(screen_line 2)" = \
  "kestrune: needs a terminal of at least 80x25; this one is 70x20." ] \
  || fail "size line missing or different: $(screen_line 2)"
[ "$(screen_line 3)" = "status 1" ] || fail "unexpected exit: $(screen_line 3)"
[ -z "$(screen | sed -n '4,$p' | tr -d '[:space:]')" ] || fail "more output than one line"

# Wide enough but too short, and the other way round.
for size in "80 24" "79 25"; do
  set -- $size
  start_command "$BASH" --norc -c 'stty cols "$1" rows "$2"; "$0"; echo "status $?"' "$KESTRUNE" "$1" "$2"
  wait_for_text "status " 10
  expect_exit 0
  [ "$(screen_line 1)" = \
    "kestrune: needs a terminal of at least 80x25; this one is ${1}x${2}." ] \
    || fail "size line for ${1}x${2}: $(screen_line 1)"
done

# A terminal type that is unknown, or that cannot move the cursor.
start_command "$BASH" --norc -c 'TERM=no-such-terminal "$0"; echo "status $?"; TERM=dumb "$0"; echo "status $?"' \
  "$KESTRUNE"
wait_for_text "status " 10
expect_exit 0
[ "$(screen | sed -n '1,4p')" = "kestrune: cannot use this terminal type (TERM=no-such-terminal).
status 1
kestrune: cannot use this terminal type (TERM=dumb): it cannot move the cursor.
status 1" ] || fail "unusable terminal types: $(screen | head -4)"

# No terminal type at all.
start_command "$BASH" --norc -c 'env -u TERM "$0"; echo "status $?"' "$KESTRUNE"
wait_for_text "status " 10
expect_exit 0
[ "$(screen | sed -n '1,2p')" = "kestrune: the terminal type is not known: TERM is not set.
status 1" ] || fail "without TERM: $(screen | head -2)"

# Input or output not a terminal.
out=$(cd "$WORKDIR" && "$KESTRUNE" </dev/null 2>&1 >/dev/null) && fail "the program ran without a terminal"
[ "$out" = "kestrune: this is a full-screen program: run it with its input and output on a terminal." ] \
  || fail "no-terminal line: $out"
[ "$(cd "$WORKDIR" && "$KESTRUNE" 2>/dev/null </dev/null)" = "" ] || fail "output on stdout without a terminal"

pass
