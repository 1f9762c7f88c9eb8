# Bad data in the defaults file ends the start before the screen takes the terminal: the shell's
# lines stay where they were, "Bad data in kestrune.def file - correct or delete" stands right
# under them, and the exit status says the program did not run. kestrune evolve and kestrune rank
# print the line after "kestrune: ", as every message of theirs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

builtin_defaults_lines | sed '9s/.*/ 2 /' | crlf >"$WORKDIR/kestrune.def"
start_command "$BASH" --norc -c \
  'printf "shell line one\nshell line two\n"; "$0"; echo "status $?"; exec sleep 300' "$KESTRUNE"
wait_for_regex '^status [0-9]+$'
expect_row 1 "shell line one"
expect_row 2 "shell line two"
expect_row 3 "Bad data in kestrune.def file - correct or delete"
expect_row 4 "status 3"
expect_row 5 ""
[ ! -e "$WORKDIR/warcode" ] || fail "the start went on to make warcode/"

# The commands say the same after the prefix of all their messages, and touch nothing either.
for command in evolve rank; do
  status=0
  (cd "$WORKDIR" && "$KESTRUNE" $command >"$WORKDIR/out" 2>"$WORKDIR/err") || status=$?
  [ "$status" = 3 ] || fail "$command with bad data ended with $status"
  [ "$(cat "$WORKDIR/err")" = "kestrune: Bad data in kestrune.def file - correct or delete" ] \
    || fail "$command: $(cat "$WORKDIR/err")"
  [ ! -s "$WORKDIR/out" ] || fail "$command printed $(cat "$WORKDIR/out")"
done
[ ! -e "$WORKDIR/warcode" ] || fail "evolve went on to make warcode/"

# Repaired, the program starts as usual.
builtin_defaults_lines | crlf >"$WORKDIR/kestrune.def"
start_program
wait_for_text " Create starting population? (Y/N)"
pass
