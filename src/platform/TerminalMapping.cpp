/*
 * Turns the screen model's colours and characters into what curses can show, and curses key input
 * into the PC-style keys of Keys.h. On the way out, a text colour is reordered to curses numbering
 * and its bright bit becomes either a higher colour number or bold. On the way in there are three
 * routes, by what curses delivers: a typed character, a fixed function-key code, or a key name for
 * codes defined at run time. An empty answer means that the route has no key for the input. The
 * conversions keep nothing between calls, so they may be called in any order.
 */
#include "platform/TerminalMapping.h"

#include <curses.h>

#include <cstring>
#include <strings.h>

namespace kestrune::terminal {

int cursesBaseColour(int colour) {
  // Text colour order: black blue green cyan red magenta brown grey.
  static constexpr int kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  // The mask drops the bright bit and keeps the index inside the table for any int: 12 becomes 4,
  // which is red.
  return kCurses[colour & 7];
}

CellColours terminalColours(int foreground, int background, bool sixteenColours) {
  CellColours c{};
  const bool bright = (foreground & 8) != 0;
  // Bright red, 12, gives 1 + 8 = 9 with sixteen colours, and 1 with bold set otherwise. A
  // background loses its bright bit in both cases.
  c.foreground = cursesBaseColour(foreground) + (sixteenColours && bright ? 8 : 0);
  c.background = cursesBaseColour(background);
  c.bold = bright && !sixteenColours;
  return c;
}

std::string tooSmallLine(int width, int height) {
  return "Kestrune needs at least " + std::to_string(kNeededColumns) + " columns and " +
         std::to_string(kNeededRows) + " rows; this terminal has " + std::to_string(width) + "x" +
         std::to_string(height) + ".";
}

std::string notATerminalLine() {
  return "Kestrune is a full-screen program: run it with its input and output on a terminal.";
}

bool isUtf8Codeset(const char* codeset) {
  if (codeset == nullptr) return false;
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

char32_t displayCharacter(char32_t ch, bool utf8) {
  // Control codes go first, before the UTF-8 case, so that none reaches the terminal as itself and
  // moves the cursor or starts an escape sequence.
  if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) return U'?';
  if (ch < 0x7F) return ch;
  if (utf8) return ch;
  // Only codes from 0xA0 up get here, and only without UTF-8.
  switch (ch) {
    // Double and single lines, corners, tees and crossings.
    case U'\u2550': case U'\u2500': case U'\u2501':
      return U'-';
    case U'\u2551': case U'\u2502': case U'\u2503':
      return U'|';
    case U'\u2554': case U'\u2557': case U'\u255A': case U'\u255D':
    case U'\u250C': case U'\u2510': case U'\u2514': case U'\u2518':
    case U'\u2552': case U'\u2553': case U'\u2555': case U'\u2556':
    case U'\u2558': case U'\u2559': case U'\u255B': case U'\u255C':
    case U'\u251C': case U'\u2524': case U'\u252C': case U'\u2534': case U'\u253C':
    case U'\u255E': case U'\u255F': case U'\u2560': case U'\u2561': case U'\u2562': case U'\u2563':
    case U'\u2564': case U'\u2565': case U'\u2566': case U'\u2567': case U'\u2568': case U'\u2569':
    case U'\u256A': case U'\u256B': case U'\u256C':
      return U'+';
    // Shades and blocks.
    case U'\u2588': case U'\u2591': case U'\u2592': case U'\u2593':
    case U'\u2580': case U'\u2584': case U'\u258C': case U'\u2590':
      return U'#';
    default:
      return U'?';
  }
}

std::optional<Key> characterKey(long code) {
  // The range is checked before the cast to int; a negative code, such as curses' ERR, gives no
  // key.
  if (code < 0 || code > 255) return std::nullopt;
  if (code == 127 || code == 8) return Key::character(kKeyBackspace);
  if (code == 10 || code == 13) return Key::character(kKeyEnter);
  return Key::character(static_cast<int>(code));
}

namespace {

// PC scan codes of the function keys F1-F12 without and with Shift, Ctrl and Alt.
constexpr int kFunctionScan[4][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},       // F1-F12
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},       // Shift
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},   // Ctrl
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140},  // Alt
};

}  // namespace

