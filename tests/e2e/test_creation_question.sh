# The creation question as the user meets it. Ctrl-C there is a key like any other: ignored, the
# question stays. A program ended by a signal while the question waits has changed nothing on disk:
# no empty warcode/ is left, a restart file stays, and the next start asks the same question again.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

program_pid() { pgrep -P "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')" -x "$(basename "$KESTRUNE")" | head -n1; }

# A signal at the question ends the program having changed nothing.
start_program
wait_for_text " Create starting population? (Y/N)"
[ ! -e "$WORKDIR/warcode" ] || fail "warcode/ made before the answer"
kill -s INT "$(program_pid)"
expect_exit 130
[ ! -e "$WORKDIR/warcode" ] || fail "SIGINT at the question left warcode/ behind"

# The next start asks again. Ctrl-C, another key and an Alt key leave the question waiting: the N
# typed after them is still its answer (keys are read in order), which makes an empty warcode/ and
# shows the main screen. (Esc alone is told from Esc N only by the time between them, so it is not
# among these keys.)
start_program
wait_for_text " Create starting population? (Y/N)"
send_keys C-c
send_keys x M-x
send_keys n
wait_for_text "Q) Quit"
program_running || fail "Ctrl-C at the question ended the program"
assert_screen_lacks "Writing restart file..."
[ -d "$WORKDIR/warcode" ] || fail "no warcode/ after declining"
[ -z "$(ls -A "$WORKDIR/warcode")" ] || fail "a key before the answer made warriors: $(ls -A "$WORKDIR/warcode")"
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
