# Ctrl-C during a battle of the evolution ends pMARS only: the main screen comes back with no
# message, and the quit that follows saves the iteration count reached. pMARS is stood in for by a
# script that hangs in the fifth battle until it is stopped.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

cat >"$WORKDIR/slow-pmars" <<'SCRIPT'
#!/bin/sh
n=$(cat battles 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >battles
[ "$n" -lt 5 ] || { : >started.txt; sleep 60; }
exec pmars "$@"
SCRIPT
chmod +x "$WORKDIR/slow-pmars"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 startDensity=1 "pmarsBaseCommand=$WORKDIR/slow-pmars -b" ||
  fail "could not write the defaults file"
started() { [ -e "$WORKDIR/started.txt" ]; }

# One battle at a time, so that the fifth battle starts only after the first four are counted.
start_program --jobs 1
wait_for_text " Create starting population? (Y/N)"
send_keys y
wait_for_text "E) Evolve warriors"
send_keys e
e2e_poll 30 "the fifth battle" started
# The terminal may show the screen drawn before the battle a moment after the battle has begun.
wait_for_regex "Iteration ([4-9]|[1-9][0-9]+)"
wait_for_text " vs. "
shown=$(screen | sed -n 's/.*Iteration \([0-9]*\).*/\1/p')
[ -n "$shown" ] && [ "$shown" -ge 4 ] || fail "iteration shown during the fifth battle: $shown"
send_keys C-c
wait_for_text "E) Evolve warriors"
program_running || fail "the program ended"
assert_screen_lacks "Control-c for menu"
assert_screen_lacks "Error"
send_keys q
expect_exit 0
[ "$(head -n1 "$WORKDIR/warcode/kestrune.dat")" = " $shown "$'\r' ] ||
  fail "population file after the quit: $(od -c "$WORKDIR/warcode/kestrune.dat")"
pass
