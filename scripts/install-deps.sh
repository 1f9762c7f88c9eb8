#!/usr/bin/env bash
# Installs what Kestrune needs to build, run and test:
#   - Debian packages (compilers, CMake, ncursesw, GoogleTest, tmux, clang with libFuzzer, ...);
#   - pMARS 0.9.2, built from Debian's source package with Debian's patches, twice:
#       /usr/local/bin/pmars   headless (no display, no debugger),
#       /usr/local/bin/pmarsv  curses core display.
# Safe to run again: when everything is present it only checks and returns within seconds. Runs as
# any user: root rights (directly or through sudo) are asked for only when something must be
# installed (Debian packages, or pmars/pmarsv in a directory the user cannot write).
#
# Environment:
#   KESTRUNE_DEPS_CACHE   where pMARS sources and build trees are kept, and the lock that lets one
#                         run at a time do the work (default: ${XDG_CACHE_HOME:-$HOME/.cache}/kestrune-deps;
#                         ${TMPDIR:-/tmp}/kestrune-deps-<uid> when that cannot be made)
#   KESTRUNE_PREFIX       install prefix for pmars/pmarsv (default: /usr/local)
#   KESTRUNE_FORCE_PMARS  set to 1 to rebuild pMARS even if the installed one works
#   KESTRUNE_DEPS_QUIET   set to 1 to say nothing when everything is present (run.sh does)
set -euo pipefail

