# Helpers for end-to-end tests. A test script is run as `bash test_x.sh <path-to-kestrune>` and
# starts with:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   e2e_init "$@"                      # KESTRUNE=<binary>, WORKDIR=<fresh temp dir>, cleanup trap
#   copy_warriors imp.red paper.red    # fixture warriors (tests/fixtures/) into $WORKDIR (or -d DIR ...)
#   start_program [ARGS...]            # runs $KESTRUNE in $WORKDIR, in tmux at 80x25
#   wait_for_text "Some text"          # polls the screen until the text shows (fails the test otherwise)
#   send_keys Down Enter               # tmux key names; send_text "literal text" types a string
#   screen                             # prints the 25 screen rows
#   wait_exit                          # waits for the program to end; sets EXIT_STATUS
#   pass                               # prints "PASS <test>" and exits 0
#   skip "why"                         # what the test needs is not there: exits 77 (skipped)
#
# A sanitizer build of the program writes its reports to files that wait_exit, pass and the
# cleanup trap check: any report fails the test.
#
# Everything runs on a private tmux server (socket kestrune-<pid>) that the cleanup trap kills,
# so tests may run in parallel and need no terminal of their own.
#
# Settings a test may change before start_program / start_command:
#   PROGRAM_ENV=(VAR=value ...)  extra environment for the program (e.g. VISUAL=/path/to/fake-editor)
#   E2E_TIMEOUT                  default seconds for the wait_* helpers (default 30)
#   E2E_KEEP=1                   keep $WORKDIR after the test (for debugging)

set -euo pipefail

E2E_TIMEOUT=${E2E_TIMEOUT:-30}
E2E_TERM=${E2E_TERM:-tmux-256color}
E2E_NAME=$(basename "${0%.sh}")
E2E_SOCKET=kestrune-$$
E2E_TARGET=kestrune:0.0
E2E_STATE=
E2E_TMUX_CONF=
E2E_RUNS=0
E2E_STATUS_FILE=
PROGRAM_ENV=()
EXIT_STATUS=
KESTRUNE=
WORKDIR=

export LANG=C.UTF-8 LC_ALL=C.UTF-8

# Prints a message to stderr.
note() { printf '%s: %s\n' "$E2E_NAME" "$*" >&2; }

# Fails the test: prints the message and, when a program is on screen, the screen.
fail() {
  printf 'FAIL %s: %s\n' "$E2E_NAME" "$*" >&2
  if e2e_session_exists; then
    printf -- '--- screen ---\n' >&2
    screen >&2 || true
    printf -- '--------------\n' >&2
  fi
  exit 1
}

pass() {
  check_sanitizers
  printf 'PASS %s\n' "$E2E_NAME"
  exit 0
}

# Skips the test (ctest reports it skipped): what it needs cannot be had on this machine.
skip() {
  printf 'SKIP %s: %s\n' "$E2E_NAME" "$*" >&2
  exit 77
}

e2e_tmux() { tmux -L "$E2E_SOCKET" -f "$E2E_TMUX_CONF" "$@"; }

e2e_session_exists() {
  [ -n "$E2E_STATE" ] && e2e_tmux has-session -t kestrune 2>/dev/null
}

# Sanitizer reports of the program go to files (the pane would swallow them); any report fails
# the test.
e2e_sanitizer_reports() {
  local f found=1
  [ -n "$E2E_STATE" ] || return 1
  for f in "$E2E_STATE"/sanitizer.*; do
    [ -s "$f" ] || continue
    printf -- '--- sanitizer report (%s) ---\n' "${f##*/}" >&2
    cat "$f" >&2
    found=0
  done
  return "$found"
}

check_sanitizers() {
  if e2e_sanitizer_reports; then
    E2E_STATE_REPORTED=1
    fail "the program reported a sanitizer error (above)"
  fi
}

# Prints the first process of every pane of the tmux server (or of the panes `list-panes ARGS`
# selects). Each pane runs in a terminal session of its own that this process leads.
e2e_pane_pids() {
  e2e_tmux list-panes "$@" -F '#{pane_pid}' 2>/dev/null || true
}

# Prints the processes of the given terminal sessions (ids as e2e_pane_pids prints them).
e2e_session_processes() {
  local sessions=" $* "
  ps -e -o pid= -o sid= 2>/dev/null | awk -v s="$sessions" 'index(s, " " $2 " ") { print $1 }'
}

