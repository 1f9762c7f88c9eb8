#include "platform/terminal/NcursesConsole.h"
#include "platform/Signals.h"
#include "platform/terminal/TerminalMapping.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

// Last: curses' function-like macros (refresh(), clear(), timeout() ...) would clash with the names
// of the console and the screen model, and term.h defines capability names such as `lines`.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kestrune {

namespace {

// ---------------------------------------------------------------------------------------------
// Putting the terminal right from a signal handler. Everything the handler needs is prepared in
// advance, so that it only calls tcsetattr and write.

struct SignalRestore {
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t current = 0;  // which of the two byte buffers is complete
  std::array<std::array<char, 512>, 2> bytes{};
  std::array<std::size_t, 2> length{};
  struct termios shellModes {};
  bool haveShellModes = false;
};
SignalRestore gRestore;

void writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Run by the handler of a signal that ends the program (see Signals.h), once the outside programs
// have ended.
void restoreTerminalFromSignal() {
  const int savedErrno = errno;
  if (gRestore.active) {
    if (gRestore.haveShellModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gRestore.shellModes);
    const int i = gRestore.current;
    writeAll(gRestore.bytes[static_cast<std::size_t>(i)].data(), gRestore.length[static_cast<std::size_t>(i)]);
    gRestore.active = 0;
  }
  errno = savedErrno;
}

void installSignalHandlers() { signals::installEndingHandlers(restoreTerminalFromSignal); }

// The terminal is gone: said once to the signal handling (later SIGHUPs are the same loss), then to
// the caller.
[[noreturn]] void lost() {
  signals::noteTerminalLost();
  throw TerminalLost();
}
void removeSignalHandlers() { signals::removeEndingHandlers(); }

// A signal whose ending waits for a key read (the terminal lost, SIGTERM, SIGINT): the read ends the
// screen with it.
void throwIfEnding() {
  const int sig = signals::deferredEnding();
  if (sig == 0) return;
  if (sig == SIGHUP) throw TerminalLost();
  throw EndingSignal(sig);
}

// ---------------------------------------------------------------------------------------------
// Terminal control strings, with padding worked out by tputs.

std::string* gCollect = nullptr;
int collectChar(int c) {
  gCollect->push_back(static_cast<char>(c));
  return c;
}

bool usable(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0'; }

void appendCapability(std::string& out, const char* name) {
  const char* s = ::tigetstr(name);
  if (!usable(s)) return;
  gCollect = &out;
  ::tputs(s, 1, collectChar);
  gCollect = nullptr;
}

void appendCursorAddress(std::string& out, int row, int column) {
  const char* cup = ::tigetstr("cup");
  if (!usable(cup)) return;
  const char* s = ::tiparm(cup, row, column);
  if (s == nullptr) return;
  gCollect = &out;
  ::tputs(s, 1, collectChar);
  gCollect = nullptr;
}

// What a signal handler writes: normal video and colours, the normal cursor, the keypad back in its
// normal mode, and the cursor on a fresh line at the bottom.
void prepareSignalRestore(int screenLines) {
  std::string s;
  appendCapability(s, "sgr0");
  appendCapability(s, "op");
  appendCapability(s, "cnorm");
  appendCapability(s, "rmkx");
  appendCursorAddress(s, screenLines > 0 ? screenLines - 1 : 0, 0);
  s += "\r\n";
  const int next = 1 - gRestore.current;
  auto& buffer = gRestore.bytes[static_cast<std::size_t>(next)];
  const std::size_t n = s.size() < buffer.size() ? s.size() : buffer.size();
  std::memcpy(buffer.data(), s.data(), n);
  gRestore.length[static_cast<std::size_t>(next)] = n;
  gRestore.current = next;
}

bool isBlank(const ScreenCell& c) { return c.ch == U' ' && c.bg == kBlack; }

// Gives curses the terminal's size when it differs from what curses holds; true when it did.
bool followTerminalSize() {
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  ::resizeterm(ws.ws_row, ws.ws_col);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct NcursesConsole::State {
  SCREEN* screen = nullptr;
  bool open = false;
  bool suspended = false;
  bool keptOutput = false;  // the terminal shows what a child left there, not the model
  bool utf8 = false;
  bool colour = false;
  bool sixteen = false;

  // What the terminal shows: the model as last rendered.
  std::array<std::array<ScreenCell, ScreenModel::kColumns>, ScreenModel::kRows> shown{};
  bool shownValid = false;
  std::uint64_t shownVersion = 0;
  int appliedCursor = -1;  // curs_set value last applied; -1 unknown
  // The rows of the final screen down to its last text, when close() left all of it on the terminal.
  std::vector<std::string> finalRows;
  bool finalShown = false;
  // A terminal smaller than the screen shows one line saying so instead of the screen, until it
  // grows back; keys typed meanwhile are dropped (nobody can see what they would act on).
  bool tooSmall = false;
  bool noticeShown = false;
  int noticeColumns = 0, noticeRows = 0;  // the size the notice was drawn for

  // Colour pairs handed out so far, by foreground 0-15 and background 0-7 (0 = none yet).
  std::array<std::array<short, 8>, 16> pairs{};
  int nextPair = 1;
  int appliedTimeout = -1;  // curses input timeout in force: -1 blocks, else milliseconds
  terminal::KeyDecoder decoder;
  std::chrono::steady_clock::time_point lastFullLook{};  // takeWaitingKey's last read through curses
  std::chrono::steady_clock::time_point lastLook{};      // takeWaitingKey's last look of any kind

  void cellGlyph(const ScreenCell& cell, cchar_t& out);
  short pairFor(int fg, int bg, attr_t& extra);
  void render(const ScreenModel& model, bool whole);
  void placeCursor(const ScreenModel& model);
  void update(const ScreenModel& model, bool whole);
  void redrawAll(const ScreenModel& model);
  void checkSize();
  void showSizeNotice();
  std::optional<terminal::Input> readInput(const ScreenModel& model, int timeoutMs);
  std::optional<Key> readKey(const ScreenModel& model, bool wait);
};

short NcursesConsole::State::pairFor(int fg, int bg, attr_t& extra) {
  const terminal::CellColours c = terminal::terminalColours(fg, bg, sixteen);
  if (c.bold) extra |= A_BOLD;
  short& slot = pairs[static_cast<std::size_t>(c.foreground)][static_cast<std::size_t>(c.background)];
  if (slot != 0) return slot;
  if (nextPair < COLOR_PAIRS && nextPair <= 32767) {
    if (::init_pair(static_cast<short>(nextPair), static_cast<short>(c.foreground), static_cast<short>(c.background)) ==
        OK) {
      slot = static_cast<short>(nextPair++);
      return slot;
    }
  }
  // Out of pairs (a terminal with 8 colours has one fewer than the 64 combinations): the swapped
  // pair in reverse video looks the same.
  if (c.foreground < 8) {
    const short swapped = pairs[static_cast<std::size_t>(c.background)][static_cast<std::size_t>(c.foreground)];
    if (swapped != 0) {
      extra |= A_REVERSE;
      return swapped;
    }
  }
  return 0;
}

void NcursesConsole::State::cellGlyph(const ScreenCell& cell, cchar_t& out) {
  char32_t ch = terminal::displayCharacter(cell.ch, utf8);
  if (utf8 && ch >= 0x80 && ::wcwidth(static_cast<wchar_t>(ch)) != 1) ch = U'?';
  wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (colour) {
    pair = pairFor(cell.fg & 15, cell.bg & 7, attrs);
  } else {
    if (cell.fg & 8) attrs |= A_BOLD;
    if ((cell.bg & 7) != kBlack) attrs |= A_REVERSE;
  }
  ::setcchar(&out, text, attrs, pair, nullptr);
}

void NcursesConsole::State::render(const ScreenModel& model, bool whole) {
  if (!whole && shownValid && model.version() == shownVersion) return;
  std::array<cchar_t, ScreenModel::kColumns> line{};
  for (int r = 1; r <= ScreenModel::kRows; ++r) {
    auto& shownRow = shown[static_cast<std::size_t>(r - 1)];
    // The cells from the first to the last that differ from what was drawn (the whole row when
    // nothing drawn can be trusted): most updates change a few cells of a row.
    int first = 1, last = ScreenModel::kColumns;
    if (shownValid && !whole) {
      auto differs = [&](int c) { return !(model.cell(r, c) == shownRow[static_cast<std::size_t>(c - 1)]); };
      while (first <= ScreenModel::kColumns && !differs(first)) ++first;
      if (first > ScreenModel::kColumns) continue;
      while (!differs(last)) --last;
    }
    for (int c = first; c <= last; ++c) {
      const ScreenCell& cell = model.cell(r, c);
      shownRow[static_cast<std::size_t>(c - 1)] = cell;
      cellGlyph(cell, line[static_cast<std::size_t>(c - first)]);
    }
    // Written without moving the cursor, so the bottom-right cell does not scroll the screen.
    ::mvwadd_wchnstr(stdscr, r - 1, first - 1, line.data(), last - first + 1);
  }
  shownValid = true;
  shownVersion = model.version();
}

void NcursesConsole::State::placeCursor(const ScreenModel& model) {
  ::wmove(stdscr, model.cursorRow() - 1, model.cursorColumn() - 1);
  // The block cursor is curses' "very visible" one where the terminal has it.
  // Some terminals' "very visible" string only changes the look of a cursor that is shown, so the
  // cursor is first made normally visible.
  const bool visible = model.cursorVisible();
  if (visible == (appliedCursor > 0) && appliedCursor != -1) return;
  if (visible) {
    ::curs_set(1);
    appliedCursor = ::curs_set(2) == ERR ? 1 : 2;
  } else {
    ::curs_set(0);
    appliedCursor = 0;
  }
}

// Follows the terminal's size at once, without waiting for curses to notice the change when it
// next reads a key: the evolution draws many times between two looks at the keyboard.
void NcursesConsole::State::checkSize() {
  if (followTerminalSize()) prepareSignalRestore(LINES);
  tooSmall = LINES < terminal::kNeededRows || COLS < terminal::kNeededColumns;
}

void NcursesConsole::State::showSizeNotice() {
  const std::string text = terminal::smallTerminalNotice(COLS, LINES);
  const int length = static_cast<int>(text.size()) < COLS ? static_cast<int>(text.size()) : COLS;
  ::wattrset(stdscr, A_NORMAL);
  ::werase(stdscr);
  ::mvwaddnstr(stdscr, (LINES - 1) / 2, (COLS - length) / 2, text.c_str(), length);
  ::curs_set(0);
  appliedCursor = 0;
  ::clearok(curscr, TRUE);
  ::wrefresh(stdscr);
  noticeShown = true;
  noticeColumns = COLS;
  noticeRows = LINES;
  shownValid = false;  // the screen is drawn whole when the terminal has grown back
}

void NcursesConsole::State::update(const ScreenModel& model, bool whole) {
  checkSize();
  if (tooSmall) {
    if (!noticeShown || noticeColumns != COLS || noticeRows != LINES) showSizeNotice();
    return;
  }
  if (noticeShown) {
    noticeShown = false;
    whole = true;
    ::clearok(curscr, TRUE);
    appliedCursor = -1;
  }
  render(model, whole);
  placeCursor(model);
  ::wrefresh(stdscr);
}

void NcursesConsole::State::redrawAll(const ScreenModel& model) {
  ::clearok(curscr, TRUE);
  appliedCursor = -1;
  update(model, true);
}

std::optional<terminal::Input> NcursesConsole::State::readInput(const ScreenModel& model, int timeoutMs) {
  // A wait for a key does not block in curses' read, which a signal that came just before it began
  // would not interrupt: curses is asked without waiting (which also answers what it holds read
  // ahead), then poll waits for the terminal or for a deferred ending; once the terminal has input,
  // curses reads it as a blocking read would (the rest of a character is waited for).
  bool inputWaits = false;
  for (;;) {
    const int timeout = timeoutMs < 0 && !inputWaits ? 0 : timeoutMs;
    inputWaits = false;
    if (timeout != appliedTimeout) {
      ::wtimeout(stdscr, timeout);
      appliedTimeout = timeout;
    }
    wint_t ch = 0;
    const int got = ::wget_wch(stdscr, &ch);
    if (got == ERR) {
      // No input: interrupted, nothing typed in time, or the terminal is gone. A terminal that has
      // gone away reports a hang-up (often together with "readable", where a read gives end of
      // file), so any hang-up or error ends the program rather than looping on it; so does a SIGHUP,
      // SIGTERM or SIGINT taken meanwhile (it interrupts the read, or wakes the poll). While
      // waiting, poll blocks until there is something to look at (no busy loop).
      throwIfEnding();
      struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {signals::endingWakeFd(), POLLIN, 0}};
      const int n = ::poll(p, p[1].fd >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : 0);
      throwIfEnding();
      if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lost();
      if (n < 0 && errno != EINTR) lost();
      if (timeoutMs >= 0) return std::nullopt;
      inputWaits = n > 0 && (p[0].revents & POLLIN) != 0;
      continue;
    }
    if (got == KEY_CODE_YES) {
      const int code = static_cast<int>(ch);
      if (code == KEY_RESIZE) {
        keptOutput = false;
        prepareSignalRestore(LINES);
        redrawAll(model);
        if (timeoutMs >= 0) return std::nullopt;
        continue;
      }
      if (auto k = terminal::functionKey(code)) {
        if (k->extended && k->code == 0) {
          if (auto named = terminal::namedKey(::keyname(code))) return terminal::Input::decodedKey(*named);
        }
        return terminal::Input::decodedKey(*k);
      }
      continue;
    }
    return terminal::Input::typed(static_cast<long>(ch));
  }
}

std::optional<Key> NcursesConsole::State::readKey(const ScreenModel& model, bool wait) {
  throwIfEnding();
  for (;;) {
    std::optional<terminal::Input> first = decoder.takePending();
    if (!first) first = readInput(model, wait ? -1 : 0);
    if (!first) return std::nullopt;
    const std::optional<Key> key = decoder.decode(*first, [&] { return readInput(model, terminal::kEscapeDelayMs); });
    if (key && !tooSmall) return key;
  }
}

// ---------------------------------------------------------------------------------------------

NcursesConsole::NcursesConsole() : state_(std::make_unique<State>()) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) throw TerminalUnusable(terminal::notATerminalLine());

  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      (ws.ws_col < terminal::kNeededColumns || ws.ws_row < terminal::kNeededRows))
    throw TerminalUnusable(terminal::tooSmallLine(ws.ws_col, ws.ws_row));

  // Only the character type follows the user's locale: number texts must not change with it.
  std::setlocale(LC_CTYPE, "");
  state_->utf8 = terminal::isUtf8Codeset(::nl_langinfo(CODESET));

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    throw TerminalUnusable("kestrune: the terminal type is not known: TERM is not set.");

  // The terminal description is looked at first on its own (curses writes nothing for that), so
  // that a terminal the program cannot use is turned away before curses starts.
  {
    int found = 0;
    if (::setupterm(nullptr, STDOUT_FILENO, &found) != OK || found != 1)
      throw TerminalUnusable(std::string("kestrune: cannot use this terminal type (TERM=") + term + ").");
    const bool addressable = usable(::tigetstr("cup"));
    ::del_curterm(cur_term);
    if (!addressable)
      throw TerminalUnusable(std::string("kestrune: cannot use this terminal type (TERM=") + term +
                             "): it cannot move the cursor.");
  }

  gRestore.haveShellModes = ::tcgetattr(STDIN_FILENO, &gRestore.shellModes) == 0;
  // Before curses starts, so that curses leaves these signals to us.
  installSignalHandlers();

  state_->screen = ::newterm(nullptr, stdout, stdin);
  if (state_->screen == nullptr) {
    removeSignalHandlers();
    throw TerminalUnusable(std::string("kestrune: cannot use this terminal type (TERM=") + term + ").");
  }
  if (LINES < terminal::kNeededRows || COLS < terminal::kNeededColumns) {
    const int height = LINES, width = COLS;
    ::endwin();
    ::delscreen(state_->screen);
    state_->screen = nullptr;
    removeSignalHandlers();
    throw TerminalUnusable(terminal::tooSmallLine(width, height));
  }
  state_->open = true;
  prepareSignalRestore(LINES);
  gRestore.active = 1;
  // A SIGHUP is a lost terminal, which the key reads report (while a child has the terminal, once
  // the child has been ended); so is a first SIGTERM or SIGINT, the ending it asks for.
  signals::deferEnding(true);
  // Esc arrives as a key after kEscapeDelayMs without a following byte (curses waits a second by
  // default); a byte that follows sooner makes it part of that key.
  ::set_escdelay(terminal::kEscapeDelayMs);

  // Stay on the normal screen: take the alternate-screen switch out of the terminal description.
  // curses has already queued the switch to the alternate screen; it goes out with the first update
  // and the switch back follows it at once.
  std::string leaveAlternate;
  if (char* enter = ::tigetstr("smcup"); usable(enter)) {
    appendCapability(leaveAlternate, "rmcup");
    enter[0] = '\0';
  }
  if (char* leave = ::tigetstr("rmcup"); usable(leave)) leave[0] = '\0';
  ::wrefresh(stdscr);
  writeAll(leaveAlternate.data(), leaveAlternate.size());

  ::raw();
  ::noecho();
  ::nonl();
  ::keypad(stdscr, TRUE);
  ::meta(stdscr, TRUE);
  ::intrflush(stdscr, FALSE);
  ::scrollok(stdscr, FALSE);
  ::leaveok(stdscr, FALSE);
  // Draw every update to the end even while keys are waiting (the evolution polls between battles).
  ::typeahead(-1);

  if (::has_colors()) {
    ::start_color();
    // Colour pair 0 stays the terminal's own colours, so curses leaves the last line alone when it
    // ends; every cell is drawn in a pair of its own colours.
    ::use_default_colors();
    state_->colour = true;
    state_->sixteen = COLORS >= 16;
  }

  // Until a screen has been left once, curses writes out every cursor movement of an update on its
  // own (it takes itself for a low-level terminfo program then): some 25 writes for one update of the
  // evolution screen. Left here, before anything is drawn, the first update comes back to it, and
  // from then on each update goes out in one write.
  ::def_prog_mode();
  ::endwin();
  state_->redrawAll(screen_);
}

