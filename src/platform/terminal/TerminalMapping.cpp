/*
 * Translates between the screen model and a curses terminal: colours and characters on the way
 * out, keys on the way in. A piece of input enters KeyDecoder::decode; an ordinary character goes
 * to characterKey, while an Esc goes to afterEscape, which passes Esc [ and Esc O to sequence and
 * turns other followers into Alt keys through altKey. The pad and function-key tables are shared
 * by the curses-code, key-name and raw-sequence routes, so one key gives one scan code by every
 * route. The only state is pending_, input read ahead that begins the next key: take it with
 * takePending before reading anything new, or a later decode may overwrite it.
 */
#include "platform/terminal/TerminalMapping.h"

#include <curses.h>

#include <strings.h>
#include <cstring>
#include <iterator>

namespace kestrune::terminal {

// The two orders differ in where red and blue stand, hence a table instead of arithmetic. Masking
// with 7 drops the brightness bit and keeps the index inside the table for every int, negative
// ones included.
int cursesBaseColour(int colour) {
  // Text colour order: black blue green cyan red magenta brown grey.
  static constexpr int kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kCurses[colour & 7];
}

CellColours terminalColours(int foreground, int background, bool sixteenColours) {
  CellColours c{};
  const bool bright = (foreground & 8) != 0;
  // Brightness is shown in one of two ways, never both. Bright blue 9 becomes 4 + 8 = 12 with
  // sixteen colours, but 4 with bold set with eight. A bright background loses its brightness
  // either way: 12 gives red 1.
  c.foreground = cursesBaseColour(foreground) + (sixteenColours && bright ? 8 : 0);
  c.background = cursesBaseColour(background);
  c.bold = bright && !sixteenColours;
  return c;
}

std::string tooSmallLine(int width, int height) {
  return "kestrune: needs a terminal of at least " + std::to_string(kNeededColumns) + "x" +
         std::to_string(kNeededRows) + "; this one is " + std::to_string(width) + "x" + std::to_string(height) + ".";
}

std::string smallTerminalNotice(int width, int height) {
  const std::string needed = std::to_string(kNeededColumns) + "x" + std::to_string(kNeededRows);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string forms[] = {"Kestrune needs an " + needed + " terminal; this one is " + size + ".",
                               "Needs " + needed + "; has " + size, "Needs " + needed};
  // The forms stand longest first, so the first that fits is the longest that fits. For a 40x20
  // terminal the first has 52 characters and is passed over, and "Needs 80x25; has 40x20" with 22
  // is returned.
  for (const std::string& f : forms)
    if (static_cast<int>(f.size()) <= width) return f;
  // Width 10 gives "Needs 80x2". Zero and negative widths give an empty text; a negative one cast
  // to size_t would become huge and return the whole form.
  return forms[2].substr(0, width > 0 ? static_cast<std::size_t>(width) : 0);
}

std::string notATerminalLine() {
  return "kestrune: this is a full-screen program: run it with its input and output on a terminal.";
}

bool isUtf8Codeset(const char* codeset) {
  // A null name counts as not UTF-8, which makes displayCharacter fall back to ASCII; strcasecmp
  // must not be given a null pointer.
  if (codeset == nullptr) return false;
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

char32_t displayCharacter(char32_t ch, bool utf8) {
  // Controls are replaced before the UTF-8 test because a terminal may act on them instead of
  // showing them. DEL is caught here too, so the next line can let through everything below 0x7F.
  if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) return U'?';
  if (ch < 0x7F) return ch;
  if (utf8) return ch;
  switch (ch) {
    // Double and single lines, corners, tees and crossings.
    case U'\u2550':
    case U'\u2500':
    case U'\u2501': return U'-';
    case U'\u2551':
    case U'\u2502':
    case U'\u2503': return U'|';
    case U'\u2554':
    case U'\u2557':
    case U'\u255A':
    case U'\u255D':
    case U'\u250C':
    case U'\u2510':
    case U'\u2514':
    case U'\u2518':
    case U'\u2552':
    case U'\u2553':
    case U'\u2555':
    case U'\u2556':
    case U'\u2558':
    case U'\u2559':
    case U'\u255B':
    case U'\u255C':
    case U'\u251C':
    case U'\u2524':
    case U'\u252C':
    case U'\u2534':
    case U'\u253C':
    case U'\u255E':
    case U'\u255F':
    case U'\u2560':
    case U'\u2561':
    case U'\u2562':
    case U'\u2563':
    case U'\u2564':
    case U'\u2565':
    case U'\u2566':
    case U'\u2567':
    case U'\u2568':
    case U'\u2569':
    case U'\u256A':
    case U'\u256B':
    case U'\u256C': return U'+';
    // Shades and blocks.
    case U'\u2588':
    case U'\u2591':
    case U'\u2592':
    case U'\u2593':
    case U'\u2580':
    case U'\u2584':
    case U'\u258C':
    case U'\u2590': return U'#';
    default: return U'?';
  }
}

std::optional<Key> characterKey(long code) {
  // The range test comes before the cast to int, which every code that passes it fits. Control
  // characters other than the four below, such as Tab 9, keep their own codes.
  if (code < 0 || code > 0x10FFFF) return std::nullopt;
  if (code == 127 || code == 8) return Key::character(kKeyBackspace);
  if (code == 10 || code == 13) return Key::character(kKeyEnter);
  return Key::character(static_cast<int>(code));
}

namespace {

// PC scan codes of the function keys F1-F12 without and with Shift, Ctrl and Alt.
constexpr int kFunctionScan[4][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},            // F1-F12
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},            // Shift
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},        // Ctrl
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140},  // Alt
};

}  // namespace