# e2e_end_sessions PID...: ends everything left in the panes' sessions once tmux has let go of
# them: the pane's process group (the waiting shell ignores hang-ups, and whatever a test left
# running after the program, such as a `sleep`) and any process group the program made. TERM
# first, KILL for what is still there a moment later.
e2e_end_sessions() {
  [ "$#" -gt 0 ] || return 0
  local pids pid tries=0
  pids=$(e2e_session_processes "$@")
  [ -n "$pids" ] || return 0
  for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
  while [ "$tries" -lt 10 ]; do
    pids=$(e2e_session_processes "$@")
    [ -n "$pids" ] || return 0
    sleep 0.1
    tries=$((tries + 1))
  done
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "$@"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
}

e2e_cleanup() {
  local rc=$?
  if [ -n "$E2E_STATE" ]; then
    local panes
    panes=$(e2e_pane_pids -a)
    tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
    # shellcheck disable=SC2086
    e2e_end_sessions $panes
    if [ "${E2E_STATE_REPORTED:-0}" = 0 ] && e2e_sanitizer_reports; then
      printf 'FAIL %s: the program reported a sanitizer error (above)\n' "$E2E_NAME" >&2
      rc=1
    fi
    rm -rf "$E2E_STATE"
  fi
  if [ -n "$WORKDIR" ] && [ -d "$WORKDIR" ]; then
    if [ "${E2E_KEEP:-0}" = 1 ]; then
      note "kept $WORKDIR"
    else
      rm -rf "$WORKDIR"
    fi
  fi
  exit "$rc"
}

