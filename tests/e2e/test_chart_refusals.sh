# kestrune plot -o and evolve --plot never write the chart over the user's files or the program's
# own: the log it is drawn from (through any name: as written, a symbolic link, a hard link, its
# name in other letter case, the default name of a log named .svg), the defaults file, anything in
# warcode/ or in a hall, an existing file that is no chart of the program. Each is refused with one
# line and status 2, every file as it was, and for evolve --plot before the evolution begins. A
# chart of the program's own (of this version or an earlier one) is drawn over as before. The log,
# too, is not written where the defaults file or anything of warcode/ is or would be.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v pmars >/dev/null || fail "pmars is not on PATH (scripts/install-deps.sh installs it)"

W=$WORKDIR/run
mkdir -p "$W"
copy_warriors -d "$W" imp.red stone.red paper.red
"$WRITER" "$W/kestrune.def" gridSize=4 || fail "could not write the defaults file"
(cd "$W" && "$KESTRUNE" evolve --iterations 30 --jobs 2 --log run.csv --hall hall --hall-size 2 >/dev/null 2>"$W/err0") \
  || fail "the first evolve ended with $?: $(cat "$W/err0")"
(cd "$W" && "$KESTRUNE" evolve --iterations 5 --jobs 2 --log progress.svg >/dev/null 2>"$W/err0") \
  || fail "evolve --log progress.svg ended with $?: $(cat "$W/err0")"
