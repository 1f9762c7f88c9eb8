# Helpers shared by the menu tests (sourced after lib.sh).

# row_is N TEXT: true when screen row N, trailing blanks removed, is exactly TEXT.
row_is() { local r; r=$(screen_line "$1" | sed 's/ *$//') && [ "$r" = "$2" ]; }

# wait_row N TEXT: waits until screen row N reads TEXT.
wait_row() { e2e_poll "$E2E_TIMEOUT" "row $1 to read \"$2\"" row_is "$1" "$2"; }

# expect_row N TEXT: checks screen row N now.
expect_row() { row_is "$1" "$2" || fail "row $1 is \"$(screen_line "$1")\", expected \"$2\""; }

# A population the start-up reads without creating a new one.
make_population() {
  mkdir -p "$WORKDIR/warcode"
  printf ' 0 \r\n 95 \r\n' >"$WORKDIR/warcode/kestrune.dat"
}

# The defaults file lines of the built-in settings, one per line (without line ends).
builtin_defaults_lines() {
  printf '%s\n' ' 95 ' ' 125 ' ' 200 ' ' 1 ' ' .1 ' ' .2 ' ' .3 ' ' 10 ' ' 0 ' ' 20 ' '*.red' ' 0 ' ' 0 ' \
    ' 3000 ' ' 300 ' ' 5 ' 'test.war' ' .5 ' ' 12 ' dat mov spl jmz jmn jmp djn add sub cmp slt sne ' 7 ' \
    a b ab ba f x i ' 8 ' '#' '$' '@' '*' '<' '>' '{' '}' ' .5 ' ' .2 ' ' 1 ' ' 1 ' ' 1 ' ' 1 ' ' 21 ' ' 25 ' \
    ' 8000 ' ' 80000 ' ' 8000 ' 'pmars -b' 'pmarsv -b' 'pmars -b -l 200 -d 200' '-v 014' '-v 404'
}

# builtin_defaults_line_count: the lines of the built-in defaults file as the program's own writer
# (defaults_writer, built next to the program) lays it out from the settings table.
builtin_defaults_line_count() {
  local writer
  writer=$(dirname "$KESTRUNE")/defaults_writer
  [ -x "$writer" ] || fail "defaults_writer not built next to $KESTRUNE"
  "$writer" "$WORKDIR/builtin-defaults.def" || fail "defaults_writer could not write the built-in defaults"
  wc -l <"$WORKDIR/builtin-defaults.def"
}

# crlf: turns lines on standard input into CR LF lines.
crlf() { sed 's/$/\r/'; }

# expect_file PATH EXPECTED_FILE: byte-for-byte comparison.
expect_file() {
  cmp -s "$1" "$2" || fail "$1 differs from the expected content: $(diff <(od -c "$2") <(od -c "$1") | head -20)"
}

wait_main_screen() { wait_for_text "Q) Quit"; }
