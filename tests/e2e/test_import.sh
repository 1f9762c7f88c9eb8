# kestrune import: a hand-written warrior (labels, equ, for/rof, end start) goes into an empty cell
# of a population and breeds; a file that does not assemble, one too long for pMARS and a taken
# cell are refused with a line each and status 1; a hand-written file copied into warcode/ makes
# evolve refuse with status 2 and stays as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
"$WRITER" "$WORKDIR/kestrune.def" gridSize=6 startDensity=0.3 || fail "could not write the defaults file"
cd "$WORKDIR" || fail "no work directory"
"$KESTRUNE" evolve --iterations 0 --seed 3 >/dev/null 2>&1 || fail "no starting population"

cp "$E2E_FIXTURES/import/gate.red" "$E2E_FIXTURES/import/padded.red" "$E2E_FIXTURES/toolong.red" .
printf ';name Broken\nmov 0, @@\n' >broken.red
"$KESTRUNE" import gate.red --cell Ff >out1 2>err1 || fail "import gate.red ended with $?: $(cat err1)"
grep -Eq '^gate\.red: into warcode/Ff\.red as [A-Z][a-z]Ff \("Gate Keeper", 9 instructions' out1 || fail "stdout: $(cat out1)"
snapshot() { (cd warcode && md5sum -- * | sort); }
before=$(snapshot)
"$KESTRUNE" import toolong.red broken.red >out2 2>err2 && fail "a refused file gave status 0"
"$KESTRUNE" import padded.red --cell Ff >>out2 2>>err2 && fail "a taken cell gave status 0"
[ "$(snapshot)" = "$before" ] || fail "a refused import changed warcode/"
[ "$(grep -c 'not imported' err2)" = 3 ] || fail "stderr: $(cat err2)"
grep -q 'toolong.red not imported: too long for pMARS' err2 || fail "stderr: $(cat err2)"
grep -q 'broken.red not imported: does not assemble' err2 || fail "stderr: $(cat err2)"
grep -q 'padded.red not imported: cell Ff is taken' err2 || fail "stderr: $(cat err2)"
"$KESTRUNE" import padded.red >out3 2>err3 || fail "import padded.red ended with $?: $(cat err3)"
grep -q '100 instructions' out3 || fail "stdout: $(cat out3)"
# A file whose name begins with "-" goes in after "--" (and reaches pMARS as a file, not an option).
cp gate.red ./-gate.red
"$KESTRUNE" import -- -gate.red >out10 2>err10 || fail "import -- -gate.red ended with $?: $(cat err10)"
grep -q '^-gate\.red: into warcode/.*"Gate Keeper", 9 instructions' out10 || fail "stdout: $(cat out10)"