log() { printf 'install-deps: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

PREFIX=${KESTRUNE_PREFIX:-/usr/local}
BINDIR=$PREFIX/bin
UID_NOW=$(id -u)

# Runs a command with root rights: directly as root, else through sudo.
as_root() {
  if [ "$UID_NOW" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "root rights are needed to run: $* (not root and no sudo; run this script as root once)"
  fi
}

# A directory of this user's own (made if need be): the user's cache, else one per user id in
# the temp folder (a user whose home does not exist, such as nobody, has no cache directory).
own_dir() { mkdir -p "$1" 2>/dev/null && [ -O "$1" ] && [ -w "$1" ]; }
CACHE=${KESTRUNE_DEPS_CACHE:-${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/kestrune-deps}
if ! own_dir "$CACHE"; then
  fallback=${TMPDIR:-/tmp}/kestrune-deps-$UID_NOW
  own_dir "$fallback" || die "no directory of this user's own for the cache ($CACHE, $fallback)"
  CACHE=$fallback
fi

# Several builds (or several worktrees) may run this at once; one at a time does the work.
LOCKFILE=$CACHE/install-deps.lock
exec 9>>"$LOCKFILE"
if command -v flock >/dev/null 2>&1; then
  flock 9
fi

# ---------------------------------------------------------------------------------------------
# Debian packages
# ---------------------------------------------------------------------------------------------
BASE_PACKAGES=(
  g++ gcc make cmake pkg-config     # toolchain
  libncurses-dev                    # ncursesw headers and libraries (also used by pmarsv)
  libgtest-dev googletest           # GoogleTest
  tmux                              # end-to-end tests drive the program in tmux
  libxml2-utils librsvg2-bin        # xmllint and rsvg-convert: the chart test checks and renders the SVG
  libpng-dev                        # the chart test reads the rendered picture
  clang                             # fuzzers
  dpkg-dev patch xz-utils           # apt-get source: dpkg-source unpacks and applies patches
)
# Present on some releases only (old names kept for compatibility).
OPTIONAL_PACKAGES=(libncursesw5-dev)

APT_UPDATED=0
apt_update_once() {
  [ "$APT_UPDATED" -eq 0 ] || return 0
  log "apt-get update"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=300 update \
    >/dev/null || die "apt-get update failed"
  APT_UPDATED=1
}

apt_install() {
  [ "$#" -gt 0 ] || return 0
  apt_update_once
  log "installing: $*"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y --no-install-recommends \
    -o DPkg::Lock::Timeout=300 install "$@" >/dev/null || die "apt-get install $* failed"
}

is_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

has_candidate() {
  local c
  c=$(apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ {print $2}')
  [ -n "$c" ] && [ "$c" != "(none)" ]
}

# Installs a package that only some releases have; a release without it is not an error.
install_if_available() {
  is_installed "$1" && return 0
  if ! has_candidate "$1"; then
    if [ "$UID_NOW" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
      log "note: package $1 is not installed and cannot be looked for without root rights; skipped"
      return 0
    fi
    apt_update_once
  fi
  if has_candidate "$1"; then
    apt_install "$1"
  else
    log "note: package $1 is not available here; skipped"
  fi
}

missing=()
for p in "${BASE_PACKAGES[@]}"; do
  is_installed "$p" || missing+=("$p")
done
apt_install "${missing[@]}"

for p in "${OPTIONAL_PACKAGES[@]}"; do
  install_if_available "$p"
done

# libFuzzer and clang's sanitizer runtimes live in libclang-rt-<major>-dev.
clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n1)
if [ -n "$clang_major" ]; then
  install_if_available "libclang-rt-$clang_major-dev"
fi

# ---------------------------------------------------------------------------------------------
# pMARS
# ---------------------------------------------------------------------------------------------
PROBE_DIR=
cleanup() { [ -z "$PROBE_DIR" ] || rm -rf "$PROBE_DIR"; [ -z "${APT_TMP:-}" ] || rm -rf "$APT_TMP"; }
trap cleanup EXIT

make_probe_warrior() {
  PROBE_DIR=$(mktemp -d)
  printf ';redcode-94\n;name Probe\n;assert 1\nmov 0, 1\nend\n' >"$PROBE_DIR/probe.red"
}

# The headless build runs a fight without a terminal and prints a results line.
pmars_works() {
  local bin=$1 out
  [ -x "$bin" ] || return 1
  out=$("$bin" 2>&1 </dev/null || true)
  printf '%s\n' "$out" | grep -q 'SERVER version' || return 1
  out=$(cd "$PROBE_DIR" && timeout 30 "$bin" -b -r 1 probe.red probe.red 2>/dev/null </dev/null) || return 1
  printf '%s\n' "$out" | grep -q '^Results: '
}

# The display build needs a terminal to fight, so only its banner is checked here.
pmarsv_works() {
  local bin=$1 out
  [ -x "$bin" ] || return 1
  out=$("$bin" 2>&1 </dev/null || true)
  printf '%s\n' "$out" | grep -q 'Curses display version'
}

# Prints "URI SUITE SIGNED_BY" of the first enabled apt entry (deb822 *.sources or one-line
# *.list) that serves SUITE's main component; SIGNED_BY is "-" unless it names one key file.
find_mirror() {
  local suite=$1 f res
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    res=$(awk -v suite="$suite" '
      function flush() {
        if (!found && (" " types " ") ~ / deb / && (" " suites " ") ~ (" " suite " ") &&
            (" " comps " ") ~ / main / && tolower(enabled) != "no" && uris != "") {
          split(uris, u, " "); print u[1], suite, (signed ~ /^\/[^ ,]*$/ ? signed : "-"); found = 1
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[A-Za-z-]+:/ {
        key = tolower(substr($0, 1, index($0, ":") - 1)); val = substr($0, index($0, ":") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", val); gsub(/[ \t]+/, " ", val)
        if (key == "types") types = val; else if (key == "uris") uris = val
        else if (key == "suites") suites = val; else if (key == "components") comps = val
        else if (key == "signed-by") signed = val; else if (key == "enabled") enabled = val
      }
      END { flush() }
    ' "$f")
    [ -z "$res" ] || { printf '%s\n' "$res"; return 0; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    res=$(awk -v suite="$suite" '
      !found && /^[ \t]*deb[ \t]/ {
        signed = "-"; line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
        if (line ~ /^\[/) {
          opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1)
          n = split(opts, o, /[ \t]+/)
          for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=\/[^,]*$/) signed = substr(o[i], 11)
        }
        n = split(line, w, /[ \t]+/); k = 0
        for (i = 1; i <= n; i++) if (w[i] != "") ww[++k] = w[i]
        if (k >= 3 && ww[2] == suite)
          for (i = 3; i <= k; i++) if (ww[i] == "main") { print ww[1], suite, signed; found = 1; break }
      }
    ' "$f")
    [ -z "$res" ] || { printf '%s\n' "$res"; return 0; }
  done
  return 1
}

fetch_pmars_source() {
  local srcroot=$1 codename mirror uri suite signed opts
  codename=$(. /etc/os-release 2>/dev/null && printf '%s' "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || codename=$(sed -n 's/^deb[ \t].*debian[^ ]* \([a-z]*\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
  [ -n "$codename" ] || die "cannot tell the Debian release (no VERSION_CODENAME in /etc/os-release)"
  if mirror=$(find_mirror "$codename"); then
    read -r uri suite signed <<<"$mirror"
  else
    uri=http://deb.debian.org/debian suite=$codename signed=-
    log "no apt entry for $codename main found; using $uri"
  fi
  opts=
  [ "$signed" = - ] || opts="[signed-by=$signed] "

  # A deb-src entry and package lists that exist only for this download.
  APT_TMP=$(mktemp -d)
  chmod 755 "$APT_TMP"
  mkdir -p "$APT_TMP/lists/partial" "$APT_TMP/cache/archives/partial" "$APT_TMP/dl"
  printf 'deb-src %s%s %s main\n' "$opts" "$uri" "$suite" >"$APT_TMP/sources.list"
  if id _apt >/dev/null 2>&1; then
    chown _apt "$APT_TMP/lists/partial" "$APT_TMP/dl" 2>/dev/null || true
  fi
  local -a aptopts=(
    -o "Dir::Etc::SourceList=$APT_TMP/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$APT_TMP/lists"
    -o "Dir::Cache=$APT_TMP/cache"
  )
  log "fetching pMARS source package from $uri $suite"
  apt-get -q "${aptopts[@]}" update >"$APT_TMP/update.log" 2>&1 \
    || { cat "$APT_TMP/update.log" >&2; die "apt-get update (deb-src) failed"; }
  (cd "$APT_TMP/dl" && apt-get -q "${aptopts[@]}" source pmars) >"$APT_TMP/source.log" 2>&1 \
    || { cat "$APT_TMP/source.log" >&2; die "apt-get source pmars failed"; }
  local tree
  tree=$(find "$APT_TMP/dl" -mindepth 1 -maxdepth 1 -type d -name 'pmars-*' | head -n1)
  [ -n "$tree" ] && [ -f "$tree/src/Makefile" ] || die "apt-get source pmars gave no source tree"
  grep -o 'applying [^ ]*' "$APT_TMP/source.log" | sed 's/^/install-deps: /' >&2 || true
  rm -rf "$srcroot"
  mkdir -p "$(dirname "$srcroot")"
  mv "$tree" "$srcroot"
  rm -rf "$APT_TMP"
  APT_TMP=
}

build_pmars_variant() {
  local srcroot=$1 builddir=$2 cflags=$3 libs=$4
  rm -rf "$builddir"
  cp -r "$srcroot/src" "$builddir"
  make -C "$builddir" -j"$(nproc 2>/dev/null || echo 2)" CC=gcc CFLAGS="$cflags" LIB="$libs" \
    >"$builddir/build.log" 2>&1 || { cat "$builddir/build.log" >&2; die "pMARS build failed in $builddir"; }
  [ -x "$builddir/pmars" ] || die "pMARS build produced no binary in $builddir"
}

make_probe_warrior
need_pmars=0 need_pmarsv=0
if [ "${KESTRUNE_FORCE_PMARS:-0}" = 1 ]; then
  need_pmars=1 need_pmarsv=1
  log "KESTRUNE_FORCE_PMARS=1: rebuilding pMARS and replacing $BINDIR/pmars and $BINDIR/pmarsv"
else
  pmars_works "$BINDIR/pmars" || need_pmars=1
  pmarsv_works "$BINDIR/pmarsv" || need_pmarsv=1
fi
if [ "$need_pmars" = 0 ] && [ "$need_pmarsv" = 0 ]; then
  [ "${KESTRUNE_DEPS_QUIET:-0}" = 1 ] || log "all present (pmars, pmarsv in $BINDIR)"
  exit 0
fi
# An existing binary is replaced only after saying so.
if [ "${KESTRUNE_FORCE_PMARS:-0}" != 1 ]; then
  if [ "$need_pmars" = 1 ] && [ -e "$BINDIR/pmars" ]; then
    log "replacing $BINDIR/pmars: it is not a working headless pMARS 0.9.2 (no SERVER banner or no results line)"
  fi
  if [ "$need_pmarsv" = 1 ] && [ -e "$BINDIR/pmarsv" ]; then
    log "replacing $BINDIR/pmarsv: it is not pMARS 0.9.2's curses display build"
  fi
fi

# Root rights only when the user cannot write the install directory; without them, stop before
# fetching and building anything.
bindir_writable() {
  local d=$BINDIR
  while [ ! -e "$d" ]; do d=$(dirname "$d"); done
  [ -d "$d" ] && [ -w "$d" ]
}
if ! bindir_writable && [ "$UID_NOW" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
  die "pMARS must be installed in $BINDIR, which needs root rights (not root and no sudo; run this script as root once, or set KESTRUNE_PREFIX)"
fi

SRCROOT=$CACHE/pmars-source
# A cached tree is reused only if it was unpacked with Debian's patches applied.
if [ ! -f "$SRCROOT/src/Makefile" ] || [ ! -s "$SRCROOT/.pc/applied-patches" ]; then
  fetch_pmars_source "$SRCROOT"
fi

curses_libs=$(pkg-config --libs ncurses 2>/dev/null || echo -lncurses)
curses_cflags=$(pkg-config --cflags ncurses 2>/dev/null || true)
if [ "$need_pmars" = 1 ]; then
  log "building pMARS (headless) in $CACHE/build-pmars"
  build_pmars_variant "$SRCROOT" "$CACHE/build-pmars" "-O2 -DEXT94 -DPERMUTATE -DSERVER" ""
fi
if [ "$need_pmarsv" = 1 ]; then
  log "building pMARS (curses display) in $CACHE/build-pmarsv"
  build_pmars_variant "$SRCROOT" "$CACHE/build-pmarsv" "-O2 $curses_cflags -DEXT94 -DPERMUTATE -DCURSESGRAPHX" "$curses_libs"
fi

install_bin() {  # SOURCE TARGET
  if bindir_writable; then
    mkdir -p "$BINDIR"
    install -m 755 "$1" "$2"
  else
    as_root mkdir -p "$BINDIR"
    as_root install -m 755 "$1" "$2"
  fi
}
installed=()
if [ "$need_pmars" = 1 ]; then
  install_bin "$CACHE/build-pmars/pmars" "$BINDIR/pmars"
  pmars_works "$BINDIR/pmars" || die "installed $BINDIR/pmars does not run a headless fight"
  installed+=("$BINDIR/pmars")
fi
if [ "$need_pmarsv" = 1 ]; then
  install_bin "$CACHE/build-pmarsv/pmars" "$BINDIR/pmarsv"
  pmarsv_works "$BINDIR/pmarsv" || die "installed $BINDIR/pmarsv is not the curses build"
  installed+=("$BINDIR/pmarsv")
fi
case ":$PATH:" in
  *":$BINDIR:"*) ;;
  *) log "warning: $BINDIR is not on PATH" ;;
esac
log "installed ${installed[*]}"