rm -f "$W/err0"
[ -f "$W/hall/hall.csv" ] && [ -f "$W/warcode/kestrune.dat" ] || fail "no hall or population file to test with"
warrior=$(cd "$W" && ls warcode/*.red | head -n1)
[ -n "$warrior" ] || fail "no warrior in warcode/"
ln -s run.csv "$W/link.svg"
ln "$W/run.csv" "$W/hard.svg"
echo "my notes" >"$W/notes.txt"

# Every file of the directory (links as links) with its content: nothing may change.
state() { (cd "$W" && find . -path ./.kestrune.lock -prune -o -print0 | sort -z | xargs -0 ls -ld --time-style=+ | awk '{ $6 = ""; print }'
  find . -type f ! -name .kestrune.lock -print0 | sort -z | xargs -0 md5sum); }

# what | status | the words of the line | the command line
CASES=(
  "the log as -o|2|the log the chart is drawn from|plot run.csv -o run.csv"
  "a symbolic link to the log|2|the log the chart is drawn from|plot run.csv -o link.svg"
  "a hard link to the log|2|the log the chart is drawn from|plot run.csv -o hard.svg"
  "the log in other letters|2|the log the chart is drawn from|plot run.csv -o RUN.CSV"
  "the default name of a log named .svg|2|the log the chart is drawn from|plot progress.svg"
  "evolve with its own log as the chart|2|the log the chart is drawn from|evolve --iterations 5 --log run.csv --plot ./run.csv"
  "a log and chart not there yet|2|the log the chart is drawn from|evolve --iterations 5 --log new.csv --plot new.csv"
  "the defaults file|2|the defaults file|evolve --iterations 5 --log run.csv --plot kestrune.def"
  "the defaults file in other letters|2|the defaults file|plot run.csv -o KESTRUNE.DEF"
  "the population file|2|in the warriors' directory|evolve --iterations 5 --log run.csv --plot warcode/kestrune.dat"
  "a warrior|2|in the warriors' directory|plot run.csv -o $warrior"
  "a new file in warcode/|2|in the warriors' directory|plot run.csv -o warcode/chart.svg"
  "the hall's table|2|in a hall|evolve --iterations 5 --log run.csv --plot hall/hall.csv"
  "a new file in a hall|2|in a hall|plot run.csv -o hall/chart.svg"
  "the hall of this run, not made yet|2|in the hall|evolve --iterations 5 --log run.csv --hall newhall --plot newhall/c.svg"
  "a file of the user's|2|not a chart kestrune drew|plot run.csv -o notes.txt"
  "a file of the user's for evolve|2|not a chart kestrune drew|evolve --iterations 5 --log run.csv --plot notes.txt"
)
for c in "${CASES[@]}"; do
  IFS='|' read -r what want words cmdline <<<"$c"
  before=$(state)
  status=0
  # shellcheck disable=SC2086 # the command line is words
  (cd "$W" && "$KESTRUNE" $cmdline >"$WORKDIR/out" 2>"$WORKDIR/err") || status=$?
  [ "$status" = "$want" ] || fail "$what: status $status, not $want: $(cat "$WORKDIR/err")"
  [ "$(wc -l <"$WORKDIR/err")" = 1 ] && grep -q "^kestrune: will not write the chart over .*$words" "$WORKDIR/err" \
    || fail "$what: not the one line that says why: $(cat "$WORKDIR/err")"
  [ "$(state)" = "$before" ] || fail "$what: files changed: $(diff <(echo "$before") <(state))"
  [ ! -e "$W/newhall" ] || fail "$what: the hall was made"
done

# Nor is the log written where a file of the program's own is, or would be: a directory without
# a defaults file yet would read the log as its settings at the next start (Bad data), warcode/ as
# a warrior, the restart or the population file.
N=$WORKDIR/nodefaults
mkdir -p "$N"
cp -a "$W/warcode" "$W"/*.red "$N/"
W=$N
LOG_CASES=(
  "the defaults file, not there yet|the defaults file|kestrune.def"
  "the defaults file in other letters|the defaults file|Kestrune.DEF"
  "the restart file, not there|in the warriors' directory|warcode/restart.dat"
  "a new file in warcode/|in the warriors' directory|warcode/progress.csv"
)
for c in "${LOG_CASES[@]}"; do
  IFS='|' read -r what words log <<<"$c"
  before=$(state)
  status=0
  (cd "$W" && "$KESTRUNE" evolve --iterations 5 --jobs 2 --log "$log" >"$WORKDIR/out" 2>"$WORKDIR/err") || status=$?
  [ "$status" = 2 ] || fail "log $what: status $status, not 2: $(cat "$WORKDIR/err")"
  [ "$(wc -l <"$WORKDIR/err")" = 1 ] && grep -q "^kestrune: will not write the log .*$words" "$WORKDIR/err" \
    || fail "log $what: not the one line that says why: $(cat "$WORKDIR/err")"
  [ "$(state)" = "$before" ] || fail "log $what: files changed: $(diff <(echo "$before") <(state))"
done
W=$WORKDIR/run

# Its own charts are drawn over: of this version and of an earlier one (by its title), through a link.
(cd "$W" && "$KESTRUNE" plot run.csv && "$KESTRUNE" plot run.csv -o run.svg) || fail "plot over its own chart ended with $?"
head -n2 "$W/run.svg" | grep -qF '<!-- a progress chart of kestrune evolve -->' || fail "the chart carries no mark"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg">\n<title>Kestrune evolution in /x</title>\n</svg>\n' \
  >"$W/older.svg"
ln -s older.svg "$W/older-link.svg"
(cd "$W" && "$KESTRUNE" plot run.csv -o older-link.svg) || fail "plot over a chart of an earlier version ended with $?"
[ -L "$W/older-link.svg" ] && grep -qF '<!-- a progress chart' "$W/older.svg" || fail "the earlier chart was not drawn over through its link"
iterations=$(head -n1 "$W/warcode/kestrune.dat" | tr -d ' \r')
(cd "$W" && "$KESTRUNE" evolve --iterations 5 --jobs 2 --log run.csv --plot run.svg >/dev/null 2>"$WORKDIR/err") \
  || fail "evolve --plot over its own chart ended with $?: $(cat "$WORKDIR/err")"
[ "$(head -n1 "$W/warcode/kestrune.dat" | tr -d ' \r')" = $((iterations + 5)) ] || fail "the run did not evolve"
pass
