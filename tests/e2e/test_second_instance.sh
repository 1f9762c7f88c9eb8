# One Kestrune per working directory. While one runs, a second one started in the same directory
# prints one line naming the directory and the first one's PID and exits with status 7, touching
# nothing: no file (not even the first one's half-written temporary file), not the terminal (its
# modes and screen stay as they were). Once the first one has quit, or has been killed with
# SIGKILL, the directory can be used again at once. The user's own files that merely look like
# temporary files survive every start.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

mkdir -p "$WORKDIR/warcode"
printf ';Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\nmov.i  $ 0   , $ 1   \r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ' 0 \r\n 95 \r\n' >"$WORKDIR/warcode/kestrune.dat"
echo "my backup" >"$WORKDIR/.kestrune-backup"
echo "my notes" >"$WORKDIR/warcode/.kestrune-notes1"
# What a write cut short by a kill leaves: the next start removes it.
echo "half" >"$WORKDIR/warcode/.kestrune-tmp-99999-a1B2c3.partial"

program_pid() {
  local shell
  shell=$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}' 2>/dev/null) || return 1
  pgrep -P "$shell" -x "$(basename "$KESTRUNE")" | head -n1
}
snapshot() { (cd "$WORKDIR" && find . -printf '%p %y %s %T@ %m\n' | LC_ALL=C sort); }
realdir=$(cd "$WORKDIR" && pwd -P)

start_program
wait_for_text "Q) Quit"
[ ! -e "$WORKDIR/warcode/.kestrune-tmp-99999-a1B2c3.partial" ] || fail "the start left a dead write's temporary file"
[ "$(cat "$WORKDIR/.kestrune-backup")" = "my backup" ] || fail "the start touched .kestrune-backup"
[ "$(cat "$WORKDIR/warcode/.kestrune-notes1")" = "my notes" ] || fail "the start touched warcode/.kestrune-notes1"
first=$(program_pid)
[ -n "$first" ] || fail "no pid of the first instance"
# The first instance's write in progress.
echo "half" >"$WORKDIR/warcode/.kestrune-tmp-$first-x9Y8z7.partial"
before=$(snapshot)

# The second instance in a terminal of its own, between two `stty -a`.
e2e_tmux new-window -d -t kestrune:1 -c "$WORKDIR" \
  env TERM="$E2E_TERM" "$BASH" --norc -c \
  'stty -a >"$1/before"; "$0"; s=$?; stty -a >"$1/after"; echo "status $s"; exec sleep 300' \
  "$KESTRUNE" "$E2E_STATE" || fail "could not start the second instance"
second_screen() { e2e_tmux capture-pane -p -J -t kestrune:1 | sed '/^$/d'; }
second_done() { second_screen | grep -q '^status '; }
e2e_poll 15 "the second instance to end" second_done
expected="kestrune: $realdir is in use by another Kestrune (PID $first)
status 7"
[ "$(second_screen)" = "$expected" ] || fail "second instance's terminal: $(second_screen)"
diff "$E2E_STATE/before" "$E2E_STATE/after" >&2 || fail "the second instance changed the terminal's modes"
[ "$(snapshot)" = "$before" ] || fail "the second instance changed files: $(diff <(echo "$before") <(snapshot))"

# Also without a terminal, and with the line on stderr only.
(cd "$WORKDIR" && "$KESTRUNE" >"$E2E_STATE/out" 2>"$E2E_STATE/err" </dev/null) && status=0 || status=$?
[ "$status" = 7 ] || fail "second instance without a terminal: status $status"
[ ! -s "$E2E_STATE/out" ] || fail "second instance wrote to stdout: $(od -c "$E2E_STATE/out" | head -3)"
[ "$(cat "$E2E_STATE/err")" = "${expected%$'\n'*}" ] || fail "second instance's stderr: $(cat "$E2E_STATE/err")"
[ "$(snapshot)" = "$before" ] || fail "the second instance changed files"

# The first instance goes on as before and quits normally; then the directory is free.
assert_screen_has "Q) Quit"
send_keys q
expect_exit 0
rm "$WORKDIR/warcode/.kestrune-tmp-$first-x9Y8z7.partial"
start_program
wait_for_text "Q) Quit"

# A lock left by a killed instance never blocks.
pid=$(program_pid)
[ -n "$pid" ] || fail "no pid"
kill -KILL "$pid"
wait_exit
[ "$EXIT_STATUS" = 137 ] || fail "status $EXIT_STATUS after SIGKILL"
[ -e "$WORKDIR/.kestrune.lock" ] || fail "no lock file left behind"
start_program
wait_for_text "Q) Quit"
send_keys q
expect_exit 0
[ "$(cat "$WORKDIR/.kestrune-backup")" = "my backup" ] || fail ".kestrune-backup changed"
[ "$(cat "$WORKDIR/warcode/.kestrune-notes1")" = "my notes" ] || fail "warcode/.kestrune-notes1 changed"
pass
