# The command line as a script meets it: --help and --version succeed only when their text is
# written (not to a full disk), and a command line the program does not understand ends with
# status 2, a line naming the fault and one usage line, touching nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
cd "$WORKDIR"

for opt in --help -h --version -V; do
  out=$("$KESTRUNE" "$opt") || fail "$opt ended with $?"
  [ -n "$out" ] || fail "$opt printed nothing"
  status=0
  "$KESTRUNE" "$opt" >/dev/full 2>/dev/null || status=$?
  [ "$status" = 1 ] || fail "$opt to a full disk ended with $status"
done

for args in "--bogus" "rank --top 0" "rank --top" "evolve --top 3" "foo" "--jobs 0"; do
  status=0
  # shellcheck disable=SC2086
  "$KESTRUNE" $args >"$WORKDIR/out" 2>"$WORKDIR/err" </dev/null || status=$?
  [ "$status" = 2 ] || fail "'$args' ended with $status"
  [ ! -s "$WORKDIR/out" ] || fail "'$args' printed on stdout: $(cat "$WORKDIR/out")"
  [ "$(wc -l <"$WORKDIR/err")" = 2 ] || fail "'$args' printed: $(cat "$WORKDIR/err")"
  [ "$(grep -c '^usage: kestrune' "$WORKDIR/err")" = 1 ] || fail "'$args' gave no usage line: $(cat "$WORKDIR/err")"
done
[ -z "$(ls -A "$WORKDIR" | grep -v -e '^out$' -e '^err$')" ] || fail "files left: $(ls -A "$WORKDIR")"
pass
