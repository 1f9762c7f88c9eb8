# Start/eval options, Begin new population: the settings are saved, every file of the old
# population goes (a link inside leads nowhere outside), and the start asks to create a new one.
# A folder and a file of the user's inside warcode/ stay where they are, and the start still asks.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
printf ';redcode-94\r\n;name AaAa\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ';redcode-94\r\n;name BbBb\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/warcode/Bb.red"
printf 'keep\n' >"$WORKDIR/keep.red"
ln -s ../keep.red "$WORKDIR/warcode/Cc.red"

start_program
wait_main_screen
send_keys p
wait_row 22 "     Esc) Exit"
send_keys 1
wait_row 16 "     Press Esc when done"
send_keys a
wait_for_text "Start density (0-1)?"
send_text .3
send_keys Enter
wait_row 4 "     A) Start Density            .3"

# Anything but y keeps everything.
send_keys 3
wait_for_text "Save data, remove warriors and create new population?"
send_keys n
wait_for_text_gone "Save data, remove warriors"
[ -e "$WORKDIR/warcode/Aa.red" ] || fail "n removed the population"

send_keys 3
wait_for_text "Save data, remove warriors and create new population?"
send_keys Y
wait_for_text " Create starting population? (Y/N)"

if [ -d "$WORKDIR/warcode" ]; then
  [ -z "$(ls -A "$WORKDIR/warcode")" ] || fail "the old population is still there: $(ls -A "$WORKDIR/warcode")"
fi
[ "$(cat "$WORKDIR/keep.red")" = keep ] || fail "a file outside the warrior directory was touched"
[ "$(sed -n 18p "$WORKDIR/kestrune.def")" = $' .3 \r' ] || fail "the defaults file does not hold the new start density"

send_keys n
wait_main_screen
send_keys q
expect_exit 0

# The user's own things in warcode/.
printf ';redcode-94\r\n;name AaAa\r\nmov 0, 1\r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ' 3 \r\n 95 \r\n' >"$WORKDIR/warcode/kestrune.dat"
mkdir "$WORKDIR/warcode/old runs"
printf 'mine\n' >"$WORKDIR/warcode/old runs/Ab.red"
printf 'notes\n' >"$WORKDIR/warcode/notes.txt"
start_program
wait_for_text "File: AA.RED"
send_keys p
wait_row 22 "     Esc) Exit"
send_keys 1
wait_row 16 "     Press Esc when done"
send_keys 3
wait_for_text "Save data, remove warriors and create new population?"
send_keys y
wait_for_text " Create starting population? (Y/N)"
[ "$(cd "$WORKDIR/warcode" && ls -A | tr '\n' '|')" = "notes.txt|old runs|" ] ||
  fail "warcode/ holds: $(ls -A "$WORKDIR/warcode")"
[ "$(cat "$WORKDIR/warcode/old runs/Ab.red")" = mine ] || fail "the user's folder was touched"
send_keys y
wait_main_screen
[ "$(cat "$WORKDIR/warcode/notes.txt")" = notes ] || fail "the user's file was touched"
[ "$(cat "$WORKDIR/warcode/kestrune.dat")" = $' 0 \r\n 95 \r' ] || fail "no new population file"
send_keys q
expect_exit 0
pass