// Shifted cursor-pad keys give the same scan code as the plain ones, since the PC has no separate
// codes for them. The keypad's corners count as Home, End, Page Up and Page Down, and its centre
// as scan code 76.
std::optional<Key> functionKey(int k) {
  switch (k) {
    case KEY_UP:
    case KEY_SR: return Key::scan(kScanUp);
    case KEY_DOWN:
    case KEY_SF: return Key::scan(kScanDown);
    case KEY_LEFT:
    case KEY_SLEFT: return Key::scan(kScanLeft);
    case KEY_RIGHT:
    case KEY_SRIGHT: return Key::scan(kScanRight);
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1: return Key::scan(71);
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:
    case KEY_LL: return Key::scan(79);
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3: return Key::scan(73);
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3: return Key::scan(81);
    case KEY_IC:
    case KEY_SIC: return Key::scan(82);
    case KEY_DC:
    case KEY_SDC: return Key::scan(83);
    case KEY_B2: return Key::scan(76);
    case KEY_BTAB: return Key::scan(15);
    case KEY_ENTER: return Key::character(kKeyEnter);
    case KEY_BACKSPACE: return Key::character(kKeyBackspace);
    case KEY_RESIZE:
#ifdef KEY_MOUSE
    case KEY_MOUSE:
#endif
      return std::nullopt;
    default: break;
  }
  if (k >= KEY_F(1) && k <= KEY_F(60)) {
    // Terminals number F13-F24 as Shift+F1-F12, F25-F36 Ctrl, F37-F48 Ctrl+Shift, F49-F60 Alt.
    const int n = k - KEY_F(1);
    // Maps each group of twelve to a row of kFunctionScan; Ctrl+Shift shares the Ctrl row.
    // KEY_F(29) has n = 28: group 2 is the Ctrl row and column 4 is F5, giving 98.
    static constexpr int kModifier[5] = {0, 1, 2, 2, 3};
    return Key::scan(kFunctionScan[kModifier[n / 12]][n % 12]);
  }
  // The remaining curses keys are used up as extended key 0 instead of being taken for characters.
  // Codes below KEY_MIN are not function keys and give nothing.
  if (k >= KEY_MIN) return Key::scan(0);
  return std::nullopt;
}

