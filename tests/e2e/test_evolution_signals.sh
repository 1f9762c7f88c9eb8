# SIGTERM, SIGHUP (a closed terminal, a dropped connection) and SIGINT sent to the screen program
# while it evolves end the evolution as a key does: the runs are ended, the warriors set aside ahead
# of their turn are put back and the newborns written ahead of it deleted, the counters are saved,
# and only then does the program end by the signal (128 + N), the terminal given back in its modes.
# What is left in warcode/ is then exactly what `kestrune evolve --seed S --iterations k` makes of
# the same population, k being the iterations counted.
#
# pMARS is stood in for by a script whose scores follow from the two warriors' contents alone, and
# which takes a little time of its own, different for different warriors, so that battles end out of
# order and are decided ahead of their turn.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
seeded_population

for sig in TERM HUP INT; do
  RUN=$WORKDIR/run-$sig
  cp -r "$START" "$RUN"
  rm -f "$RUN/before" "$RUN/after" "$RUN/shell.pid"
  start_command -c "$RUN" "$BASH" --norc -c \
    'echo $$ > shell.pid; stty -a > before; "$0" "$@"; s=$?; stty -a > after; echo "status $s"; exec sleep 300' \
    "$KESTRUNE" --seed "$SEED" --jobs 8
  wait_for_text "E) Evolve warriors"
  send_keys e
  wait_for_text "Control-c for menu"
  want=$((40 + RANDOM % 80))
  e2e_poll 60 "$want simulator runs" eval '[ "$(runs "$RUN")" -ge "$want" ]'
  pid=$(pgrep -P "$(cat "$RUN/shell.pid")" -x "$(basename "$KESTRUNE")" | head -n1)
  [ -n "$pid" ] || fail "SIG$sig: the program is not running"
  kill -s "$sig" "$pid"
  status=$((128 + $(kill -l "$sig")))
  wait_for_text "status $status" 20
  [ -s "$RUN/after" ] || fail "SIG$sig: no stty after the program"
  diff "$RUN/before" "$RUN/after" >&2 || fail "SIG$sig: the terminal modes differ after the program"
  [ -z "$(hidden_in "$RUN")" ] || fail "SIG$sig: files left hidden: $(hidden_in "$RUN")"
  done=$(( $(iterations_in "$RUN") - $(iterations_in "$START") ))
  [ "$done" -gt 0 ] || fail "SIG$sig: no iteration counted after $(runs "$RUN") runs"
  REF=$WORKDIR/ref-$sig
  cp -r "$START" "$REF"
  (cd "$REF" && FAKE_QUICK=1 "$KESTRUNE" evolve --seed "$SEED" --iterations "$done" --jobs 1 >/dev/null 2>"$WORKDIR/err") ||
    fail "the reference evolution: $(cat "$WORKDIR/err")"
  [ "$(iterations_in "$REF")" = "$(iterations_in "$RUN")" ] || fail "SIG$sig: reference at $(iterations_in "$REF")"
  diff <(warriors_of "$REF") <(warriors_of "$RUN") >"$WORKDIR/diff" ||
    fail "SIG$sig: warcode/ after $done iterations differs from evolve --seed $SEED --iterations $done: $(head -20 "$WORKDIR/diff")"
  note "SIG$sig after $(runs "$RUN") runs: $done iterations, the files of evolve --iterations $done"
done
pass
