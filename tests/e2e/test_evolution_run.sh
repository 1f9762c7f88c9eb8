# A first start in an empty directory: the starting population is created on a full 4 x 4 grid,
# E evolves it with the real pMARS for a few seconds, a key ends the evolution and Q saves the
# iterations reached (the population may have died out by then: the survival score rises quickly
# on so small a grid). Every warrior file left is sound: it ends with "end" and pMARS assembles it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 startDensity=1 || fail "could not write the defaults file"

start_program
wait_for_text " Create starting population? (Y/N)"
[ "$(screen_line 3)" = " KESTRUNE 2.7" ] || fail "row 3: $(screen_line 3)"
send_keys y
wait_for_text "E) Evolve warriors"
[ "$(ls "$WORKDIR/warcode" | grep -c '\.red$')" = 16 ] || fail "the grid is not full: $(ls "$WORKDIR/warcode")"
[ "$(cat "$WORKDIR/warcode/kestrune.dat")" = $' 0 \r\n 95 \r' ] || fail "population file after the creation"
[ "$(screen_line 3)" = "  ║AaBaCaDa║   KESTRUNE 2.7" ] || fail "row 3 of the main screen: $(screen_line 3)"

send_keys e
wait_for_text "Control-c for menu"
assert_screen_has "Any key to crash"
wait_for_regex "Iteration [1-9]"
sleep 3
shown=$(screen | sed -n 's/.*Iteration \([0-9]*\).*/\1/p')
[ -n "$shown" ] && [ "$shown" -gt 0 ] || fail "no iterations shown"
assert_screen_has "Min survival ="
send_keys x
wait_for_text "E) Evolve warriors"
assert_screen_lacks "Control-c for menu"

send_keys q
expect_exit 0
[ ! -e "$WORKDIR/score\$.out" ] || fail "the score file was left behind"
reached=$(head -n1 "$WORKDIR/warcode/kestrune.dat" | tr -d ' \r')
score=$(sed -n 2p "$WORKDIR/warcode/kestrune.dat" | tr -d ' \r')
[ "$reached" -ge "$shown" ] || fail "the population file holds $reached iterations, the screen showed $shown"
expected_score=$((95 + reached / 200))
[ "$expected_score" -le 125 ] || expected_score=125
[ "$score" = "$expected_score" ] || fail "survival score $score after $reached iterations"
note "$reached iterations"

count=0
for f in "$WORKDIR"/warcode/*.red; do
  [ -e "$f" ] || continue
  count=$((count + 1))
  [ "$(tail -n1 "$f")" = $'end\r' ] || fail "$(basename "$f") does not end with end"
  [ "$(sed -n 2p "$f" | cut -c1-6)" = ";name " ] || fail "$(basename "$f") has no name line"
  out=$(pmars -b -r 1 "$f" 2>&1) || fail "pmars does not assemble $(basename "$f"): $out"
  ! grep -q "Error" <<<"$out" || fail "pmars reports errors in $(basename "$f"): $out"
done
note "$count warriors left"
ls -A "$WORKDIR" | grep -q '^\.kestrune-tmp-' && fail "temporary files left: $(ls -A "$WORKDIR")"
ls -A "$WORKDIR/warcode" | grep -q '^\.kestrune-tmp-' && fail "temporary files left in warcode"
pass