NcursesConsole::~NcursesConsole() { close(); }

bool NcursesConsole::passOn() {
  State& s = *state_;
  if (s.keptOutput) {
    // What the child left cannot be shown on a terminal too small for the screen: the screen model
    // (with the notice while it is too small) takes over.
    s.checkSize();
    if (s.tooSmall) s.keptOutput = false;
  }
  if (!s.keptOutput) {
    if (screen_.passingOn()) screen_.stopPassingOn();
    return false;
  }
  if (screen_.passingOn()) {
    const std::string text = screen_.takePassedOn();
    writeAll(text.data(), text.size());
    return true;
  }
  s.keptOutput = false;
  s.redrawAll(screen_);
  return false;
}

void NcursesConsole::refresh() {
  if (!state_->open || state_->suspended) return;
  if (!passOn()) state_->update(screen_, false);
}

Key NcursesConsole::waitKey() {
  if (!state_->open || state_->suspended) throw TerminalLost();
  if (!passOn()) state_->update(screen_, false);
  return *state_->readKey(screen_, true);
}

std::optional<Key> NcursesConsole::takeWaitingKey() {
  if (!state_->open || state_->suspended) return std::nullopt;
  // A few times a second the terminal is read even when nothing seems typed: a resize reaches the
  // program only through curses' own input.
  const auto now = std::chrono::steady_clock::now();
  state_->lastLook = now;
  const bool lookAnyway = now - state_->lastFullLook >= std::chrono::milliseconds(100);
  if (lookAnyway) state_->lastFullLook = now;
  if (!lookAnyway && !state_->decoder.hasPending()) {
    // Nothing decoded yet and nothing typed: one look at the terminal, no drawing.
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    const int n = ::poll(&p, 1, 0);
    throwIfEnding();
    if (n == 0 || (n < 0 && errno == EINTR)) return std::nullopt;
    if (n < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lost();
  }
  return state_->readKey(screen_, false);
}

std::optional<Key> NcursesConsole::takeWaitingKeySoon() {
  // Input already read and not yet taken is answered at once; the terminal itself is looked at
  // every few milliseconds (a key is seen sooner than anyone can tell).
  if (state_->open && !state_->suspended && !state_->decoder.hasPending() &&
      std::chrono::steady_clock::now() - state_->lastLook < std::chrono::milliseconds(5))
    return std::nullopt;
  return takeWaitingKey();
}

int NcursesConsole::inputFd() const { return STDIN_FILENO; }

std::optional<Key> NcursesConsole::pollKey() {
  if (!state_->open || state_->suspended) return std::nullopt;
  if (!passOn()) state_->update(screen_, false);
  return state_->readKey(screen_, false);
}

void NcursesConsole::suspend() {
  if (!state_->open || state_->suspended) return;
  if (!passOn()) state_->update(screen_, false);
  ::def_prog_mode();
  ::endwin();
  state_->suspended = true;
  signals::deferEnding(true, true);
  // A child that writes plain text starts where the program's cursor was.
  std::string place;
  appendCursorAddress(place, screen_.cursorRow() - 1, screen_.cursorColumn() - 1);
  writeAll(place.data(), place.size());
}

void NcursesConsole::resume() {
  if (!state_->open || !state_->suspended) return;
  ::reset_prog_mode();
  state_->suspended = false;
  signals::deferEnding(true);
  followTerminalSize();  // the child may have changed it
  prepareSignalRestore(LINES);
  state_->redrawAll(screen_);
}

void NcursesConsole::resumeKeepingOutput() {
  if (!state_->open || !state_->suspended) return;
  ::reset_prog_mode();
  state_->suspended = false;
  signals::deferEnding(true);
  followTerminalSize();
  prepareSignalRestore(LINES);
  // Nothing is drawn: curses still believes the terminal shows the screen of before the child, so
  // the whole screen is drawn anew (redrawAll) when the pass-on ends.
  state_->keptOutput = true;
  state_->appliedCursor = -1;
  screen_.startPassingOn();
}

void NcursesConsole::beep() {
  if (!state_->open || state_->suspended) return;
  ::beep();
}

void NcursesConsole::close() {
  if (!state_ || !state_->open) return;
  State& s = *state_;
  int below = 0;  // the row after the last one that shows anything
  if (!s.suspended && s.keptOutput && passOn()) {
    // The terminal still shows the child's output and what followed it: the program ends on the next
    // line. (endwin moves the cursor to the bottom row; it is put back where the text ended.)
    std::string save, restore;
    appendCapability(save, "sc");
    appendCapability(restore, "rc");
    writeAll(save.data(), save.size());
    ::endwin();
    restore += "\r\n";
    writeAll(restore.data(), restore.size());
  } else if (!s.suspended && s.tooSmall) {
    // The terminal shows only the notice: it goes, and what the program ends with is printed from
    // the top.
    ::werase(stdscr);
    ::wrefresh(stdscr);
    ::endwin();
    std::string place;
    appendCursorAddress(place, 0, 0);
    writeAll(place.data(), place.size());
  } else if (!s.suspended) {
    s.update(screen_, false);
    for (int r = ScreenModel::kRows; r >= 1 && below == 0; --r)
      for (int c = 1; c <= ScreenModel::kColumns; ++c)
        if (!isBlank(s.shown[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)])) {
          below = r;
          break;
        }
    s.finalShown = LINES >= ScreenModel::kRows && COLS >= ScreenModel::kColumns;
    for (int r = 1; r <= below; ++r) s.finalRows.push_back(screen_.rowTextTrimmed(r));
    ::endwin();
    std::string place;
    if (below < LINES) {
      appendCursorAddress(place, below, 0);
    } else {
      appendCursorAddress(place, LINES - 1, 0);
      place += "\r\n";
    }
    writeAll(place.data(), place.size());
  }
  gRestore.active = 0;
  signals::deferEnding(false);
  removeSignalHandlers();
  ::delscreen(s.screen);
  s.screen = nullptr;
  s.open = false;
  s.suspended = false;
}

std::size_t NcursesConsole::linesShownAtEnd(const std::vector<std::string>& ending) const {
  const State& s = *state_;
  if (s.open || !s.finalShown) return 0;
  // The first k lines, each at the end of its row, as the last k rows of the final screen.
  auto shown = [&](std::size_t k) {
    if (k > s.finalRows.size()) return false;
    const std::size_t first = s.finalRows.size() - k;
    for (std::size_t i = 0; i < k; ++i) {
      std::string line = ending[i];
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // The line ends its row (it may have been written at the cursor, after other text).
      const std::string& row = s.finalRows[first + i];
      if (row.size() < line.size() || row.compare(row.size() - line.size(), line.size(), line) != 0) return false;
    }
    return true;
  };
  for (std::size_t k = ending.size(); k > 0; --k)
    if (shown(k)) return k;
  return 0;
}

}  // namespace kestrune
