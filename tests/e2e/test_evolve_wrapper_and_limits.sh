# kestrune evolve with the real pMARS under conditions the user's setup brings:
# - a simulator wrapper that leaves a process in the background holding the battle's output and
#   error pipes: every battle is done when the simulator has ended and its output is read, so the
#   evolution goes on (it does not wait for what the wrapper left behind);
# - a --jobs larger than the limit on open files allows (ulimit -n): lowered at the start with one
#   line, and the evolution runs to its end instead of failing on "Too many open files".
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"

iterations_in() { head -n1 "$1/warcode/kestrune.dat" | tr -d ' \r'; }

# --- a wrapper that leaves a sleeping process holding stdout and stderr ---
RUN=$WORKDIR/wrapper
mkdir -p "$RUN"
cat >"$RUN/wrapped-pmars" <<EOF
#!/bin/sh
sleep 120 &
echo \$! >>"$RUN/left"
exec pmars "\$@"
EOF
chmod +x "$RUN/wrapped-pmars"
"$WRITER" "$RUN/kestrune.def" gridSize=6 "pmarsBaseCommand=$RUN/wrapped-pmars -b" || fail "could not write the defaults file"
for jobs in 1 3; do
  status=0
  (cd "$RUN" && exec timeout 100 "$KESTRUNE" evolve --seed 7 --jobs $jobs --iterations 20 >"$RUN/out" 2>"$RUN/err") || status=$?
  [ "$status" != 124 ] || fail "evolve --jobs $jobs waited for what the wrapper left behind: $(cat "$RUN/out" "$RUN/err")"
  [ "$status" = 0 ] || fail "evolve --jobs $jobs ended with $status: $(cat "$RUN/err")"
  grep -q "the iterations asked for are done" "$RUN/out" || fail "summary at --jobs $jobs: $(cat "$RUN/out")"
done
[ "$(iterations_in "$RUN")" -ge 40 ] || fail "not 40 iterations: $(iterations_in "$RUN")"
[ -s "$RUN/left" ] || fail "the wrapper left nothing behind"
kill $(cat "$RUN/left") 2>/dev/null || true

# --- --jobs beyond the limit on open files ---
RUN=$WORKDIR/limit
mkdir -p "$RUN"
status=0
(cd "$RUN" && ulimit -n 40 && exec "$KESTRUNE" evolve --seed 11 --jobs 64 --iterations 200 >"$RUN/out" 2>"$RUN/err") || status=$?
[ "$status" = 0 ] || fail "evolve under ulimit -n 40 ended with $status: $(cat "$RUN/out" "$RUN/err")"
head -n1 "$RUN/err" | grep -Eq '^kestrune: --jobs 64 lowered to [0-9]+: the limit of 40 open files' \
  || fail "no line on the lowered --jobs: $(cat "$RUN/err")"
[ "$(grep -c 'lowered' "$RUN/err")" = 1 ] || fail "not one line: $(cat "$RUN/err")"
! grep -q "Too many open files" "$RUN/out" "$RUN/err" || fail "ran out of descriptors: $(cat "$RUN/out" "$RUN/err")"
grep -q "the iterations asked for are done" "$RUN/out" || fail "summary: $(cat "$RUN/out")"
# A limit that leaves room: nothing said.
(cd "$RUN" && exec "$KESTRUNE" evolve --jobs 2 --iterations 10 >"$RUN/out2" 2>"$RUN/err2") || fail "evolve --jobs 2: $(cat "$RUN/err2")"
! grep -q "lowered" "$RUN/err2" || fail "lowered without need: $(cat "$RUN/err2")"

pass