namespace {

// The cursor-pad keys: the scan code alone, with Ctrl and with Alt.
struct PadKey {
  int plain, ctrl, alt;
};
// The order of the entries is a contract: the kPad constants below and kNames in namedKey both
// index this table by position, so a change here needs the same change in both.
constexpr PadKey kPadKeys[] = {
    {kScanUp, 141, 152}, {kScanDown, 145, 160}, {kScanLeft, 115, 155}, {kScanRight, 116, 157}, {71, 119, 151},
    {79, 117, 159},      {73, 132, 153},        {81, 118, 161},        {82, 146, 162},         {83, 147, 163},
};
constexpr int kPadUp = 0, kPadDown = 1, kPadRight = 3, kPadLeft = 2, kPadHome = 4, kPadEnd = 5, kPadPageUp = 6,
              kPadPageDown = 7, kPadInsert = 8, kPadDelete = 9;

struct Modifiers {
  bool shift = false, ctrl = false, alt = false;
};

// A terminal's modifier number: 1 none, then 1 + (1 Shift, 2 Alt, 4 Ctrl) added up.
Modifiers modifiersOf(long number) {
  Modifiers m;
  // An omitted parameter reads as 0 and counts as no modifier, like 1 and numbers out of range.
  // Number 6 gives bits 5, which is Shift and Ctrl; the bit worth 8, set in 9 to 16, is ignored.
  if (number < 2 || number > 16) return m;
  const long bits = number - 1;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 2) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

// Alt wins over Ctrl, as on the PC where Ctrl+Alt gives the Alt code.
Key padKey(int index, Modifiers m) {
  // Shift alone has no column and falls through to the plain code. The index must be one of the
  // kPad positions, as nothing checks it here.
  const PadKey& k = kPadKeys[index];
  return Key::scan(m.alt ? k.alt : m.ctrl ? k.ctrl : k.plain);
}

// F1-F12 by number (0-11).
Key functionNumberKey(int n, Modifiers m) {
  // The strongest modifier picks the row, Alt before Ctrl before Shift, so Ctrl+Shift+F1 gives 94
  // as in functionKey. Callers must keep n within 0-11.
  return Key::scan(kFunctionScan[m.alt ? 3 : m.ctrl ? 2 : m.shift ? 1 : 0][n]);
}

// The scan codes of Alt with the characters of the PC keyboard's main block.
int altCharacterScan(int c) {
  // Capitals are folded first, so Alt+Shift+Q gives the same code as Alt+Q.
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  // Each string lists neighbouring keys whose scan codes run on from the matching kFirst value:
  // 'd' is at index 2 of the second row, so it gives 30 + 2 = 32. Inserting a character would
  // shift all codes after it.
  static constexpr const char* kRows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr int kFirst[] = {16, 30, 43};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; kRows[r][i] != '\0'; ++i)
      if (kRows[r][i] == c) return kFirst[r] + i;
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case kKeyEnter: return 28;
    case kKeyBackspace: return 14;
    case '\t': return 165;
    case kKeyEsc: return 1;
    default: return 0;
  }
}

}  // namespace

std::optional<Key> namedKey(const char* name) {
  // Names of the form k<KEY><modifier>, the modifier numbered as in modifiersOf.
  static constexpr const char* kNames[] = {"kUP", "kDN", "kLFT", "kRIT", "kHOM", "kEND", "kPRV", "kNXT", "kIC", "kDC"};
  if (name == nullptr) return std::nullopt;
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    const std::size_t len = std::strlen(kNames[i]);
    if (std::strncmp(name, kNames[i], len) != 0) continue;
    const char* rest = name + len;
    // Exactly one digit from 2 to 8 must follow the name. Testing rest[0] first means rest[1] is
    // read only when the string has not ended. "kDC5" matches index 9 with Ctrl and gives 147.
    if (rest[0] < '2' || rest[0] > '8' || rest[1] != '\0') continue;
    return padKey(i, modifiersOf(rest[0] - '0'));
  }
  return std::nullopt;
}

