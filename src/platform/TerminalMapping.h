#pragma once
// How the screen model and the keyboard meet a real terminal: colour numbers, characters a terminal
// can show, and key codes. Pure functions, so the terminal backend stays thin and these can be tested
// without a terminal.
#include <optional>
#include <string>

#include "platform/Keys.h"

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
// "Kestrune needs at least 80 columns and 25 rows; this terminal has 70x20." (short enough to stay on
// one line of a small terminal).
std::string tooSmallLine(int width, int height);
// The line printed when standard input or output is not a terminal.
std::string notATerminalLine();

// Whether a codeset name (nl_langinfo(CODESET)) is UTF-8.
bool isUtf8Codeset(const char* codeset);

// The character shown for a screen cell's character. Under UTF-8 printable characters are shown as
// they are; otherwise box-drawing characters become '+', '-' and '|', other block and line
// characters a near ASCII look-alike, and every other character outside printable ASCII '?'.
// Control characters show as '?' either way.
char32_t displayCharacter(char32_t ch, bool utf8);

// The key of a typed character (wide characters included): Backspace (8 or 127) -> 8, Enter (13 or
// 10) -> 13, other codes below 256 as they are; codes from 256 have no key.
std::optional<Key> characterKey(long code);

// The key of a curses function-key code (KEY_UP, KEY_F(1) ...): the PC scan code as an extended key;
// KEY_ENTER and KEY_BACKSPACE as characters. Function keys without a PC counterpart become extended
// key 0, which nothing acts on. No key for KEY_RESIZE and KEY_MOUSE (the backend handles those).
std::optional<Key> functionKey(int cursesKey);

// The key of a terminal's extended key name, as curses keyname() gives it for codes it defines at run
// time: "kUP5" (Ctrl+Up) -> 141, "kLFT3" (Alt+Left) -> 155, "kRIT2" (Shift+Right) -> 77 ...
std::optional<Key> namedKey(const char* name);

}  // namespace kestrune::terminal
