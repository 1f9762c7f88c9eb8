# kestrune evolve as a background job of a shell without job control (a script's "cmd &"): the
# shell starts it with SIGINT ignored, and it stays ignored, as in every Unix program; SIGTERM stops
# the run as usual (exit 0, the summary naming SIGTERM). Battles are slowed down so that SIGINT comes
# while the evolution runs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"
cd "$WORKDIR" || fail "no work directory"

write_slow_pmars slow-pmars "$WORKDIR/pids" 0.2
"$WRITER" kestrune.def gridSize=5 startDensity=1 "pmarsBaseCommand=$WORKDIR/slow-pmars -b" \
  || fail "could not write the defaults file"
"$KESTRUNE" evolve --iterations 0 >/dev/null 2>err0 || fail "the population was not made: $(cat err0)"

# SIGINT in the signals a process ignores (SigIgn in /proc, in hexadecimal; SIGINT is bit 1).
ignores_sigint() { local mask; mask=$(awk '/^SigIgn:/ { print $2 }' "$1") && (( 0x$mask & 2 )); }
# The premise: such a shell starts its background jobs with SIGINT ignored.
sh -c 'cat /proc/self/status >job-status & wait'
ignores_sigint job-status || fail "sh does not start a background job with SIGINT ignored"

sh -c '"$0" evolve --jobs 2 >out 2>err & echo $! >evolve.pid; wait $!; echo $? >status' "$KESTRUNE" &
shell=$!
battles() { [ -s pids ] && [ "$(wc -l <pids)" -ge 4 ]; }
e2e_poll 30 "four battles" battles
pid=$(cat evolve.pid)
ignores_sigint "/proc/$pid/status" || fail "evolve does not ignore SIGINT: $(grep SigIgn "/proc/$pid/status")"
kill -INT "$pid"
before=$(wc -l <pids)
more_battles() { ! kill -0 "$pid" 2>/dev/null || [ "$(wc -l <pids)" -ge $((before + 4)) ]; }
e2e_poll 30 "battles after SIGINT" more_battles
kill -0 "$pid" 2>/dev/null || fail "SIGINT ended the run: $(cat out err)"
kill -TERM "$pid"
wait "$shell"
[ "$(cat status)" = 0 ] || fail "exit status $(cat status) after SIGTERM: $(cat err)"
grep -q "stopped by SIGTERM" out || fail "summary: $(cat out)"
pass