Key altKey(const Key& key) {
  // Characters from 128 up have no Alt code and become extended key 0, as do those
  // altCharacterScan does not list.
  if (!key.extended) return Key::scan(key.code < 128 ? altCharacterScan(key.code) : 0);
  // All three columns are searched, so a key that already carries Ctrl or Alt still ends as its
  // Alt code: Ctrl+Up 141 becomes 152 and 152 stays 152. The function rows below work the same
  // way.
  for (const PadKey& k : kPadKeys)
    if (key.code == k.plain || key.code == k.ctrl || key.code == k.alt) return Key::scan(k.alt);
  for (const auto& row : kFunctionScan)
    for (int n = 0; n < 12; ++n)
      if (key.code == row[n]) return Key::scan(kFunctionScan[3][n]);
  return Key::scan(0);
}

// ---------------------------------------------------------------------------------------------

std::optional<Input> KeyDecoder::takePending() {
  // Copied out before the reset, so each held-back input is handed over once and hasPending is
  // false afterwards.
  std::optional<Input> in = pending_;
  pending_.reset();
  return in;
}

std::optional<Key> KeyDecoder::decode(Input first, const More& more) {
  // Only an Esc needs to look ahead. Decoded keys and other characters return without calling
  // `more`, so they cost no waiting time.
  if (first.decoded) return first.key;
  if (first.character != kKeyEsc) return characterKey(first.character);
  return afterEscape(more, false);
}

// escAgain says that a second Esc has already been read. The function calls itself at most once,
// and only to set that flag.
std::optional<Key> KeyDecoder::afterEscape(const More& more, bool escAgain) {
  const std::optional<Input> next = more();
  // Silence after the Esc settles it: one Esc is the Esc key, two are Alt+Esc with scan code 1.
  if (!next) return escAgain ? Key::scan(altCharacterScan(kKeyEsc)) : Key::character(kKeyEsc);
  if (next->decoded) return altKey(next->key);
  const long c = next->character;
  if (c == '[' || c == 'O') {
    const std::optional<Input> after = more();
    // Both characters are also ordinary Alt keys, and only what follows tells them apart from a
    // sequence. With nothing behind them, Alt+[ gives 26 and Alt+O gives 24.
    if (!after) return Key::scan(altCharacterScan(static_cast<int>(c)));
    const Key k = sequence(c, *after, more);
    return escAgain ? altKey(k) : k;
  }
  if (c == kKeyEsc) {
    // Esc Esc: Alt+Esc, or Alt with the sequence that follows (some terminals send Alt+Up so).
    if (!escAgain) return afterEscape(more, true);
    // A third Esc is held back because it may begin a sequence of its own; the first two are
    // reported as Alt+Esc.
    pending_ = next;
    return Key::scan(altCharacterScan(kKeyEsc));
  }
  if (escAgain) {
    // Two Escs before an ordinary character are a key by themselves. Esc Esc q gives Alt+Esc now,
    // and q waits in pending_ as the next key.
    pending_ = next;
    return Key::scan(altCharacterScan(kKeyEsc));
  }
  const std::optional<Key> k = characterKey(c);
  return k ? altKey(*k) : Key::scan(0);
}