# The imported warriors live on in a population (pMARS decides their battles, so whether their
# lineages last is chance).
"$KESTRUNE" evolve --iterations 400 --seed 7 >/dev/null 2>err4 || fail "evolve ended with $?: $(cat err4)"
# Alone in a grid, an imported warrior breeds: the first iteration can only copy it into a
# neighbouring cell, through the reproduction that reads and mutates it.
mkdir "$WORKDIR/alone" && cd "$WORKDIR/alone" || fail "no directory"
cp ../kestrune.def . && "$KESTRUNE" import ../gate.red --cell Cc >/dev/null 2>err12 || fail "import: $(cat err12)"
lineage=$(sed -n 's/^;name \(..\).*/\1/p' warcode/Cc.red | tr -d '\r')
"$KESTRUNE" evolve --iterations 1 --seed 7 >/dev/null 2>err13 || fail "evolve of one warrior ended with $?: $(cat err13)"
children=$(grep -l "^;name $lineage" warcode/*.red | grep -vc '/Cc\.red$')
[ "$children" = 1 ] || fail "one iteration of the imported warrior alone left $children children: $(ls warcode)"
cd "$WORKDIR" || fail "no work directory"

# A hand-written file in a cell stops evolve before anything is done, and stays.
rm -f warcode/Aa.red && cp "$E2E_FIXTURES/paper.red" warcode/Aa.red
before=$(md5sum <warcode/Aa.red)
status=0
"$KESTRUNE" evolve --iterations 50 >out5 2>err5 || status=$?
[ "$status" = 2 ] || fail "evolve with a hand-written warrior ended with $status: $(cat err5)"
grep -q '^kestrune: warcode/Aa.red is not in Kestrune.s warrior format (.*kestrune import' err5 || fail "stderr: $(cat err5)"
[ "$(md5sum <warcode/Aa.red)" = "$before" ] || fail "the hand-written warrior was changed"
# One in the layout whose opcode pMARS does not know: the battle fails (status 8), the summary
# gives pMARS's error rather than its count of warnings, and the file stays. (The evolution ends at
# its first battle, however late the warrior or a copy of it meets one: the limit is only a bound.)
printf ';Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\nxyz.i  $ 0   , $ 1   \r\nend\r\n' >warcode/Aa.red
before=$(md5sum <warcode/Aa.red)
status=0
"$KESTRUNE" evolve --iterations 100000 >out11 2>err11 || status=$?
[ "$status" = 8 ] || fail "evolve with an unknown opcode ended with $status: $(cat out11 err11)"
grep -q "a battle gave no scores: Error in line 4: 'xyz.i  \$ 0   , \$ 1   ': Unrecognized" out11 || fail "summary: $(cat out11)"
[ "$(md5sum <warcode/Aa.red)" = "$before" ] || fail "the warrior with an unknown opcode was changed"
# A command that refuses every file leaves a directory without warcode/ as it was.
mkdir "$WORKDIR/none" && cd "$WORKDIR/none" || fail "no directory"
mkfifo pipe.red
"$KESTRUNE" import ../broken.red pipe.red >/dev/null 2>err9 && fail "a broken file went in"
grep -q 'pipe.red not imported: cannot be read' err9 || fail "a FIFO: $(cat err9)"
[ ! -e warcode ] || fail "a refused import made warcode/"

# A lineage of its own: the cell's code when no warrior carries it, else the first free one.
mkdir "$WORKDIR/fresh" && cd "$WORKDIR/fresh" || fail "no fresh directory"
mkdir warcode && cp ../kestrune.def . || fail "no defaults file"
printf ';Kestrune Warrior\r\n;name FfAb\r\n;assert 1\r\nmov.i  $ 0   , $ 1   \r\nend\r\n' >warcode/Ab.red
"$KESTRUNE" import ../gate.red --cell ff >out6 2>err6 || fail "import --cell ff ended with $?: $(cat err6)"
grep -q 'into warcode/Ff.red as AaFf ' out6 || fail "lineage Ff is taken, but: $(cat out6)"
"$KESTRUNE" import ../gate.red >>out6 2>>err6 || fail "the second import ended with $?: $(cat err6)"
grep -q 'into warcode/Aa.red as AbAa ' out6 || fail "the second import: $(cat out6)"
# No empty cell: refused, status 1, nothing written.
for c in A B C D E F; do for r in a b c d e f; do [ -e "warcode/$c$r.red" ] || cp warcode/Ab.red "warcode/$c$r.red"; done; done
before=$(snapshot)
"$KESTRUNE" import ../gate.red >out7 2>err7 && fail "a full grid took a warrior"
[ "$(snapshot)" = "$before" ] || fail "a refused import into a full grid changed warcode/"
grep -q 'gate.red not imported: no empty cell in warcode/' err7 || fail "full grid: $(cat err7)"
# No cell of the grid, no file, two files for one cell: usage errors.
for args in "--cell Zz ../gate.red" "--cell A1 ../gate.red" "--cell ../x ../gate.red" "" "--cell Aa ../gate.red ../padded.red"; do
  status=0
  "$KESTRUNE" import $args >/dev/null 2>err8 || status=$?
  [ "$status" = 2 ] || fail "import $args: status $status, not 2: $(cat err8)"
done
cd "$WORKDIR" || fail "no work directory"
note "import: $(cat out1 out3 | tr '\n' ' ')"
pass
