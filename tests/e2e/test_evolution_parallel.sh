# The evolution with several jobs: battles run at once, a key (any key, Ctrl-C too) ends the
# evolution at once with every running battle ended, and the screen's counters are those the quit
# saves. pMARS is stood in for by a script that records its process and, once the test says so,
# hangs until it is ended.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

cat >"$WORKDIR/slow-pmars" <<SCRIPT
#!/bin/bash
echo \$\$ >>"$WORKDIR/pids"
[ ! -e "$WORKDIR/hang" ] || sleep 60
exec pmars "\$@"
SCRIPT
chmod +x "$WORKDIR/slow-pmars"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=16 startDensity=1 "pmarsBaseCommand=$WORKDIR/slow-pmars -b" ||
  fail "could not write the defaults file"
: >"$WORKDIR/pids"
# The stand-ins still running (a process id noted earlier may be another process's by now: the
# process must still be running the stand-in).
alive() {
  local pid n=0
  while read -r pid; do
    if grep -qzxF "$WORKDIR/slow-pmars" "/proc/$pid/cmdline" 2>/dev/null; then n=$((n + 1)); fi
  done <"$WORKDIR/pids"
  echo "$n"
}
# Several battles hang and no more start: the attempts still to come all wait for cells that the
# hanging ones hold, or for room in the pool.
settled() {
  local before
  before=$(wc -l <"$WORKDIR/pids")
  sleep 1
  [ "$(wc -l <"$WORKDIR/pids")" = "$before" ] && [ "$(alive)" -ge 2 ]
}
none_left() { [ "$(alive)" = 0 ]; }
some_battles() { [ "$(wc -l <"$WORKDIR/pids")" -ge 20 ]; }

start_program --jobs 6
wait_for_text " Create starting population? (Y/N)"
send_keys y
wait_for_text "E) Evolve warriors"
for key in x C-c; do
  send_keys e
  wait_for_text "Control-c for menu"
  e2e_poll 30 "some battles" some_battles
  touch "$WORKDIR/hang"
  e2e_poll 30 "battles hanging at once" settled
  [ "$(alive)" -le 6 ] || fail "$(alive) battles at once with 6 jobs"
  hanging=$(alive)
  shown=$(screen | sed -n 's/.*Iteration \([0-9]*\).*/\1/p')
  send_keys "$key"
  wait_for_text "E) Evolve warriors"
  program_running || fail "the program ended"
  e2e_poll 5 "the battles to end" none_left
  note "$key: iteration $shown, $(wc -l <"$WORKDIR/pids") battles started, $hanging at once"
  rm "$WORKDIR/hang"
  : >"$WORKDIR/pids"
done
send_keys q
expect_exit 0
saved=$(head -n1 "$WORKDIR/warcode/kestrune.dat" | tr -d ' \r')
[ "$saved" = "$shown" ] || fail "the quit saved iteration $saved, the screen showed $shown"
pass
