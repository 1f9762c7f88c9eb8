# B) Benchmark warrior with the real pMARS: one battle against every file of the mask, the report
# with a row per opponent in name order, the adjusted score, and the main screen again after a key.
# Opponent files whose names hold a space or shell characters are fought like any other (and run
# nothing); one that pMARS refuses gives no row; no batch or output file is left behind. While the
# battles run, each is announced as "warcode/AA.RED vs <file>": the warrior named as on the main
# screen, though its file is warcode/Aa.red (the one pMARS is given).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"

# pMARS itself, held back before its first battle until the test has read the screen.
cat >"$WORKDIR/held-pmars" <<'SCRIPT'
#!/bin/sh
if [ ! -e seen ]; then
  : >holding
  while [ ! -e seen ]; do sleep 0.05; done
fi
exec pmars "$@"
SCRIPT
chmod +x "$WORKDIR/held-pmars"
"$WRITER" "$WORKDIR/kestrune.def" "testPmarsCommand=./held-pmars -b -l 200 -d 200" ||
  fail "could not write the defaults file"

mkdir -p "$WORKDIR/warcode"
printf ';Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\nmov.i  $     0,$     1\r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ' 0 \r\n 0 \r\n' >"$WORKDIR/warcode/kestrune.dat"
copy_warriors paper.red stone.red
printf ';name My Imp\n;author Tester\n;assert 1\nmov 0, 1\nend\n' >"$WORKDIR/my imp.red"
printf ';name Shell\n;author Tester\n;assert 1\ndat #0, #0\nend\n' >"$WORKDIR/x;touch y.red"
printf ';name Broken\n;assert 1\nfoo 1, 2\nend\n' >"$WORKDIR/broken.red"

start_program
wait_for_text "File: AA.RED"
send_keys b
e2e_poll 15 "the first battle" test -e "$WORKDIR/holding"
wait_for_text "Testing redcode... (don't press any keys)"
[ "$(screen_line 3)" = "warcode/AA.RED vs broken.red" ] || fail "announced as: $(screen_line 3)"
: >"$WORKDIR/seen"
wait_for_text "(press any key)" 60
[ "$(screen_line 2)" = "Opponent         Scores    Results    Performance of AaAa" ] || fail "header: $(screen_line 2)"
rule="--------         ------    -------    ---------=---------=---------=---------="
[ "$(screen_line 3)" = "$rule" ] || fail "rule: $(screen_line 3)"
[[ $(screen_line 4) == "My Imp           "* ]] || fail "row 4: $(screen_line 4)"
[[ $(screen_line 5) == "Paper Boat       "* ]] || fail "row 5: $(screen_line 5)"
[[ $(screen_line 6) == "Stone Dwarf      "* ]] || fail "row 6: $(screen_line 6)"
[[ $(screen_line 7) == "Shell            "* ]] || fail "row 7: $(screen_line 7)"
# An imp against itself ties every round: 20 points of 60, 13 stars.
[ "$(screen_line 4)" = "My Imp           20  20    0 0 20     *************" ] || fail "imp row: $(screen_line 4)"
[ "$(screen_line 8)" = "$rule" ] || fail "second rule: $(screen_line 8)"
[[ $(screen_line 9) =~ ^Adjusted\ Score:\ [0-9.]+\ \ \ \(press\ any\ key\)$ ]] || fail "last line: $(screen_line 9)"
[ ! -e "$WORKDIR/y.red" ] && [ ! -e "$WORKDIR/y" ] || fail "a file name was run as a command"
[ ! -e "$WORKDIR/temp\$tst.out" ] || fail "output file left behind"
[ ! -e "$WORKDIR/temp\$tst.bat" ] || fail "batch file written"

send_keys x
wait_for_text "File: AA.RED"
assert_screen_has "B) Benchmark"
send_keys q
wait_exit 30
[ "$EXIT_STATUS" = 0 ] || fail "program ended with status $EXIT_STATUS"
pass