# e2e_init <path-to-kestrune>: checks the binary, makes $WORKDIR (the program's working
# directory) and installs the cleanup trap.
e2e_init() {
  [ "$#" -ge 1 ] || { echo "usage: bash $0 <path-to-kestrune>" >&2; exit 2; }
  KESTRUNE=$1
  case $KESTRUNE in /*) ;; *) KESTRUNE=$PWD/$KESTRUNE ;; esac
  [ -x "$KESTRUNE" ] || fail "program not found or not executable: $KESTRUNE"
  command -v tmux >/dev/null 2>&1 || fail "tmux is not installed"
  trap e2e_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  WORKDIR=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-e2e.XXXXXX")
  # tmux's configuration and the exit-status files live outside $WORKDIR.
  E2E_STATE=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-tmux.XXXXXX")
  E2E_TMUX_CONF=$E2E_STATE/tmux.conf
  cat >"$E2E_TMUX_CONF" <<EOF
set -g default-terminal "$E2E_TERM"
set -g default-size 80x25
set -g status off
set -g remain-on-exit on
set -g remain-on-exit-format ""
set -g history-limit 2000
set -g escape-time 0
EOF
}

# The project's fixture warriors (tests/fixtures/ of this source tree).
E2E_FIXTURES=$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures" && pwd)

# copy_warriors [-d DIR] NAME...: copies fixture warriors into DIR (default $WORKDIR), writable.
copy_warriors() {
  local dest=$WORKDIR name
  if [ "${1:-}" = -d ]; then dest=$2; shift 2; fi
  mkdir -p "$dest"
  for name in "$@"; do
    [ -f "$E2E_FIXTURES/$name" ] || fail "no fixture warrior $name in $E2E_FIXTURES"
    cp "$E2E_FIXTURES/$name" "$dest/$name"
    chmod u+w "$dest/$name"
  done
}

# Stand-ins for pMARS, for a test to name in pmarsBaseCommand.

# write_slow_pmars FILE PIDS SECONDS: writes FILE, an executable that adds its process id to the
# file PIDS, waits SECONDS and then runs the pmars on PATH with its own arguments. While the file
# FILE.hold exists it waits on after the SECONDS (for a minute at most), so that a run its program
# fails to end is still there to be seen.
write_slow_pmars() {
  printf '#!/bin/bash\necho $$ >>%q\nsleep %q\n' "$2" "$3" >"$1"
  printf 'for ((i = 0; i < 600; i++)); do [ -e %q ] || break; sleep 0.1; done\n' "$1.hold" >>"$1"
  printf 'exec pmars "$@"\n' >>"$1"
  chmod +x "$1"
}

# The processes of one run of a program. A program started as `env "$(e2e_mark MARK)" PROGRAM ...`
# hands the mark on in the environment to everything it starts and they start in turn; e2e_marked
# MARK prints the process ids of those still running (an ended process, a zombie too, shows no
# environment), whatever their command lines and whatever else runs on the machine.
e2e_mark() { printf 'KESTRUNE_E2E_RUN=%s' "$1"; }
e2e_marked() {
  grep -lzxF -- "$(e2e_mark "$1")" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|' || true
}

# wait_marked_gone MARK WHAT [TIMEOUT]: waits until no process of the run MARK is left; fails the
# test naming WHAT and the processes still there after TIMEOUT s (default 10).
wait_marked_gone() {
  local deadline=$((SECONDS + ${3:-10})) left
  while :; do
    left=$(e2e_marked "$1")
    [ -n "$left" ] || return 0
    if [ "$SECONDS" -ge "$deadline" ]; then
      # shellcheck disable=SC2086
      fail "$2: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)" 2>/dev/null | tr '\n' ';')"
    fi
    sleep 0.1
  done
}

# seeded_population: the set-up of the tests that stop a screen program (a signal, a closed
# terminal) and compare what it leaves with `kestrune evolve --seed $SEED --iterations k` of the same
# population, k being the iterations counted. Sets SEED (KESTRUNE_TEST_SEED replays it), WRITER (the
# defaults writer), FAKE (a scoring stand-in for pMARS that counts its runs in runs.log and takes up
# to 40 ms, from the same draw as the scores, unless FAKE_QUICK is set) and START (an 8x8 population
# made by evolve, with its counters), and defines iterations_in DIR, warriors_of DIR, hidden_in DIR
# and runs DIR.
seeded_population() {
  WRITER=$(dirname "$KESTRUNE")/defaults_writer
  [ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
  SEED=${KESTRUNE_TEST_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  [[ $SEED =~ ^[0-9]+$ ]] || fail "KESTRUNE_TEST_SEED must be a whole number, not \"$SEED\""
  note "seed $SEED (KESTRUNE_TEST_SEED=$SEED replays this run)"

  FAKE=$WORKDIR/fake-pmars
  write_scoring_pmars "$FAKE" 0 'echo x >>runs.log
[ -n "${FAKE_QUICK:-}" ] || sleep "0.0$((RANDOM % 5))"'

  START=$WORKDIR/start
  mkdir -p "$START"
  "$WRITER" "$START/kestrune.def" gridSize=8 startDensity=0.7 birthTesting=1 requiredTestScore=40 \
    delayBeforeTesting=0 roundsPerBattle=5 roundsForTest=3 maxWarriorLength=12 "pmarsBaseCommand=$FAKE -b" ||
    fail "could not write the defaults file"
  (cd "$START" && FAKE_QUICK=1 "$KESTRUNE" evolve --seed "$SEED" --iterations 1 --jobs 1 >/dev/null 2>"$WORKDIR/err") ||
    fail "the starting population: $(cat "$WORKDIR/err")"
  rm -f "$START/runs.log" "$START/score\$.out"
  iterations_in() { head -n1 "$1/warcode/kestrune.dat" | tr -d ' \r'; }
  warriors_of() { (cd "$1/warcode" && tail -n +1 -- [A-Z][a-z].red 2>/dev/null); }
  hidden_in() { (cd "$1" && ls -A . warcode 2>/dev/null | grep -F .kestrune-tmp- || true); }
  runs() { [ -e "$1/runs.log" ] && wc -l <"$1/runs.log" || echo 0; }
}

# write_scoring_pmars FILE SEED [LINES]: writes FILE, an executable stand-in for pMARS that runs no
# battle: the scores of the two warriors named last (each 0 to 3 x the rounds of -r, default 10)
# follow from SEED and the two files' contents alone. LINES, shell run after the scores are drawn and
# before they are printed (RANDOM draws on from them), may count the runs or take some time.
write_scoring_pmars() {
  {
    printf '#!/bin/bash\nseed=%q\n' "$2"
    cat <<'SCRIPT'
r=10
while [ $# -gt 2 ]; do
  [ "$1" = -r ] && r=$2
  shift
done
m=$((3 * ${r%%.*}))
h=$(cat -- "$1" "$2" 2>/dev/null | cksum)
RANDOM=$(((${h%% *} + seed) % 1000003))
a=$((RANDOM % (m + 1)))
b=$((RANDOM % (m + 1)))
SCRIPT
    [ -z "${3:-}" ] || printf '%s\n' "$3"
    cat <<'SCRIPT'
printf '%s by Fake scores %d\n%s by Fake scores %d\nResults: %d %d 0\n' "${1##*/}" "$a" "${2##*/}" "$b" "$a" "$b"
SCRIPT
  } >"$1"
  chmod +x "$1"
}

