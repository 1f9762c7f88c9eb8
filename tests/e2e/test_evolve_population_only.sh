# kestrune evolve --iterations 0 makes the starting population and stops there: one summary line,
# exit 0, the population file at iteration 0 and no restart file. A creation that a restart file
# says was stopped is continued at the cell named there, and the line on stderr says so. With a
# population in place nothing changes; with an empty one there is nothing to wait for either.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
"$WRITER" "$WORKDIR/kestrune.def" gridSize=4 startDensity=1 || fail "could not write the defaults file"
cd "$WORKDIR" || fail "no work directory"

warriors() { ls warcode | grep -c '\.red$'; }
summary_says() { [ "$(wc -l <"$1")" = 1 ] && grep -Eq "$2" "$1"; }

# --- a new population, and no evolution ---
"$KESTRUNE" evolve --iterations 0 --seed 5 >out1 2>err1 || fail "evolve --iterations 0 ended with $?: $(cat err1)"
[ "$(cat err1)" = "kestrune: creating a starting population in warcode/" ] || fail "stderr: $(cat err1)"
summary_says out1 "^kestrune: 0 iterations .*now at iteration 0, .* 16 warriors[,;].* the iterations asked for are done" \
  || fail "summary: $(cat out1)"
[ "$(warriors)" = 16 ] || fail "$(warriors) warriors made, not 16"
[ "$(head -n1 warcode/kestrune.dat | tr -d ' \r')" = 0 ] || fail "population file: $(cat warcode/kestrune.dat)"
[ ! -e warcode/restart.dat ] || fail "the restart file stayed"

# --- a creation stopped at cell Cb (column 3, row 2) is continued there ---
rm warcode/Cb.red warcode/Cc.red warcode/Cd.red warcode/D?.red
printf '%-14s%s\r\n' ' 3 ' ' 2 ' >warcode/restart.dat
"$KESTRUNE" evolve --iterations 0 >out2 2>err2 || fail "the continuation ended with $?: $(cat err2)"
[ "$(cat err2)" = "kestrune: continuing the starting population in warcode/ at cell Cb" ] || fail "stderr: $(cat err2)"
summary_says out2 "^kestrune: 0 iterations .* 16 warriors[,;].* the iterations asked for are done" || fail "summary: $(cat out2)"
[ "$(warriors)" = 16 ] || fail "$(warriors) warriors after the continuation, not 16"
[ ! -e warcode/restart.dat ] || fail "the restart file stayed after the continuation"

# --- a population in place: nothing made, nothing changed ---
before=$(cat warcode/*.red | md5sum)
"$KESTRUNE" evolve --iterations 0 >out3 2>err3 || fail "evolve of a whole population ended with $?: $(cat err3)"
[ ! -s err3 ] || fail "stderr: $(cat err3)"
summary_says out3 "^kestrune: 0 iterations .* 16 warriors[,;]" || fail "summary: $(cat out3)"
[ "$(cat warcode/*.red | md5sum)" = "$before" ] || fail "the warriors changed"

# --- a population with no warrior: no iteration to wait for ---
rm warcode/*.red
"$KESTRUNE" evolve --iterations 0 >out4 2>err4 || fail "evolve of an empty population ended with $?: $(cat err4)"
summary_says out4 "^kestrune: 0 iterations .* 0 warriors[,;]" || fail "summary: $(cat out4)"
pass
