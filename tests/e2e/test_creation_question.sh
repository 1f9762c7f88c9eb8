# The creation question as the user meets it. Ctrl-C there is a key like any other: ignored, the
# question stays. A program ended by a signal while the question waits has changed nothing on disk:
# no empty warcode/ is left, a restart file stays, and the next start asks the same question again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

program_pid() { pgrep -P "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')" -x "$(basename "$KESTRUNE")" | head -n1; }

start_program
wait_for_text " Create starting population? (Y/N)"
send_keys C-c
sleep 0.3
send_keys x Escape
sleep 0.3
program_running || fail "Ctrl-C at the question ended the program"
assert_screen_has " Create starting population? (Y/N)"
assert_screen_lacks "Writing restart file..."
[ ! -e "$WORKDIR/warcode" ] || fail "warcode/ made before the answer"

kill -s INT "$(program_pid)"
expect_exit 130
[ ! -e "$WORKDIR/warcode" ] || fail "SIGINT at the question left warcode/ behind"

# The next start asks again; declining makes the directory and shows the main screen.
start_program
wait_for_text " Create starting population? (Y/N)"
send_keys n
wait_for_text "Q) Quit"
[ -d "$WORKDIR/warcode" ] || fail "no warcode/ after declining"
send_keys q
expect_exit 0

# A continuation: the restart file outlives a signal at the question and is used up by the answer.
printf ' 2             3 \r\n' >"$WORKDIR/warcode/restart.dat"
start_program
wait_for_text " Continue creating starting population? (Y/N)"
kill -s TERM "$(program_pid)"
expect_exit 143
[ -e "$WORKDIR/warcode/restart.dat" ] || fail "SIGTERM at the question took the restart file"
start_program
wait_for_text " Continue creating starting population? (Y/N)"
send_keys N
wait_for_text "Q) Quit"
[ ! -e "$WORKDIR/warcode/restart.dat" ] || fail "the restart file is still there after the answer"
send_keys q
expect_exit 0
start_program
wait_for_text "Q) Quit"
send_keys q
expect_exit 0
pass