# start_command [-c DIR] COMMAND [ARGS...]: runs any command in a fresh 80x25 tmux session
# (working directory DIR, default $WORKDIR). A session already running is killed first.
start_command() {
  local dir=$WORKDIR
  if [ "${1:-}" = -c ]; then dir=$2; shift 2; fi
  [ -n "$E2E_TMUX_CONF" ] || fail "e2e_init was not called"
  if e2e_session_exists; then
    local panes
    panes=$(e2e_pane_pids -s -t kestrune)
    e2e_tmux kill-session -t kestrune
    # shellcheck disable=SC2086
    e2e_end_sessions $panes
  fi
  EXIT_STATUS=
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_STATUS_FILE=$E2E_STATE/status.$E2E_RUNS
  # A small shell waits for the command and writes its exit status (tmux's own pane status is
  # not always there once the pane has closed). It outlives signals sent to the terminal's
  # process group, so a program ended by Ctrl-C still reports 130.
  e2e_tmux new-session -d -s kestrune -x 80 -y 25 -c "$dir" \
    env TERM="$E2E_TERM" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$E2E_STATE/sanitizer" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$E2E_STATE/sanitizer" \
    ${PROGRAM_ENV[@]+"${PROGRAM_ENV[@]}"} \
    "$BASH" -c 'trap : INT QUIT TERM HUP; "$@"; echo $? >"$0.tmp" && mv "$0.tmp" "$0"' \
    "$E2E_STATUS_FILE" "$@" \
    || fail "could not start $1 in tmux"
}

# start_program [ARGS...]: runs the program under test in $WORKDIR.
start_program() {
  start_command "$KESTRUNE" "$@"
}

# Sends tmux key names (Enter, Escape, Up, F1, C-c, ...) or words to the program.
send_keys() {
  e2e_tmux send-keys -t "$E2E_TARGET" "$@"
}

# Types a string literally.
send_text() {
  e2e_tmux send-keys -t "$E2E_TARGET" -l -- "$1"
}

# Prints the screen, 25 rows (trailing blanks trimmed).
screen() {
  e2e_tmux capture-pane -p -t "$E2E_TARGET"
}

# Prints screen row N (1 = top).
screen_line() {
  screen | sed -n "${1}p"
}

# True while the program has not ended.
program_running() {
  [ -n "$E2E_STATUS_FILE" ] && [ ! -e "$E2E_STATUS_FILE" ] &&
    [ "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_dead}' 2>/dev/null)" = 0 ]
}

# Waits until the condition command succeeds; fails the test with DESCRIPTION after TIMEOUT s.
e2e_poll() {
  local timeout=$1 description=$2
  shift 2
  local deadline=$((SECONDS + timeout))
  while :; do
    if "$@"; then return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${timeout}s waiting for $description"
    sleep 0.1
  done
}

# The screen is read whole before grep sees it, so an early grep exit cannot break the pipe.
e2e_screen_has() { local s; s=$(screen) && grep -qF -- "$1" <<<"$s"; }
e2e_screen_lacks() { local s; s=$(screen) && ! grep -qF -- "$1" <<<"$s"; }
e2e_screen_matches() { local s; s=$(screen) && grep -qE -- "$1" <<<"$s"; }
e2e_dead() { ! program_running; }

# wait_for_text TEXT [TIMEOUT]: waits until TEXT (fixed string) is on the screen.
wait_for_text() {
  e2e_poll "${2:-$E2E_TIMEOUT}" "text \"$1\"" e2e_screen_has "$1"
}

# wait_for_regex REGEX [TIMEOUT]: waits until a screen row matches the extended regex.
wait_for_regex() {
  e2e_poll "${2:-$E2E_TIMEOUT}" "a row matching /$1/" e2e_screen_matches "$1"
}

# wait_for_text_gone TEXT [TIMEOUT]: waits until TEXT is no longer on the screen.
wait_for_text_gone() {
  e2e_poll "${2:-$E2E_TIMEOUT}" "text \"$1\" to go away" e2e_screen_lacks "$1"
}

# assert_screen_has TEXT / assert_screen_lacks TEXT: checks the screen now.
assert_screen_has() {
  e2e_screen_has "$1" || fail "screen does not show \"$1\""
}
assert_screen_lacks() {
  e2e_screen_lacks "$1" || fail "screen shows \"$1\""
}

# wait_exit [TIMEOUT]: waits until the program ends and sets EXIT_STATUS to its exit status
# (128+N when signal N ended it). The last screen stays readable with `screen` afterwards.
wait_exit() {
  e2e_poll "${1:-$E2E_TIMEOUT}" "the program to exit" e2e_dead
  if [ -s "$E2E_STATUS_FILE" ]; then
    EXIT_STATUS=$(cat "$E2E_STATUS_FILE")
  else
    EXIT_STATUS=unknown  # the waiting shell itself was killed
  fi
  check_sanitizers
}

# expect_exit STATUS [TIMEOUT]: waits for the program to end with the given exit status.
expect_exit() {
  wait_exit "${2:-$E2E_TIMEOUT}"
  [ "$EXIT_STATUS" = "$1" ] || fail "program exited with status $EXIT_STATUS, expected $1"
}
