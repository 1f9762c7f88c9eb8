# Other options: a grid size outside 4-21 is dropped; 10 is saved and the program restarts with a
# 10 x 10 grid, the panel at column 28.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
start_program
wait_main_screen
send_keys p
wait_row 22 "     Esc) Exit"
send_keys 3
wait_row 21 "   Press Esc when done"
expect_row 14 "   L) Grid size (restarts)    21"

# Capitals do nothing in this menu; 22 is dropped without a word.
send_keys L l
wait_for_text "Grid size (4-21)?"
send_text 22
send_keys Enter
wait_for_text_gone "Grid size (4-21)?"
expect_row 14 "   L) Grid size (restarts)    21"
[ ! -e "$WORKDIR/kestrune.def" ] || fail "a dropped grid size wrote the defaults file"

send_keys l
wait_for_text "Grid size (4-21)?"
send_text 10
send_keys Enter
wait_for_regex '^ {27}Q\) Quit$'
expect_row 2 "  ╔════════════════════╗"
expect_row 3 "  ║                    ║   KESTRUNE 2.7"
expect_row 4 "  ║                    ║"
expect_row 13 "  ╚════════════════════╝   U) Update display"
expect_row 14 "                           P) Parameters"

[ "$(sed -n 55p "$WORKDIR/kestrune.def")" = $' 10 \r' ] || fail "grid size line of the defaults file: $(sed -n 55p "$WORKDIR/kestrune.def" | od -c)"
lines=$(builtin_defaults_line_count)
[ "$(wc -l <"$WORKDIR/kestrune.def")" = "$lines" ] || fail "the defaults file is not the $lines lines of the built-in defaults"

send_keys q
expect_exit 0
pass
