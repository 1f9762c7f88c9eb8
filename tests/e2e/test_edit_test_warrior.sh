# Start/eval options, Edit test warrior: the editor named by $VISUAL (a command with options of its
# own) gets the test warrior file as one argument, has the terminal meanwhile, and the menu is
# drawn again afterwards.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
cat >"$WORKDIR/fake-editor" <<'SH'
#!/bin/sh
# fake-editor --mark WORD FILE: shows a line, waits for Enter, appends WORD to FILE.
[ "$1" = --mark ] || exit 1
printf 'editing %s (%d arguments)\n' "$3" "$#"
read -r _
printf '%s\n' "$2" >>"$3"
SH
chmod +x "$WORKDIR/fake-editor"
PROGRAM_ENV=(VISUAL="$WORKDIR/fake-editor --mark done" EDITOR=false)

start_program
wait_main_screen
send_keys p
wait_row 22 "     Esc) Exit"
send_keys 1
wait_row 16 "     Press Esc when done"
send_keys g
wait_for_text "Test warrior file?"
send_text "my test;x.war"
send_keys Enter
wait_row 10 "     G) Test warrior file        my test;x.war"

send_keys 1
wait_for_text "editing my test;x.war (3 arguments)"
send_keys Enter
wait_row 16 "     Press Esc when done"
expect_row 10 "     G) Test warrior file        my test;x.war"
[ "$(cat "$WORKDIR/my test;x.war")" = done ] || fail "the editor did not get the test warrior file"

send_keys Escape
wait_row 22 "     Esc) Exit"
send_keys Escape
wait_main_screen
send_keys q
expect_exit 0
pass
