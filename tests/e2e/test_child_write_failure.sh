# A child that cannot be written costs only the child. Every cell but Aa holds a directory under its
# warrior name (a cell that reads as empty and refuses a file, as a full disk refuses one): the first
# reproduction of AaAa fails to write its child, and the program ends with a line that names the
# child and the cause. AaAa stays as it was, every directory stays, nothing half written is left.
# kestrune evolve ends with the same line on stderr, after "kestrune: ".
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 || fail "could not write the defaults file"

mkdir -p "$WORKDIR/warcode"
printf ';Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\nmov.i  $ 0   , $ 1   \r\nend\r\n' >"$WORKDIR/warcode/Aa.red"
cp "$WORKDIR/warcode/Aa.red" "$E2E_STATE/Aa.red"
printf ' 0 \r\n 95 \r\n' >"$WORKDIR/warcode/kestrune.dat"
for c in A B C D; do
  for r in a b c d; do
    [ "$c$r" = Aa ] || mkdir "$WORKDIR/warcode/$c$r.red"
  done
done

# kestrune evolve ends the same way, the line after the prefix of its messages.
status=0
(cd "$WORKDIR" && "$KESTRUNE" evolve --iterations 5 >"$WORKDIR/out" 2>"$WORKDIR/err") || status=$?
[ "$status" = 6 ] || fail "evolve: status $status, not the reproduction error's 6: $(cat "$WORKDIR/err")"
grep -Eqx 'kestrune: Repro error, cannot write Aa[A-D][a-d]: is a directory; AaAa kept' "$WORKDIR/err" \
  || fail "evolve: $(cat "$WORKDIR/err")"
cmp -s "$WORKDIR/warcode/Aa.red" "$E2E_STATE/Aa.red" || fail "evolve changed the parent"
rm -f "$WORKDIR/out" "$WORKDIR/err" "$WORKDIR/score\$.out"

start_program
wait_for_text "E) Evolve warriors"
send_keys e
wait_exit 20
[ "$EXIT_STATUS" = 6 ] || fail "status $EXIT_STATUS, not the reproduction error's 6"
wait_for_regex 'Repro error, cannot write Aa[A-D][a-d]: is a directory; AaAa kept$' 5
cmp -s "$WORKDIR/warcode/Aa.red" "$E2E_STATE/Aa.red" || fail "the parent changed"
[ "$(find "$WORKDIR/warcode" -mindepth 1 -maxdepth 1 -type d | wc -l)" = 15 ] || fail "a directory went"
left=$(cd "$WORKDIR" && ls -A warcode | grep -v '\.red$\|^kestrune\.dat$' || true)
[ -z "$left" ] || fail "left in warcode: $left"
pass
