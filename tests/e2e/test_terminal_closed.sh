# Closing the terminal window of the screen program: a tmux pane whose own process is the shell, as
# a terminal window runs it, closed with `tmux kill-session`. A lost terminal is one ending however
# many SIGHUPs and failed reads it brings: the program stops as a key stops it, saves the counters,
# puts back what it set aside, and ends.
# - an interactive shell (bash -i), the program started from it: the shell passes its SIGHUP on to
#   the program and ends, and the kernel sends the terminal's foreground group another. During an
#   evolution (E): warcode/ is then exactly what `evolve --seed S --iterations k` makes of the same
#   population, k being the iterations counted (once the second SIGHUP ended the program at once,
#   with the counters of the start); at the main screen after an evolution the counters are saved
#   as Q saves them, and so they are while a child has the terminal (the editor, ended first) and
#   while the battles of a benchmark run (B, its runs ended); at the creation question nothing on
#   disk has changed;
# - a shell that keeps the hang-up to itself (trap : HUP): the program learns of the loss only from
#   its terminal's reads; it ends by SIGHUP (129) with the same files (once "Error 51 at 5", exit 4,
#   counters unsaved);
# - kestrune evolve started from an interactive shell: the two SIGHUPs are one stop.
# No simulator run outlives the program.
#
# pMARS is stood in for by a script whose scores follow from the two warriors' contents alone, and
# which takes a little time of its own, so that battles end out of order and are decided ahead of
# their turn.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
seeded_population
# Whether a process has ended (a zombie no one has reaped yet has ended too).
gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# open_terminal MARK DIR COMMAND...: a terminal window whose own process is COMMAND, in DIR; what
# runs there carries MARK (e2e_marked).
open_terminal() {
  local mark=$1 dir=$2
  shift 2
  e2e_tmux new-session -d -s kestrune -x 80 -y 25 -c "$dir" \
    env TERM="$E2E_TERM" LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='shell> ' "$(e2e_mark "$mark")" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$E2E_STATE/sanitizer" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$E2E_STATE/sanitizer" \
    "$@" || fail "could not open a terminal for $*"
}
program_of() {
  local shell
  shell=$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')
  e2e_poll 10 "the program to start" eval '[ -n "$(pgrep -P "'"$shell"'" -x "$(basename "$KESTRUNE")")" ]'
  pgrep -P "$shell" -x "$(basename "$KESTRUNE")" | head -n1
}
# close_terminal WHAT PID: closes the window and waits for the program (and every run) to end.
close_terminal() {
  e2e_tmux kill-session -t kestrune
  e2e_poll 20 "$1: the program to end after its terminal was closed" gone "$2"
  wait_marked_gone "$3" "$1: processes left after the program ended"
}
# evolve_a_while DIR: E, and some simulator runs counted in DIR.
evolve_a_while() {
  wait_for_text "E) Evolve warriors"
  send_keys e
  wait_for_text "Control-c for menu"
  local want=$((40 + RANDOM % 80))
  e2e_poll 60 "$want simulator runs" eval '[ "$(runs "'"$1"'")" -ge "'"$want"'" ]'
}
# start_program_from_shell: at the prompt of the terminal's shell, the screen program with the
# test's seed; pid is its process.
start_program_from_shell() {
  wait_for_text "shell>"
  send_text "$(printf '%q --seed %q --jobs 8' "$KESTRUNE" "$SEED")"
  send_keys Enter
  pid=$(program_of)
}
# back_to_main_screen: a key stops the evolution.
back_to_main_screen() {
  send_keys Space
  wait_for_text_gone "Control-c for menu"
  wait_for_text "E) Evolve warriors"
}
# same_as_reference WHAT DIR: the files are those of evolve --seed from the start, for the
# iterations counted; nothing is left hidden.
same_as_reference() {
  local what=$1 run=$2 done ref
  [ -z "$(hidden_in "$run")" ] || fail "$what: files left hidden: $(hidden_in "$run")"
  done=$(($(iterations_in "$run") - $(iterations_in "$START")))
  [ "$done" -gt 0 ] || fail "$what: the counters were not saved: no iteration counted after $(runs "$run") runs"
  ref=$WORKDIR/ref-$(basename "$run")
  cp -r "$START" "$ref"
  (cd "$ref" && FAKE_QUICK=1 "$KESTRUNE" evolve --seed "$SEED" --iterations "$done" --jobs 1 >/dev/null 2>"$WORKDIR/err") ||
    fail "the reference evolution: $(cat "$WORKDIR/err")"
  diff <(warriors_of "$ref") <(warriors_of "$run") >"$WORKDIR/diff" ||
    fail "$what: warcode/ after $done iterations differs from evolve --seed $SEED --iterations $done: $(head -20 "$WORKDIR/diff")"
  note "$what after $(runs "$run") runs: $done iterations, the files of evolve --iterations $done"
}

# An interactive shell; the program started from it, closed during E.
RUN=$WORKDIR/run-interactive
cp -r "$START" "$RUN"
open_terminal interactive "$RUN" "$BASH" --norc --noprofile -i
start_program_from_shell
evolve_a_while "$RUN"
close_terminal "closed during E" "$pid" interactive
same_as_reference "closed during E" "$RUN"

