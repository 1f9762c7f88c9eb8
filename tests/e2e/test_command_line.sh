# The command line as a script meets it: --help and --version succeed only when their text is
# written (not to a full disk), and a command line the program does not understand (rank given a
# seed it would draw nothing from among them) ends with status 2, a line naming the fault and one
# usage line, touching nothing. The summary of evolve and the table of rank are no success either
# when they cannot be written, to a full disk or to a closed pipe: status 1 and a line on stderr.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH"
cd "$WORKDIR"

for opt in --help -h --version -V; do
  out=$("$KESTRUNE" "$opt") || fail "$opt ended with $?"
  [ -n "$out" ] || fail "$opt printed nothing"
  status=0
  "$KESTRUNE" "$opt" >/dev/full 2>/dev/null || status=$?
  [ "$status" = 1 ] || fail "$opt to a full disk ended with $status"
done

for args in "--bogus" "rank --top 0" "rank --top" "evolve --top 3" "foo" "--jobs 0" "rank --seed 1" \
  "rank --seed=1"; do
  status=0
  # shellcheck disable=SC2086
  "$KESTRUNE" $args >"$WORKDIR/out" 2>"$WORKDIR/err" </dev/null || status=$?
  [ "$status" = 2 ] || fail "'$args' ended with $status"
  [ ! -s "$WORKDIR/out" ] || fail "'$args' printed on stdout: $(cat "$WORKDIR/out")"
  [ "$(wc -l <"$WORKDIR/err")" = 2 ] || fail "'$args' printed: $(cat "$WORKDIR/err")"
  [ "$(grep -c '^usage: kestrune' "$WORKDIR/err")" = 1 ] || fail "'$args' gave no usage line: $(cat "$WORKDIR/err")"
done
[ -z "$(ls -A "$WORKDIR" | grep -v -e '^out$' -e '^err$')" ] || fail "files left: $(ls -A "$WORKDIR")"

# --- a summary or a table that cannot be written ---
RUN=$WORKDIR/run
mkdir -p "$RUN"
"$WRITER" "$RUN/kestrune.def" gridSize=4 || fail "could not write the defaults file"
copy_warriors -d "$RUN/hill" imp.red stone.red
cd "$RUN"
"$KESTRUNE" evolve --iterations 2 --jobs 2 >out 2>err || fail "evolve ended with $?: $(cat err)"
grep -q "^kestrune: 2 iterations" out || fail "summary: $(cat out)"
# A pipe whose reader has gone; SIGPIPE is ignored in the program, as a parent may leave it.
exec {closed}> >(true)
wait $!
set -f  # the mask is the program's to match
for target in full pipe; do
  for args in "evolve --iterations 2 --jobs 2|summary" "rank --mask hill/*.red --rounds 5 --jobs 2|table"; do
    what=${args#*|} args=${args%|*}
    before=$(head -n1 warcode/kestrune.dat)
    status=0
    # shellcheck disable=SC2086
    if [ "$target" = full ]; then
      "$KESTRUNE" $args >/dev/full 2>err || status=$?
      reason="No space left on device"
    else
      (trap '' PIPE; exec "$KESTRUNE" $args >&"$closed" 2>err) || status=$?
      reason="Broken pipe"
    fi
    [ "$status" = 1 ] || fail "$args to a $target ended with $status: $(cat err)"
    [ "$(tail -n1 err)" = "kestrune: cannot write the $what: $reason" ] || fail "$args to a $target: $(cat err)"
    # The evolution's counters are saved all the same.
    [ "$what" = table ] || [ "$(head -n1 warcode/kestrune.dat)" != "$before" ] ||
      fail "$args to a $target saved no counters"
  done
done
set +f
exec {closed}>&-
pass
