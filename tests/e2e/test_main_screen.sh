# The main screen in a directory with a few warriors: the framed grid with the cells' codes, the
# panel, the file name following the arrows with wrap-around, U reading the files again, A showing
# About and coming back, and Q ending with a cleared screen.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

# warrior FILE NAME: a warrior file as the evolution writes it.
warrior() {
  mkdir -p "$WORKDIR/warcode"
  printf ';Kestrune Warrior\r\n;name %s\r\n;assert 1\r\nmov.i  $     0,$     1\r\nend\r\n' "$2" \
    >"$WORKDIR/warcode/$1"
}
warrior Aa.red AaAa
warrior Ab.red AbAb
warrior Uu.red QrQr
printf ' 7 \r\n 95 \r\n' >"$WORKDIR/warcode/kestrune.dat"

start_program
wait_for_text "KESTRUNE 2.7"
[ "$(screen_line 2)" = "  ╔$(printf '═%.0s' $(seq 42))╗" ] || fail "top of the frame: $(screen_line 2)"
[ "$(screen_line 3)" = "  ║Aa                                        ║   KESTRUNE 2.7" ] || fail "row 3: $(screen_line 3)"
[ "$(screen_line 4)" = "  ║Ab                                        ║" ] || fail "row 4: $(screen_line 4)"
[ "$(screen_line 23)" = "  ║                                        Qr║" ] || fail "row 23: $(screen_line 23)"
[ "$(screen_line 24)" = "  ╚$(printf '═%.0s' $(seq 42))╝" ] || fail "bottom of the frame: $(screen_line 24)"
assert_screen_has "File: AA.RED"
assert_screen_has "L) List warrior"
assert_screen_has "Q) Quit"

send_keys Down
wait_for_text "File: AB.RED"
send_keys Up Up
wait_for_text "File: AU.RED"
send_keys Left
wait_for_text "File: UU.RED"
send_keys Right Down
wait_for_text "File: AA.RED"

# A file that appears on disk is not seen by a redraw from the grid cache (after About), only
# after U.
warrior Bb.red BbBb
send_keys A
wait_for_text "Kestrune - a program that evolves core-warriors"
assert_screen_has "www.koth.org/pmars"
assert_screen_has "---- press any key ----"
send_keys Space
wait_for_text "KESTRUNE 2.7"
assert_screen_has "File: AA.RED"
[ "$(screen_line 4)" = "  ║Ab                                        ║" ] || fail "the cache was not used: $(screen_line 4)"
send_keys u
wait_for_text "  ║AbBb"

send_keys q
expect_exit 0
assert_screen_lacks "KESTRUNE 2.7"
# No simulator ran: the population file is not rewritten.
[ "$(cat "$WORKDIR/warcode/kestrune.dat")" = $' 7 \r\n 95 \r' ] || fail "population file changed"
pass
