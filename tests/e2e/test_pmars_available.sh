# pMARS (the headless build on PATH) fights two fixture warriors without a terminal and prints
# one score line per warrior and a results line whose counts add up to the rounds played.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

command -v pmars >/dev/null 2>&1 || fail "pmars is not on PATH (run scripts/install-deps.sh)"
copy_warriors paper.red stone.red

out=$(cd "$WORKDIR" && pmars -b -r 5 paper.red stone.red </dev/null 2>"$WORKDIR/stderr") \
  || fail "pmars exited with status $? ($(cat "$WORKDIR/stderr"))"

mapfile -t lines <<<"$out"
[ "${#lines[@]}" -eq 3 ] || fail "expected 3 lines from pmars, got: $out"
[[ ${lines[0]} =~ ^Paper\ Boat\ by\ Anonymous\ scores\ [0-9]+$ ]] || fail "first line: ${lines[0]}"
[[ ${lines[1]} =~ ^Stone\ Dwarf\ by\ Anonymous\ scores\ [0-9]+$ ]] || fail "second line: ${lines[1]}"
[[ ${lines[2]} =~ ^Results:\ ([0-9]+)\ ([0-9]+)\ ([0-9]+)$ ]] || fail "results line: ${lines[2]}"
wins=${BASH_REMATCH[1]} losses=${BASH_REMATCH[2]} ties=${BASH_REMATCH[3]}
[ $((wins + losses + ties)) -eq 5 ] || fail "results do not add up to 5 rounds: ${lines[2]}"
# Scores follow the default formula: 3 per win, 1 per tie.
[ "${lines[0]##* }" -eq $((3 * wins + ties)) ] || fail "Paper Boat's score does not match ${lines[2]}"
[ "${lines[1]##* }" -eq $((3 * losses + ties)) ] || fail "Stone Dwarf's score does not match ${lines[2]}"

pass
