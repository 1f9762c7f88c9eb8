# P then 4 on a fresh start writes the defaults file of the built-in settings, byte for
# byte, and leads back to the main screen.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
start_program
wait_main_screen
send_keys p
wait_row 22 "     Esc) Exit"
expect_row 4 "     A) Minimum survival score  95"
expect_row 13 "     J) Benchmark warriors      *.red"
send_keys 4
wait_main_screen

builtin_defaults_lines | crlf >"$WORKDIR/expected.def"
lines=$(builtin_defaults_line_count)
[ "$(wc -l <"$WORKDIR/expected.def")" = "$lines" ] || fail "expected file is not the $lines lines of the built-in defaults"
expect_file "$WORKDIR/kestrune.def" "$WORKDIR/expected.def"

send_keys q
expect_exit 0
pass
