# Instruction options: the answers of the edge cases, shown back on the menu and saved to the
# defaults file with entries of the lists' widths.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/menus_lib.sh"
e2e_init "$@"

make_population
start_program
wait_main_screen
send_keys p
wait_row 22 "     Esc) Exit"
send_keys 2
wait_row 19 "   Press Esc when done"
expect_row 4 "   dat mov spl jmz jmn jmp djn add sub cmp slt sne"

# answer KEY TEXT: opens prompt KEY, types TEXT and Enter.
answer() {
  local prompt
  case $1 in 1) prompt=Instructions ;; 2) prompt=Modifiers ;; 3) prompt="Address modes" ;; esac
  send_keys "$1"
  wait_row 21 "$prompt?"
  [ -z "$2" ] || send_text "$2"
  send_keys Enter
}

answer 1 "  mov   spl jmp "
wait_row 4 "   mov spl jmp"
answer 1 "jmpz x"
wait_row 4 "   jmp x"
answer 2 "a b ab"
wait_row 6 "   2) Modifiers: a  b  ab"
answer 2 ""
wait_row 6 "   2) Modifiers:"
answer 3 '#$ @'
wait_row 8 "   3) Address modes :# @"
answer 1 "mov,spl"
wait_row 4 "   mov"
# Empty answers leave the instructions and the address modes as they are; a typo is taken back.
answer 1 ""
answer 3 "   "
answer 2 "f"
wait_row 6 "   2) Modifiers: f"
send_keys 1
wait_row 21 "Instructions?"
send_text "spx"
send_keys BSpace
send_text "l mov"
send_keys Enter
wait_row 4 "   spl mov"
expect_row 8 "   3) Address modes :# @"

send_keys Escape
wait_row 22 "     Esc) Exit"
send_keys 4
wait_main_screen

{
  builtin_defaults_lines | sed -n 1,18p
  printf '%s\n' ' 2 ' spl mov ' 1 ' 'f ' ' 2 ' '#' '@'
  builtin_defaults_lines | sed -n '49,$p'
} | crlf >"$WORKDIR/expected.def"
expect_file "$WORKDIR/kestrune.def" "$WORKDIR/expected.def"

send_keys q
expect_exit 0
pass