std::optional<Key> functionKey(int k) {
  switch (k) {
    case KEY_UP: case KEY_SR: return Key::scan(kScanUp);
    case KEY_DOWN: case KEY_SF: return Key::scan(kScanDown);
    case KEY_LEFT: case KEY_SLEFT: return Key::scan(kScanLeft);
    case KEY_RIGHT: case KEY_SRIGHT: return Key::scan(kScanRight);
    case KEY_HOME: case KEY_SHOME: case KEY_A1: return Key::scan(71);
    case KEY_END: case KEY_SEND: case KEY_C1: case KEY_LL: return Key::scan(79);
    case KEY_PPAGE: case KEY_SPREVIOUS: case KEY_A3: return Key::scan(73);
    case KEY_NPAGE: case KEY_SNEXT: case KEY_C3: return Key::scan(81);
    case KEY_IC: case KEY_SIC: return Key::scan(82);
    case KEY_DC: case KEY_SDC: return Key::scan(83);
    case KEY_B2: return Key::scan(76);
    case KEY_BTAB: return Key::scan(15);
    case KEY_ENTER: return Key::character(kKeyEnter);
    case KEY_BACKSPACE: return Key::character(kKeyBackspace);
    // These must leave here: both codes lie above KEY_MIN, so the catch-all at the end would turn
    // them into key 0.
    case KEY_RESIZE:
#ifdef KEY_MOUSE
    case KEY_MOUSE:
#endif
      return std::nullopt;
    default:
      break;
  }
  if (k >= KEY_F(1) && k <= KEY_F(60)) {
    // Terminals number F13-F24 as Shift+F1-F12, F25-F36 Ctrl, F37-F48 Ctrl+Shift, F49-F60 Alt.
    const int n = k - KEY_F(1);
    // Indexed by the block of twelve; Ctrl+Shift shares the Ctrl row. F17 has n = 16: block 1,
    // column 4, so scan code 88, Shift+F5.
    static constexpr int kModifier[5] = {0, 1, 2, 2, 3};
    return Key::scan(kFunctionScan[kModifier[n / 12]][n % 12]);
  }
  // Codes that curses assigns at run time also end up here as key 0, not as an empty answer, so an
  // empty answer cannot be the cue to try namedKey.
  if (k >= KEY_MIN) return Key::scan(0);
  return std::nullopt;
}

std::optional<Key> namedKey(const char* name) {
  // Names of the form k<KEY><modifier>: modifier 2 Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Ctrl+Shift,
  // 7 Ctrl+Alt, 8 Ctrl+Shift+Alt.
  struct Named {
    const char* key;
    int plain, ctrl, alt;
  };
  static constexpr Named kNamed[] = {
      {"kUP", kScanUp, 141, 152},  {"kDN", kScanDown, 145, 160}, {"kLFT", kScanLeft, 115, 155},
      {"kRIT", kScanRight, 116, 157}, {"kHOM", 71, 119, 151},   {"kEND", 79, 117, 159},
      {"kPRV", 73, 132, 153},      {"kNXT", 81, 118, 161},      {"kIC", 82, 146, 162},
      {"kDC", 83, 147, 163},
  };
  if (name == nullptr) return std::nullopt;
  for (const Named& n : kNamed) {
    const std::size_t len = std::strlen(n.key);
    if (std::strncmp(name, n.key, len) != 0) continue;
    const char* rest = name + len;
    // Exactly one modifier digit must follow. A bare "kUP" fails the first test at its terminating
    // zero, so rest[1] is never read past the end.
    if (rest[0] < '2' || rest[0] > '8' || rest[1] != '\0') continue;
    switch (rest[0]) {
      case '2': return Key::scan(n.plain);
      case '5': case '6': return Key::scan(n.ctrl);
      // Here are 3, 4, 7 and 8: Alt wins over Shift and Ctrl, so "kUP7" gives 152.
      default: return Key::scan(n.alt);
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::terminal
