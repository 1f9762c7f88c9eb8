# kestrune rank with the real pMARS:
# - `rank --top 3` on a small population against the fixture warriors: the table strongest first,
#   the CSV whole, every battle counted, nothing else written in the directory;
# - the mask and rounds of the defaults file, as B uses them;
# - an empty population and a mask that matches nothing: one line, exit 1;
# - on a terminal the progress bar is cleared before the table;
# - Ctrl-C in the middle, on a terminal with the progress bar showing: exit 130, no table, no CSV,
#   no simulator left running.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

# warrior CELL FIXTURE: the fixture's instructions as a warrior file of the population.
warrior() {
  {
    printf ';Kestrune Warrior\r\n;name %s%s\r\n;assert 1\r\n' "$1" "$1"
    tr -d '\r' <"$E2E_FIXTURES/$2" | grep -v '^[[:space:]]*;' | grep -v '^[[:space:]]*$' |
      grep -iv '^[[:space:]]*end\b' | sed 's/$/\r/'
    printf 'end\r\n'
  } >"$WORKDIR/warcode/$1.red"
}

mkdir -p "$WORKDIR/warcode"
printf ' 0 \r\n 0 \r\n' >"$WORKDIR/warcode/kestrune.dat"
warrior Aa imp.red
warrior Ab stone.red
warrior Ac paper.red
warrior Ad seeker.red
warrior Ae sitter.red
copy_warriors -d "$WORKDIR/hill" imp.red stone.red paper.red seeker.red sitter.red tabbed.red standby.red
before=$(cd "$WORKDIR" && find . -type f | sort)

# --- the table, the CSV ---
(cd "$WORKDIR" && "$KESTRUNE" rank --top 3 --mask 'hill/*.red' --csv ranked.csv >out 2>err) ||
  fail "rank ended with $?: $(cat "$WORKDIR/err")"
[ ! -s "$WORKDIR/err" ] || fail "rank wrote on stderr (not a terminal: no progress bar): $(cat "$WORKDIR/err")"
[ "$(wc -l <"$WORKDIR/out")" = 4 ] || fail "not a header and 3 rows: $(cat "$WORKDIR/out")"
[ "$(sed -n 1p "$WORKDIR/out")" = "Rank  Cell  Warrior  Adjusted  Wins  Losses  Ties  Lines" ] ||
  fail "header: $(sed -n 1p "$WORKDIR/out")"
awk 'NR > 1 {
       if ($1 != NR - 1) { print "rank " $1 " on row " NR; exit 1 }
       if ($3 != $2 $2) { print "name " $3 " of cell " $2; exit 1 }
       if (NR > 2 && $4 > prev) { print "not sorted: " $4 " after " prev; exit 1 }
       prev = $4
     }' "$WORKDIR/out" || fail "table: $(cat "$WORKDIR/out")"

csv=$WORKDIR/ranked.csv
[ "$(wc -l <"$csv")" = 6 ] || fail "CSV is not a header and 5 rows: $(cat "$csv")"
[ "$(sed -n 1p "$csv")" = $'rank,cell,name,adjusted,wins,losses,ties,lines\r' ] || fail "CSV header: $(sed -n 1p "$csv")"
tr -d '\r' <"$csv" | awk -F, 'NR > 1 {
    # 7 opponents, 20 rounds each: every round is won, lost or tied.
    if ($5 + $6 + $7 != 140) { print "rounds of " $2 ": " $5 + $6 + $7; exit 1 }
    if (NR > 2 && $4 > prev) { print "CSV not sorted at " $2; exit 1 }
    prev = $4
    seen[$2]++
  }
  END { if (length(seen) != 5) { print "cells: " length(seen); exit 1 } }' || fail "CSV: $(cat "$csv")"
# The sitter never attacks: it wins nothing. The table's rows are the CSV's first three.
[ "$(tr -d '\r' <"$csv" | awk -F, '$2 == "Ae" { print $5 }')" = 0 ] || fail "the sitter won rounds: $(cat "$csv")"
[ "$(awk 'NR > 1 { print $2, $4 }' "$WORKDIR/out")" = "$(tr -d '\r' <"$csv" | awk -F, 'NR > 1 && NR <= 4 { print $2, $4 }')" ] ||
  fail "table and CSV differ: $(cat "$WORKDIR/out") / $(cat "$csv")"