# The same at the main screen, after an evolution that a key stopped: the counters are saved.
RUN=$WORKDIR/run-main-screen
cp -r "$START" "$RUN"
open_terminal main-screen "$RUN" "$BASH" --norc --noprofile -i
start_program_from_shell
evolve_a_while "$RUN"
back_to_main_screen
close_terminal "closed at the main screen" "$pid" main-screen
same_as_reference "closed at the main screen" "$RUN"

# The same while a child has the terminal (the editor of the test warrior, one that ignores the
# hang-up): the child is ended, then the counters are saved.
cat >"$WORKDIR/deaf-editor" <<'SH'
#!/bin/bash
trap '' HUP
echo $$ >editor.pid
while :; do sleep 0.1; done
SH
chmod +x "$WORKDIR/deaf-editor"
RUN=$WORKDIR/run-editor
cp -r "$START" "$RUN"
open_terminal editor "$RUN" env VISUAL="$WORKDIR/deaf-editor" "$BASH" --norc --noprofile -i
start_program_from_shell
evolve_a_while "$RUN"
back_to_main_screen
send_keys p
wait_for_text "Esc) Exit"
send_keys 1
wait_for_text "Press Esc when done"
send_keys 1
e2e_poll 10 "the editor to start" test -s "$RUN/editor.pid"
close_terminal "closed while the editor has the terminal" "$pid" editor
rm -f "$RUN/editor.pid"
same_as_reference "closed while the editor has the terminal" "$RUN"

# The same while the battles of a benchmark (B) run, after an evolution: the battles are ended, the
# counters saved (once the loss was taken for a failure of B: "Error N at 6", status 4, the
# counters unsaved).
HANGING=$WORKDIR/hanging-pmars
printf '#!/bin/sh\nexec sleep 60\n' >"$HANGING"
chmod +x "$HANGING"
RUN=$WORKDIR/run-benchmark
cp -r "$START" "$RUN"
printf ';assert 1\njmp 0\n' >"$RUN/opponent.red"
open_terminal benchmark "$RUN" "$BASH" --norc --noprofile -i
start_program_from_shell
evolve_a_while "$RUN"
back_to_main_screen
# The cursor to an occupied cell (it starts at Aa), the benchmark with runs that never end.
cell=$(cd "$RUN/warcode" && ls [A-Z][a-z].red | head -n1)
[ -n "$cell" ] || fail "no warrior left to benchmark"
for ((i = 0; i < $(printf '%d' "'${cell:0:1}") - 65; i++)); do send_keys Right; done
for ((i = 0; i < $(printf '%d' "'${cell:1:1}") - 97; i++)); do send_keys Down; done
wait_for_text "File: ${cell^^}"
send_keys p
wait_for_text "Esc) Exit"
send_keys j
wait_for_text "Test filemask?"
send_text "opponent.red"
send_keys Enter
wait_for_text_gone "Test filemask?"
send_keys 3
wait_for_text "Press Esc when done"
send_keys o
wait_for_text "Test PMARS comline?"
send_text "$HANGING"
send_keys Enter
wait_for_text_gone "Test PMARS comline?"
send_keys Escape
wait_for_text "Esc) Exit"
send_keys Escape
wait_for_text "E) Evolve warriors"
send_keys b
wait_for_text " vs opponent.red"
close_terminal "closed while a benchmark runs" "$pid" benchmark
same_as_reference "closed while a benchmark runs" "$RUN"

# At the creation question: nothing on disk changes, the next start asks again.
RUN=$WORKDIR/run-question
mkdir -p "$RUN"
cp "$START/kestrune.def" "$RUN/"
open_terminal question "$RUN" "$BASH" --norc --noprofile -i
wait_for_text "shell>"
send_text "$(printf '%q' "$KESTRUNE")"
send_keys Enter
pid=$(program_of)
wait_for_text "(Y/N)"
close_terminal "closed at the creation question" "$pid" question
[ ! -e "$RUN/warcode" ] || fail "closed at the creation question: warcode/ was made: $(ls -A "$RUN/warcode")"

# kestrune evolve, started from the interactive shell: its two SIGHUPs are one stop as well.
RUN=$WORKDIR/run-evolve
cp -r "$START" "$RUN"
open_terminal evolve "$RUN" "$BASH" --norc --noprofile -i
wait_for_text "shell>"
send_text "$(printf '%q evolve --seed %q --jobs 8' "$KESTRUNE" "$SEED")"
send_keys Enter
pid=$(program_of)
want=$((40 + RANDOM % 80))
e2e_poll 60 "$want simulator runs" eval '[ "$(runs "$RUN")" -ge "$want" ]'
close_terminal "evolve, closed" "$pid" evolve
same_as_reference "evolve, closed" "$RUN"

# A shell that keeps the hang-up to itself: only the terminal's reads say it is gone.
RUN=$WORKDIR/run-trap
cp -r "$START" "$RUN"
open_terminal trap "$RUN" "$BASH" --norc -c 'trap : HUP; "$0" "$@"; echo $? >status' "$KESTRUNE" --seed "$SEED" --jobs 8
pid=$(program_of)
evolve_a_while "$RUN"
close_terminal "closed under a shell that keeps the hang-up" "$pid" trap
e2e_poll 10 "the shell to write the status" test -s "$RUN/status"
[ "$(cat "$RUN/status")" = 129 ] || fail "closed under a shell that keeps the hang-up: status $(cat "$RUN/status"), expected 129"
same_as_reference "closed under a shell that keeps the hang-up" "$RUN"
pass
