# A disk that fills up while the starting population is made: the creation ends with "Writing
# restart file..." and status 5, and the line after it says why (the disk is full), as the other
# endings do; once there is room again, the next start continues the creation from its restart file
# and completes it.
#
# The disk is a real one: a small tmpfs mounted in a mount namespace of the test's own (unshare),
# which holds the working directory. Where no such namespace can be made, the test is skipped.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
WRITER=$(dirname "$KESTRUNE")/defaults_writer
[ -x "$WRITER" ] || fail "defaults_writer not built next to $KESTRUNE"
command -v unshare >/dev/null || skip "unshare is not installed"
DISK=$WORKDIR/disk
mkdir -p "$DISK"
unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$DISK" 2>/dev/null ||
  skip "no mount namespace with a tmpfs can be made here"

# In the namespace: a 48 KiB disk (a dozen pages) for a grid of 64 warriors, without start tests (no
# simulator is needed); then the disk made large enough, and the creation started again.
unshare -rm "$BASH" -c '
  set -u
  disk=$1 writer=$2 kestrune=$3 out=$4
  mount -t tmpfs -o size=48k tmpfs "$disk" || exit 90
  cd "$disk" || exit 91
  "$writer" kestrune.def gridSize=8 startDensity=1 startTesting=0 || exit 92
  "$kestrune" evolve --iterations 0 >"$out/out1" 2>"$out/err1"
  echo $? >"$out/status1"
  ls -A . warcode >"$out/files1" 2>&1
  cat warcode/restart.dat >"$out/restart1" 2>/dev/null
  mount -o remount,size=4m tmpfs "$disk" || exit 93
  "$kestrune" evolve --iterations 0 >"$out/out2" 2>"$out/err2"
  echo $? >"$out/status2"
  ls warcode | grep -c "^[A-H][a-h]\.red$" >"$out/warriors2"
  [ -e warcode/restart.dat ] && echo kept >"$out/restart2"
  exit 0
' sh "$DISK" "$WRITER" "$KESTRUNE" "$WORKDIR" || fail "the namespace's script ended with $?"

[ "$(cat "$WORKDIR/status1")" = 5 ] || fail "the full disk: status $(cat "$WORKDIR/status1"), expected 5: $(cat "$WORKDIR/err1")"
mapfile -t lines <"$WORKDIR/err1"
n=${#lines[@]}
[ "$n" -ge 2 ] || fail "the full disk: the creation ended with $(cat "$WORKDIR/err1")"
# The last two lines: the ending and why.
[ "${lines[n - 2]}" = "kestrune: Writing restart file..." ] || fail "the full disk: $(cat "$WORKDIR/err1")"
[[ ${lines[n - 1]} == "kestrune: The creation stopped: "*": No space left on device" ]] ||
  fail "the full disk: the line after \"Writing restart file...\" does not say the disk is full: ${lines[n - 1]}"
[ -s "$WORKDIR/restart1" ] || fail "the full disk: no restart file: $(cat "$WORKDIR/files1")"

[ "$(cat "$WORKDIR/status2")" = 0 ] || fail "with room again: status $(cat "$WORKDIR/status2"): $(cat "$WORKDIR/err2")"
grep -qF "kestrune: continuing the starting population in warcode/" "$WORKDIR/err2" ||
  fail "with room again, the creation did not continue: $(cat "$WORKDIR/err2")"
[ "$(cat "$WORKDIR/warriors2")" = 64 ] || fail "with room again: $(cat "$WORKDIR/warriors2") warriors, expected 64"
[ ! -e "$WORKDIR/restart2" ] || fail "with room again: the restart file stayed"
pass
