# A program started with standard input, output or error closed (`kestrune evolve >&-`, a daemon
# that closed them) must not hand that descriptor to the first file it opens: the summary line once
# went into .kestrune.lock. Each closed one stands for /dev/null, where output fails as it would on
# the closed descriptor: a summary that could not be written gives status 1, with a line on stderr.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
FAKE=$WORKDIR/fake-pmars
write_scoring_pmars "$FAKE" 7

# lock_sound DIR WHAT: the lock file holds the PID line and nothing else.
lock_sound() {
  local text
  text=$(cat "$1/.kestrune.lock" 2>/dev/null || true)
  [[ $text =~ ^[0-9]+$ ]] || fail "$2: .kestrune.lock holds $(printf '%q' "$text")"
}

# evolve_with_closed FD: evolve --iterations 20 in a fresh directory, FD closed; sets STATUS, OUT, ERR.
evolve_with_closed() {
  local dir=$WORKDIR/closed-$1
  mkdir -p "$dir"
  "$WRITER" "$dir/kestrune.def" gridSize=6 startDensity=0.8 "pmarsBaseCommand=$FAKE -b" || fail "defaults file"
  set +e
  case $1 in
    0) (cd "$dir" && exec "$KESTRUNE" evolve --seed 3 --iterations 20 --jobs 2 >out 2>err <&-) ;;
    1) (cd "$dir" && exec "$KESTRUNE" evolve --seed 3 --iterations 20 --jobs 2 2>err >&-) ;;
    2) (cd "$dir" && exec "$KESTRUNE" evolve --seed 3 --iterations 20 --jobs 2 >out 2>&-) ;;
  esac
  STATUS=$?
  set -e
  OUT=$(cat "$dir/out" 2>/dev/null || true)
  ERR=$(cat "$dir/err" 2>/dev/null || true)
  lock_sound "$dir" "evolve with descriptor $1 closed"
  [ "$(head -n1 "$dir/warcode/kestrune.dat" | tr -d ' \r')" = 20 ] ||
    fail "evolve with descriptor $1 closed: the population file is not at iteration 20"
}

evolve_with_closed 0
[ "$STATUS" = 0 ] || fail "stdin closed: status $STATUS ($ERR)"
[[ $OUT == *"now at iteration 20"* ]] || fail "stdin closed: no summary on stdout: $OUT"

evolve_with_closed 1
[ "$STATUS" = 1 ] || fail "stdout closed: status $STATUS, expected 1"
[[ $ERR == *"kestrune: cannot write the summary: Bad file descriptor"* ]] ||
  fail "stdout closed: stderr does not say the summary could not be written: $ERR"

evolve_with_closed 2
[ "$STATUS" = 0 ] || fail "stderr closed: status $STATUS"
[[ $OUT == *"now at iteration 20"* ]] || fail "stderr closed: no summary on stdout: $OUT"

# The texts that answer alone, and the screen program, which needs a terminal on both.
set +e
"$KESTRUNE" --version >&- 2>"$WORKDIR/err"
status=$?
set -e
[ "$status" = 1 ] || fail "--version with stdout closed: status $status"
grep -qF "kestrune: cannot write the version: Bad file descriptor" "$WORKDIR/err" || fail "--version: $(cat "$WORKDIR/err")"
mkdir -p "$WORKDIR/screen"
set +e
(cd "$WORKDIR/screen" && exec "$KESTRUNE" 2>err <&-)
status=$?
set -e
[ "$status" = 1 ] || fail "the screen program with stdin closed: status $status"
grep -qF "full-screen program" "$WORKDIR/screen/err" || fail "the screen program: $(cat "$WORKDIR/screen/err")"
lock_sound "$WORKDIR/screen" "the screen program with stdin closed"
pass
