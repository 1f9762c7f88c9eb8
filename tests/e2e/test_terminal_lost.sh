# A terminal that goes away while the program waits for a key ends the program: it must not stay
# behind spinning on a dead terminal. The pane's shell keeps the hang-up to itself (as a shell that
# ignores it would), so the program learns of the loss only from the terminal.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

mkdir -p "$WORKDIR/warcode"
start_program
wait_for_text "KESTRUNE 2.7"
shell=$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')
pid=$(pgrep -P "$shell" | head -1)
[ -n "$pid" ] || fail "program pid not found"
e2e_tmux kill-server
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || pass
  sleep 0.1
done
cpu=$(ps -o pcpu= -p "$pid")
kill -9 "$pid" 2>/dev/null
fail "the program was still running 5 s after its terminal went away (cpu $cpu%)"
