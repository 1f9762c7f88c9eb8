# The default --jobs is the CPUs the program may use: under `taskset -c 0` (one CPU in the affinity
# mask) `kestrune evolve` and `kestrune rank` without --jobs never run two simulators at once. A
# stand-in for pMARS counts the runs going on as each one starts; with --jobs 3 given it sees them
# together, which shows the count would catch a default beyond the mask.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
command -v taskset >/dev/null || skip "no taskset"
taskset -c 0 true 2>/dev/null || skip "taskset -c 0 is not allowed here"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"

RUNS=$WORKDIR/runs
mkdir -p "$RUNS"
# Each run marks itself while it goes on and writes how many marks it finds. Where the file
# "company" exists it waits (10 s at most) for a second run to go on beside it.
write_scoring_pmars "$WORKDIR/counting-pmars" 5 "$(cat <<SCRIPT
: >"$RUNS/run.\$\$"
if [ -e "$RUNS/company" ]; then
  for ((i = 0; i < 1000; i++)); do
    going=("$RUNS"/run.*)
    [ \${#going[@]} -lt 2 ] || break
    sleep 0.01
  done
fi
going=("$RUNS"/run.*)
echo \${#going[@]} >>"$RUNS/together"
sleep 0.02
rm -f "$RUNS/run.\$\$"
SCRIPT
)"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 "pmarsBaseCommand=$WORKDIR/counting-pmars -b" \
  "testPmarsCommand=$WORKDIR/counting-pmars -b" ||
  fail "could not write the defaults file"
copy_warriors -d "$WORKDIR/hill" imp.red stone.red

most_together() { sort -n "$RUNS/together" | tail -n1; }

# --jobs 3: runs go on together.
touch "$RUNS/company"
(cd "$WORKDIR" && env "$(e2e_mark company)" "$KESTRUNE" evolve --seed 3 --jobs 3 --iterations 6 >out 2>err) ||
  fail "evolve --jobs 3 ended with $?: $(cat "$WORKDIR/err")"
[ "$(most_together)" -ge 2 ] || fail "--jobs 3 never ran two at once: $(sort -n "$RUNS/together" | uniq -c | tr '\n' ' ')"
# The runs still going on at the end were ended by the program before they could take their marks.
wait_marked_gone company "runs of --jobs 3 left running"
rm -f "$RUNS"/run.* "$RUNS/company" "$RUNS/together"

# One CPU in the mask: one run at a time, in evolve and in rank.
(cd "$WORKDIR" && taskset -c 0 "$KESTRUNE" evolve --seed 3 --iterations 30 >out 2>err) ||
  fail "evolve under taskset ended with $?: $(cat "$WORKDIR/err")"
grep -q "the iterations asked for are done" "$WORKDIR/out" || fail "evolve summary: $(cat "$WORKDIR/out")"
[ -s "$RUNS/together" ] || fail "evolve ran no simulator"
[ "$(most_together)" = 1 ] || fail "evolve under taskset -c 0 ran $(most_together) at once"
rm -f "$RUNS/together"
(cd "$WORKDIR" && taskset -c 0 "$KESTRUNE" rank --mask 'hill/*.red' >out 2>err) ||
  fail "rank under taskset ended with $?: $(cat "$WORKDIR/err")"
[ -s "$RUNS/together" ] || fail "rank ran no simulator"
[ "$(most_together)" = 1 ] || fail "rank under taskset -c 0 ran $(most_together) at once"

pass
