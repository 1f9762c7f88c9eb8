# B) Benchmark warrior on the pool with the real pMARS, stopped: a key (and Ctrl-C) while its
# battles run ends them all at once and the main screen comes back, with no report and no output
# file; the next B, left alone, gives the whole report.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

# pMARS, held back while the file "hold" exists; every run notes its process and its sleeper.
cat >"$WORKDIR/held-pmars" <<'SCRIPT'
#!/bin/bash
echo $$ >>pids
while [ -e hold ]; do
  sleep 0.05 &
  echo $! >>sleeps
  wait
done
exec pmars "$@"
SCRIPT
chmod +x "$WORKDIR/held-pmars"
"$WRITER" "$WORKDIR/kestrune.def" "testPmarsCommand=./held-pmars -b -l 200 -d 200" "benchmarkMask=hill/*.red" ||
  fail "could not write the defaults file"
mkdir -p "$WORKDIR/warcode"
printf ';Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\nmov.i  $     0,$     1\r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
printf ' 0 \r\n 0 \r\n' >"$WORKDIR/warcode/kestrune.dat"
copy_warriors -d "$WORKDIR/hill" imp.red stone.red paper.red seeker.red sitter.red tabbed.red standby.red

process_ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }
runs_started() { [ -s "$WORKDIR/pids" ] && [ "$(wc -l <"$WORKDIR/pids")" -ge 3 ]; }

start_program --jobs 3
wait_for_text "File: AA.RED"
for key in x C-c; do
  rm -f "$WORKDIR/pids" "$WORKDIR/sleeps"
  : >"$WORKDIR/hold"
  send_keys b
  e2e_poll 15 "three battles" runs_started
  wait_for_text "warcode/AA.RED vs hill/seeker.red"  # the third in name order, started with the first
  assert_screen_lacks "vs hill/sitter.red"
  send_keys "$key"
  wait_for_text "B) Benchmark warrior" 10
  assert_screen_lacks "(press any key)"
  assert_screen_lacks "Adjusted Score"
  [ "$(wc -l <"$WORKDIR/pids")" = 3 ] || fail "battles started after $key: $(wc -l <"$WORKDIR/pids")"
  # Every battle ended, and what it had started; nothing is left of the benchmark.
  sleep 0.2
  while read -r pid; do
    e2e_poll 5 "process $pid to end after $key" process_ended "$pid"
  done < <(cat "$WORKDIR/pids" "$WORKDIR/sleeps")
  [ ! -e "$WORKDIR/temp\$tst.out" ] || fail "an output file was left after $key"
  note "$key stopped the benchmark"
done

# Left alone, the benchmark reports every opponent.
rm -f "$WORKDIR/hold"
send_keys b
wait_for_text "(press any key)" 60
[ "$(screen_line 2)" = "Opponent         Scores    Results    Performance of AaAa" ] || fail "header: $(screen_line 2)"
[ "$(screen_line 11)" = "--------         ------    -------    ---------=---------=---------=---------=" ] ||
  fail "not 7 rows: $(screen)"
[[ $(screen_line 12) =~ ^Adjusted\ Score:\ [0-9.]+\ \ \ \(press\ any\ key\)$ ]] || fail "last line: $(screen_line 12)"
send_keys x
wait_for_text "B) Benchmark warrior"
send_keys q
expect_exit 0
pass
