# cmake --install puts the program, its manual page and its bash completion under the prefix. The
# manual names every command and option that `kestrune --help` prints and renders without a
# warning (with man or groff, where one is installed); the completion, reading the program's own
# --help, offers every command, each command's options (every option of --help among them) and
# files or directories for their values. run.sh says nothing of a build that succeeds and shows
# all of a failed build's lines on stderr.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"

SOURCE_DIR=${KESTRUNE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
BUILD_DIR=$(dirname "$KESTRUNE")
command -v cmake >/dev/null 2>&1 || fail "cmake is not installed"

# ---- The install ----
PREFIX=$WORKDIR/prefix
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORKDIR/install.out" 2>&1 ||
  fail "cmake --install failed: $(cat "$WORKDIR/install.out")"
for f in bin/kestrune share/man/man1/kestrune.1 share/bash-completion/completions/kestrune; do
  [ -f "$PREFIX/$f" ] || fail "cmake --install put no $f: $(cd "$PREFIX" && find . -type f)"
done
[ -x "$PREFIX/bin/kestrune" ] || fail "the installed program is not executable"
[ "$("$PREFIX/bin/kestrune" --version)" = "$("$KESTRUNE" --version)" ] || fail "the installed program is not the one built"
MANUAL=$PREFIX/share/man/man1/kestrune.1
COMPLETION=$PREFIX/share/bash-completion/completions/kestrune

# ---- What --help names: the commands and the options (long and one-letter) ----
HELP=$("$KESTRUNE" --help)
COMMANDS=$(awk '/^Commands:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  [a-z]/ {print $1}' <<<"$HELP")
OPTIONS=$(awk '/^Options:/ {on = 1; next} /^[^ ]/ {on = 0} on' <<<"$HELP" |
  grep -oE -- '^ +(-[a-zA-Z], +)?--[a-z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*')
[ "$(wc -w <<<"$COMMANDS")" -ge 3 ] || fail "no commands read from --help: $HELP"
[ "$(wc -w <<<"$OPTIONS")" -ge 10 ] || fail "no options read from --help: $HELP"

# ---- The manual ----
# The text as a reader sees it: rendered where a formatter is installed (no line breaks within a
# line of the source, no hyphenation), else the source without its escapes.
if command -v man >/dev/null 2>&1; then
  MANWIDTH=1000 man --warnings -l "$MANUAL" >"$WORKDIR/manual.txt" 2>"$WORKDIR/manual.err" ||
    fail "man -l cannot render the manual: $(cat "$WORKDIR/manual.err")"
  [ ! -s "$WORKDIR/manual.err" ] || fail "man -l warns: $(cat "$WORKDIR/manual.err")"
elif command -v groff >/dev/null 2>&1; then
  groff -man -Tutf8 -ww -rLL=1000n -P-cbou "$MANUAL" >"$WORKDIR/manual.txt" 2>"$WORKDIR/manual.err" ||
    fail "groff cannot render the manual: $(cat "$WORKDIR/manual.err")"
  [ ! -s "$WORKDIR/manual.err" ] || fail "groff warns: $(cat "$WORKDIR/manual.err")"
else
  note "neither man nor groff is installed: the manual's source is checked, not its rendering"
  sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/' "$MANUAL" >"$WORKDIR/manual.txt"
fi
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" "$WORKDIR/manual.txt" || fail "the manual has no section $section"
done
for word in $COMMANDS $OPTIONS; do
  grep -qE -- "(^|[^a-zA-Z-])$word([^a-z-]|$)" "$WORKDIR/manual.txt" || fail "the manual does not name $word"
done

# A refused chart or log ends with status 2 (test_chart_refusals): the manual's exit statuses say so
# (in the rendered text, where each status is one line).
if command -v man >/dev/null 2>&1 || command -v groff >/dev/null 2>&1; then
  status2=$(awk '/^EXIT STATUS/ {on = 1; next} /^[A-Z]/ {on = 0} on && /^ +2 /' "$WORKDIR/manual.txt")
  for words in "a chart (--plot, plot -o) that would replace" "a log that would be the defaults file"; do
    grep -qF -- "$words" <<<"$status2" || fail "the manual's status 2 does not name $words: $status2"
  done
fi

# ---- The completion ----
# complete WORD...: what the completion offers for the last word, one per line, sorted.
complete_words() {
  (
    source "$COMPLETION"
    COMP_WORDS=("$KESTRUNE" "$@")
    COMP_CWORD=$#
    _kestrune
    [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
  ) | sort
}
offers() { grep -qxF -- "$2" <<<"$1"; }

(source "$COMPLETION" && complete -p kestrune) >/dev/null 2>&1 || fail "the completion does not register for kestrune"
offered=$(complete_words "")
for c in $COMMANDS; do offers "$offered" "$c" || fail "no command $c offered: $offered"; done
# Every option of --help is offered with no command or with one of the commands.
offered=$( { complete_words -; for c in $COMMANDS; do complete_words "$c" -; done; } | sort -u)
for o in $OPTIONS; do offers "$offered" "$o" || fail "the completion never offers $o: $offered"; done
# Each command its own: rank takes no --seed (nothing in it is drawn at random), plot its
# --output, and a command is found past an option's value.
offered=$(complete_words rank --)
offers "$offered" --mask || fail "rank is not offered --mask: $offered"
! offers "$offered" --seed || fail "rank is offered --seed, which it refuses"
offers "$(complete_words plot --)" --output || fail "plot is not offered --output"
offered=$(complete_words --jobs 4 rank --)
offers "$offered" --top && ! offers "$offered" --iterations || fail "--jobs 4 rank -- offers: $offered"
# Values: a directory for --hall, files for --log (after a space or "=", a word of its own where
# bash splits at "=") and plot's LOG, nothing for a number.
mkdir "$WORKDIR/hall-dir"
: >"$WORKDIR/hall-file"
cd "$WORKDIR"
[ "$(complete_words evolve --hall hall-)" = hall-dir ] || fail "--hall offers: $(complete_words evolve --hall hall-)"
[ "$(complete_words evolve --log hall- | tr '\n' ' ')" = "hall-dir hall-file " ] || fail "--log offers: $(complete_words evolve --log hall-)"
[ "$(complete_words evolve --log = hall-f)" = hall-file ] || fail "--log = offers: $(complete_words evolve --log = hall-f)"
[ "$(complete_words evolve --log=hall-f)" = --log=hall-file ] || fail "--log= offers: $(complete_words evolve --log=hall-f)"
[ "$(complete_words -j 2 plot hall-f)" = hall-file ] || fail "plot's LOG offers: $(complete_words -j 2 plot hall-f)"
[ -z "$(complete_words evolve --seconds '')" ] || fail "--seconds offers: $(complete_words evolve --seconds '')"

# ---- run.sh: quiet when the build succeeds ----
# A copy of run.sh beside an installer and a cmake that stand in for the real ones: the stand-in
# cmake prints lines on stdout and stderr, makes a program that says what it was given, and fails
# the build when told to.
REPO=$WORKDIR/repo
mkdir -p "$REPO/scripts" "$WORKDIR/bin"
cp "$SOURCE_DIR/run.sh" "$REPO/run.sh"
cat >"$REPO/scripts/install-deps.sh" <<'SH'
#!/bin/sh
[ "${KESTRUNE_DEPS_QUIET:-0}" = 1 ] || echo "install-deps: all present" >&2
SH
cat >"$WORKDIR/bin/cmake" <<SH
#!/bin/sh
echo "cmake says \$*"
echo "cmake warns \$*" >&2
if [ "\$1" = --build ]; then
  [ -e "$WORKDIR/break-build" ] && { echo "error: the build broke" >&2; exit 2; }
  printf '#!/bin/sh\necho "program ran \$*"\n' >"$REPO/build/kestrune"
  chmod +x "$REPO/build/kestrune"
fi
exit 0
SH
chmod +x "$REPO/run.sh" "$REPO/scripts/install-deps.sh" "$WORKDIR/bin/cmake"
mkdir -p "$REPO/build"
status=0
PATH=$WORKDIR/bin:$PATH "$REPO/run.sh" --version >"$WORKDIR/run.out" 2>"$WORKDIR/run.err" || status=$?
[ "$status" = 0 ] || fail "run.sh ended with $status: $(cat "$WORKDIR/run.err")"
[ "$(cat "$WORKDIR/run.out")" = "program ran --version" ] || fail "run.sh's stdout: $(cat "$WORKDIR/run.out")"
[ ! -s "$WORKDIR/run.err" ] || fail "run.sh printed on stderr for a build that succeeded: $(cat "$WORKDIR/run.err")"
# A failed build: every line it printed, on stderr, and no program run.
rm -f "$REPO/build/kestrune"
: >"$WORKDIR/break-build"
status=0
PATH=$WORKDIR/bin:$PATH "$REPO/run.sh" --version >"$WORKDIR/run.out" 2>"$WORKDIR/run.err" || status=$?
[ "$status" != 0 ] || fail "run.sh ended with 0 after a failed build"
[ ! -s "$WORKDIR/run.out" ] || fail "run.sh printed on stdout after a failed build: $(cat "$WORKDIR/run.out")"
for line in "cmake says -S" "cmake warns -S" "cmake says --build" "cmake warns --build" "error: the build broke"; do
  grep -qF -- "$line" "$WORKDIR/run.err" || fail "run.sh did not show the build's line '$line': $(cat "$WORKDIR/run.err")"
done
pass
