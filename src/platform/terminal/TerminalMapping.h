#pragma once
// How the screen model and the keyboard meet a real terminal: colour numbers, characters a terminal
// can show, and key codes. Pure functions, so the terminal backend stays thin and these can be tested
// without a terminal.
#include <functional>
#include <optional>
#include <string>

#include "platform/terminal/Keys.h"

namespace kestrune::terminal {

// The smallest terminal the program runs in.
inline constexpr int kNeededColumns = 80;
inline constexpr int kNeededRows = 25;

// The curses colour number (0-7: black red green yellow blue magenta cyan white) of the base colour of
// a text colour 0-15 (blue 1 -> 4, red 4 -> 1, brown 6 -> yellow 3; 8-15 like 0-7).
int cursesBaseColour(int colour);

// How a cell's colours are shown.
struct CellColours {
  int foreground;  // curses colour number: 0-15 with 16 colours, else 0-7
  int background;  // curses colour number 0-7
  bool bold;       // the bright colours 8-15 on a terminal with 8 colours
  bool operator==(const CellColours&) const = default;
};
CellColours terminalColours(int foreground, int background, bool sixteenColours);

// The line printed when the terminal is too small to run in, e.g.
// "kestrune: needs a terminal of at least 80x25; this one is 70x20." (short enough to stay on one line
// of a small terminal).
std::string tooSmallLine(int width, int height);
// The one line shown, centred, while a terminal is smaller than the screen: the longest of
// "Kestrune needs an 80x25 terminal; this one is 70x20.", "Needs 80x25; has 70x20" and "Needs 80x25"
// that fits in `width` columns (the last one cut to fit).
std::string smallTerminalNotice(int width, int height);
// The line printed when standard input or output is not a terminal.
std::string notATerminalLine();

// Whether a codeset name (nl_langinfo(CODESET)) is UTF-8.
bool isUtf8Codeset(const char* codeset);

// The character shown for a screen cell's character. Under UTF-8 printable characters are shown as
// they are; otherwise box-drawing characters become '+', '-' and '|', other block and line
// characters a near ASCII look-alike, and every other character outside printable ASCII '?'.
// Control characters show as '?' either way.
char32_t displayCharacter(char32_t ch, bool utf8);

// How long the bytes of one key may lie apart: an Esc followed by another byte within this time
// begins that key; an Esc alone for this long is the Esc key.
inline constexpr int kEscapeDelayMs = 25;

// The key of a typed character (wide characters included): Backspace (8 or 127) -> 8, Enter (13 or
// 10) -> 13, other characters with their code (so a screen can refuse what it cannot take);
// negative codes and codes beyond Unicode have no key.
std::optional<Key> characterKey(long code);

// The key of a curses function-key code (KEY_UP, KEY_F(1) ...): the PC scan code as an extended key;
// KEY_ENTER and KEY_BACKSPACE as characters. Function keys without a PC counterpart become extended
// key 0, which nothing acts on. No key for KEY_RESIZE and KEY_MOUSE (the backend handles those).
std::optional<Key> functionKey(int cursesKey);

// The key of a terminal's extended key name, as curses keyname() gives it for codes it defines at run
// time: "kUP5" (Ctrl+Up) -> 141, "kLFT3" (Alt+Left) -> 155, "kRIT2" (Shift+Right) -> 77 ...
std::optional<Key> namedKey(const char* name);

// The extended key of a key pressed with Alt: Alt+letters, digits and the PC's other Alt keys give
// their scan codes (Alt+Q 16, Alt+D 32, Alt+1 120, Alt+Up 152, Alt+F1 104 ...); every other key with
// Alt is extended key 0, which nothing acts on.
Key altKey(const Key& key);

// One piece of input as curses hands it over: a typed character, or a key curses decoded from the
// sequences the terminal description names (already turned into a Key).
struct Input {
  bool decoded = false;
  long character = 0;  // when not decoded
  Key key{};           // when decoded

  static Input typed(long c) { return Input{false, c, Key{}}; }
  static Input decodedKey(Key k) { return Input{true, 0, k}; }
};

// Puts together the keys that reach the program in pieces. Curses decodes the sequences its
// terminal description names and hands everything else over byte by byte. Here:
//  - Esc and what followed it at once (within kEscapeDelayMs) are one key, that key with Alt
//    (altKey): Alt+Q is one extended key, never Esc and then Q;
//  - Esc [ or Esc O followed at once by more begins a control sequence the description does not
//    name (a cursor or function key with modifiers, a keypad key, a terminal report): it is read to
//    its end and is one key, the cursor, function or keypad key it stands for, else extended key 0;
//    a sequence cut short is dropped whole as extended key 0;
//  - an Esc with nothing after it is the Esc key.
// So no escape sequence ever reaches a screen as Esc and letters.
class KeyDecoder {
 public:
  // The input that came within kEscapeDelayMs after the last one read, or nothing.
  using More = std::function<std::optional<Input>()>;

  // The key that begins with `first`, reading what follows it with `more`; nothing for a
  // character that is no key.
  std::optional<Key> decode(Input first, const More& more);
  // Input read while decoding that begins the next key (such as an Esc that broke off a sequence).
  std::optional<Input> takePending();
  bool hasPending() const { return pending_.has_value(); }

 private:
  std::optional<Key> afterEscape(const More& more, bool escAgain);
  Key sequence(long introducer, Input first, const More& more);

  std::optional<Input> pending_;
};

}  // namespace kestrune::terminal
