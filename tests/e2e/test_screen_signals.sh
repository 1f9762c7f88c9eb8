# SIGTERM (a system shutdown) and SIGINT sent to the screen program while it waits at a screen, after
# an evolution that a key stopped: the program ends as a lost terminal ends it, the counters saved
# as Q saves them, and then by the signal (128 + N), the terminal given back in its modes. Once it
# ended at once, and warcode/kestrune.dat kept the counters of the start. warcode/ is then exactly
# what `kestrune evolve --seed S --iterations k` makes of the same population, k being the
# iterations counted: at the main screen, and in the Parameters menu.
#
# pMARS is stood in for by a script whose scores follow from the two warriors' contents alone, and
# which takes a little time of its own, so that battles end out of order.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
seeded_population

# signal_at SIG WHERE: E, some runs, a key back to the main screen (then P for the menu), SIG.
signal_at() {
  local sig=$1 where=$2 what="SIG$1 at the $2" run=$WORKDIR/run-$1-$2 pid status done ref
  cp -r "$START" "$run"
  start_command -c "$run" "$BASH" --norc -c \
    'echo $$ > shell.pid; stty -a > before; "$0" "$@"; s=$?; stty -a > after; echo "status $s"; exec sleep 300' \
    "$KESTRUNE" --seed "$SEED" --jobs 8
  wait_for_text "E) Evolve warriors"
  send_keys e
  wait_for_text "Control-c for menu"
  local want=$((40 + RANDOM % 80))
  e2e_poll 60 "$want simulator runs" eval '[ "$(runs "'"$run"'")" -ge "'"$want"'" ]'
  send_keys Space
  wait_for_text_gone "Control-c for menu"
  wait_for_text "E) Evolve warriors"
  if [ "$where" = menu ]; then
    send_keys p
    wait_for_text "4) Save as defaults"
  fi
  [ "$(iterations_in "$run")" = "$(iterations_in "$START")" ] || fail "$what: the counters were saved before the signal"
  pid=$(pgrep -P "$(cat "$run/shell.pid")" -x "$(basename "$KESTRUNE")" | head -n1)
  [ -n "$pid" ] || fail "$what: the program is not running"
  kill -s "$sig" "$pid"
  status=$((128 + $(kill -l "$sig")))
  wait_for_text "status $status" 20
  [ -s "$run/after" ] || fail "$what: no stty after the program"
  diff "$run/before" "$run/after" >&2 || fail "$what: the terminal modes differ after the program"
  [ "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{cursor_flag},#{keypad_cursor_flag}')" = 1,0 ] ||
    fail "$what: cursor or keypad mode not restored"
  [ -z "$(hidden_in "$run")" ] || fail "$what: files left hidden: $(hidden_in "$run")"
  [ ! -e "$run/score\$.out" ] || fail "$what: the score file was left"
  done=$(($(iterations_in "$run") - $(iterations_in "$START")))
  [ "$done" -gt 0 ] || fail "$what: the counters were not saved: no iteration counted after $(runs "$run") runs"
  ref=$WORKDIR/ref-$sig-$where
  cp -r "$START" "$ref"
  (cd "$ref" && FAKE_QUICK=1 "$KESTRUNE" evolve --seed "$SEED" --iterations "$done" --jobs 1 >/dev/null 2>"$WORKDIR/err") ||
    fail "the reference evolution: $(cat "$WORKDIR/err")"
  diff <(warriors_of "$ref") <(warriors_of "$run") >"$WORKDIR/diff" ||
    fail "$what: warcode/ after $done iterations differs from evolve --seed $SEED --iterations $done: $(head -20 "$WORKDIR/diff")"
  note "$what after $(runs "$run") runs: $done iterations saved, status $status"
}

signal_at TERM main-screen
signal_at INT main-screen
signal_at TERM menu
pass