after=$(cd "$WORKDIR" && find . -type f ! -name out ! -name err ! -name ranked.csv ! -name .kestrune.lock | sort)
[ "$after" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(echo "$after"))"
note "$(sed -n 2p "$WORKDIR/out")"

# --- the defaults file's mask and rounds ---
"$WRITER" "$WORKDIR/kestrune.def" "benchmarkMask=HILL/S*.RED" benchmarkRounds=5 || fail "could not write the defaults file"
(cd "$WORKDIR" && "$KESTRUNE" rank --jobs 2 --csv five.csv >out 2>err) || fail "rank ended with $?: $(cat "$WORKDIR/err")"
# Against seeker, sitter, standby and stone, 5 rounds each.
tr -d '\r' <"$WORKDIR/five.csv" | awk -F, 'NR > 1 && $5 + $6 + $7 != 20 { print $2; exit 1 }' ||
  fail "not 4 opponents of 5 rounds: $(cat "$WORKDIR/five.csv")"
rm "$WORKDIR/kestrune.def"

# --- nothing to rank: one line, exit 1 ---
status=0
(cd "$WORKDIR" && "$KESTRUNE" rank --mask 'nothing/*.red' >out 2>err) || status=$?
[ "$status" = 1 ] || fail "a mask matching nothing: status $status"
[ "$(wc -l <"$WORKDIR/err")" = 1 ] && grep -q "no file matches the mask nothing/\*.red" "$WORKDIR/err" ||
  fail "a mask matching nothing: $(cat "$WORKDIR/err")"
[ ! -s "$WORKDIR/out" ] || fail "a mask matching nothing printed: $(cat "$WORKDIR/out")"
mkdir -p "$WORKDIR/empty/warcode"
status=0
(cd "$WORKDIR/empty" && "$KESTRUNE" rank --mask '../hill/*.red' >out 2>err) || status=$?
[ "$status" = 1 ] || fail "an empty population: status $status"
[ "$(wc -l <"$WORKDIR/empty/err")" = 1 ] && grep -q "holds no warriors" "$WORKDIR/empty/err" ||
  fail "an empty population: $(cat "$WORKDIR/empty/err")"

# --- on a terminal: the progress bar goes, the table stands from the first column ---
start_program rank --top 2 --mask 'hill/*.red'
expect_exit 0 60
[ "$(screen_line 1)" = "Rank  Cell  Warrior  Adjusted  Wins  Losses  Ties  Lines" ] || fail "on a terminal: $(screen)"
[[ $(screen_line 3) == "   2  A"* ]] && [ -z "$(screen_line 4)" ] || fail "on a terminal: $(screen)"
assert_screen_lacks "ranking ["

# --- Ctrl-C in the middle ---
cat >"$WORKDIR/slow-pmars" <<EOF
#!/bin/bash
echo \$\$ >>"$WORKDIR/pids"
sleep 30 &
echo \$! >>"$WORKDIR/sleeps"
wait
exec pmars "\$@"
EOF
chmod +x "$WORKDIR/slow-pmars"
"$WRITER" "$WORKDIR/kestrune.def" "testPmarsCommand=$WORKDIR/slow-pmars -b -l 200 -d 200" ||
  fail "could not write the defaults file"
rm -f "$WORKDIR/ranked.csv" "$WORKDIR/pids" "$WORKDIR/sleeps"
start_program rank --jobs 4 --mask 'hill/*.red' --csv ranked.csv
runs_started() { [ -s "$WORKDIR/pids" ] && [ "$(wc -l <"$WORKDIR/pids")" -ge 4 ]; }
e2e_poll 15 "four runs" runs_started
wait_for_regex '^ranking \[\.+\] 0% 0/35 runs'
send_keys C-c
expect_exit 130 10
assert_screen_has "kestrune: rank stopped; nothing written"
assert_screen_lacks "Rank  Cell"
assert_screen_lacks "ranking ["
[ ! -e "$WORKDIR/ranked.csv" ] || fail "the CSV was written"
[ "$(wc -l <"$WORKDIR/pids")" = 4 ] || fail "runs started after Ctrl-C: $(wc -l <"$WORKDIR/pids")"
process_ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }
# Every run ended, and what it started too.
while read -r pid; do
  e2e_poll 5 "process $pid to end" process_ended "$pid"
done < <(cat "$WORKDIR/pids" "$WORKDIR/sleeps")
pass