// Reads on from the first input after the introducer up to a final byte, then parses the
// parameters and looks up the key. Every failure gives extended key 0, so the bytes never turn
// into typed text.
Key KeyDecoder::sequence(long introducer, Input in, const More& more) {
  // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
  constexpr std::size_t kLongest = 32;
  std::string body;
  long final = 0;
  for (;;) {
    if (in.decoded || in.character == kKeyEsc || in.character < 0x20 || in.character > 0x7E) {
      // Something that is no part of a sequence broke it off: it begins the next key.
      pending_ = in;
      return Key::scan(0);
    }
    if (in.character >= 0x40) {
      final = in.character;
      break;
    }
    // Bytes beyond the limit are still read but not stored, so an overlong sequence is used up to
    // its final byte without the text growing.
    if (body.size() < kLongest) body += static_cast<char>(in.character);
    const std::optional<Input> next = more();
    if (!next) return Key::scan(0);  // cut short: dropped whole
    in = *next;
  }
  // Plain numbers separated by ';' only; private forms (a leading '<', '?' ...) and intermediate
  // bytes name no key.
  long numbers[2] = {0, 0};
  int count = 0;
  bool plain = true;
  // "1;5" gives numbers 1 and 5 with count 2. A missing number counts as 0, so ";5" gives 0 and 5,
  // while "1;" and "?1" clear `plain`. The loop's own ++i steps over the ';'.
  for (std::size_t i = 0; i < body.size() && plain; ++i) {
    long v = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      // Digits stop counting once v reaches 1000, so it stays at or below 9999 and cannot overflow
      // however long the number is.
      if (v < 1000) v = v * 10 + (body[i] - '0');
      ++i;
    }
    if (count < 2) numbers[count] = v;
    ++count;
    // Each number ends at a ';' that another number follows, or at the end.
    if (i < body.size() && (body[i] != ';' || i + 1 == body.size())) plain = false;
  }
  if (!plain) return Key::scan(0);
  // CSI 1;5A and SS3 5A carry the modifiers in the last number; CSI 3;5~ in the second.
  const Modifiers m = modifiersOf(count >= 2 ? numbers[1] : introducer == 'O' ? numbers[0] : 1);
  // Tried for both introducers, because terminals send cursor keys as Esc [ A or as Esc O A
  // depending on their mode.
  switch (final) {
    case 'A': return padKey(kPadUp, m);
    case 'B': return padKey(kPadDown, m);
    case 'C': return padKey(kPadRight, m);
    case 'D': return padKey(kPadLeft, m);
    case 'H': return padKey(kPadHome, m);
    case 'F': return padKey(kPadEnd, m);
    case 'E': return Key::scan(76);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return functionNumberKey(static_cast<int>(final - 'P'), m);
    case 'Z': return Key::scan(15);
    default: break;
  }
  if (introducer == '[' && final == '~' && count >= 1) {
    switch (numbers[0]) {
      case 1:
      case 7: return padKey(kPadHome, m);
      case 2: return padKey(kPadInsert, m);
      case 3: return padKey(kPadDelete, m);
      case 4:
      case 8: return padKey(kPadEnd, m);
      case 5: return padKey(kPadPageUp, m);
      case 6: return padKey(kPadPageDown, m);
      case 11:
      case 12:
      case 13:
      case 14:
      case 15: return functionNumberKey(static_cast<int>(numbers[0] - 11), m);
      // The numbering skips 16 and 22, so the amount subtracted grows by one after each gap: 15
      // gives index 4 (F5), 17 gives 5 (F6) and 23 gives 10 (F11).
      case 17:
      case 18:
      case 19:
      case 20:
      case 21: return functionNumberKey(static_cast<int>(numbers[0] - 12), m);
      case 23:
      case 24: return functionNumberKey(static_cast<int>(numbers[0] - 13), m);
      default: return Key::scan(0);
    }
  }
  // These letters mean keypad keys only after Esc O; after Esc [ they fall through to extended key
  // 0. 't' gives '4', and modifiers are ignored.
  if (introducer == 'O') {
    // The numeric keypad in its application mode types what its keys show.
    if (final >= 'p' && final <= 'y') return Key::character(static_cast<int>('0' + (final - 'p')));
    switch (final) {
      case 'M': return Key::character(kKeyEnter);
      case 'j': return Key::character('*');
      case 'k': return Key::character('+');
      case 'l': return Key::character(',');
      case 'm': return Key::character('-');
      case 'n': return Key::character('.');
      case 'o': return Key::character('/');
      case 'X': return Key::character('=');
      default: break;
    }
  }
  return Key::scan(0);
}

}  // namespace kestrune::terminal
