# Ctrl-C during a start test of the creation: the warrior under test is deleted, the restart file
# records its cell, the program ends. The next start offers to continue (the restart file stays
# until the creation is done), and the creation resumes at that cell; the start after that does not
# ask again.
# pMARS is stood in for by a script that hangs in the start test of cell Bc until it is stopped,
# and holds the continuation at cell Dd until the test has read the screen.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

cat >"$WORKDIR/slow-pmars" <<'SCRIPT'
#!/bin/sh
for a in "$@"; do
  case $a in
    warcode/Bc.red) [ -e fast ] || { : >started.txt; sleep 60; } ;;
    # The continuation waits at the last cell until the test has seen its screen.
    warcode/Dd.red) i=0; while [ -e fast ] && [ ! -e go ] && [ "$i" -lt 600 ]; do sleep 0.05; i=$((i + 1)); done ;;
  esac
done
exec pmars "$@"
SCRIPT
chmod +x "$WORKDIR/slow-pmars"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 startDensity=1 startTesting=1 requiredTestScore=0 \
  "pmarsBaseCommand=$WORKDIR/slow-pmars -b" || fail "could not write the defaults file"

warriors() { (cd "$WORKDIR/warcode" && ls | grep '\.red$' | tr '\n' ' '); }
started() { [ -e "$WORKDIR/started.txt" ]; }

start_program
wait_for_text " Create starting population? (Y/N)"
send_keys y
wait_for_text " Control-c to quit, will restart on next run."
assert_screen_has " Testing each warrior for operation, can take awhile!"
e2e_poll 30 "the start test of Bc" started
wait_for_text "Working on warrior 2 , 3"
send_keys C-c
expect_exit 5
assert_screen_has "Writing restart file..."
[ "$(od -An -c "$WORKDIR/warcode/restart.dat" | tr -s ' ')" = \
  "$(printf ' 2             3 \r\n' | od -An -c | tr -s ' ')" ] || fail "restart file: $(od -c "$WORKDIR/warcode/restart.dat")"
[ "$(warriors)" = "Aa.red Ab.red Ac.red Ad.red Ba.red Bb.red " ] || fail "warriors after the stop: $(warriors)"
[ ! -e "$WORKDIR/warcode/kestrune.dat" ] || fail "a population file was written"
[ -f "$WORKDIR/test.war" ] || fail "no test warrior"

: >"$WORKDIR/fast"
start_program
wait_for_text " Continue creating starting population? (Y/N)"
[ -e "$WORKDIR/warcode/restart.dat" ] || fail "the restart file is gone before the question was answered"
send_keys y
wait_for_text " Continuing warrior creation..."
: >"$WORKDIR/go"
wait_for_text "E) Evolve warriors"
[ ! -e "$WORKDIR/warcode/restart.dat" ] || fail "the restart file is still there after the creation"
[ "$(warriors | wc -w)" = 16 ] || fail "warriors after the continuation: $(warriors)"
[ "$(cat "$WORKDIR/warcode/kestrune.dat")" = $' 0 \r\n 95 \r' ] || fail "population file after the creation"
send_keys q
expect_exit 0

start_program
wait_for_text "E) Evolve warriors"
send_keys q
expect_exit 0
pass
