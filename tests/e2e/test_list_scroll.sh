# The List tool on a 24-line warrior: lines 1-23 and "-- more --"; Down scrolls by one line and
# wipes the more-line; a second Down does nothing; Up returns; Esc goes back to the main screen.
# A tab in a line reaches the next multiple of 8 columns.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
{
  printf ';redcode-94\r\n;name AaAa\r\n'
  printf 'start\tmov.i\t$0,\t$1\r\n'
  for i in $(seq 4 24); do printf 'line %d\r\n' "$i"; done
} >"$WORKDIR/warcode/Aa.red"

start_program
wait_main_screen
send_keys l
wait_row 24 "-- more --"
expect_row 1 ";redcode-94"
expect_row 2 ";name AaAa"
expect_row 3 'start   mov.i   $0,     $1'
expect_row 23 "line 23"

send_keys Down
wait_row 24 ""
expect_row 1 ";name AaAa"
expect_row 23 "line 24"

# A second Down must not scroll: after it, Up shows the first view again.
send_keys Down Up
wait_row 24 "-- more --"
expect_row 1 ";redcode-94"
expect_row 23 "line 23"

# Letters are not arrows.
send_keys H P Down
wait_row 1 ";name AaAa"

send_keys Escape
wait_main_screen
send_keys q
expect_exit 0
pass
