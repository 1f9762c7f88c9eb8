/*
 * Checks how the program's PC text-mode values turn into what a curses terminal takes, how curses
 * key codes turn back into keys, and what is said when the terminal is too small. The tests share
 * no state and start no curses screen; the larger ones walk a table and put the failing input in
 * the message. NCURSES_NOMACROS must come before curses.h, which would otherwise define macros for
 * common words such as clear and move.
 */
#include "platform/terminal/TerminalMapping.h"

#include <gtest/gtest.h>

#include "platform/terminal/Screen.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace kestrune::terminal {
namespace {

// The PC order has blue at 1 and red at 4, curses the reverse, so a number passed straight through
// would swap them. The bright half folds onto the same eight: kBrown and kYellow both give
// COLOR_YELLOW.
TEST(TerminalColours, TextColoursMapOntoCursesOrder) {
  struct Case {
    int colour;
    int curses;
  };
  const Case cases[] = {
      {kBlack, COLOR_BLACK},      {kBlue, COLOR_BLUE},
      {kGreen, COLOR_GREEN},      {kCyan, COLOR_CYAN},
      {kRed, COLOR_RED},          {kMagenta, COLOR_MAGENTA},
      {kBrown, COLOR_YELLOW},     {kLightGrey, COLOR_WHITE},
      {kDarkGrey, COLOR_BLACK},   {kLightBlue, COLOR_BLUE},
      {kLightGreen, COLOR_GREEN}, {kLightCyan, COLOR_CYAN},
      {kLightRed, COLOR_RED},     {kLightMagenta, COLOR_MAGENTA},
      {kYellow, COLOR_YELLOW},    {kWhite, COLOR_WHITE},
  };
  for (const Case& c : cases) EXPECT_EQ(cursesBaseColour(c.colour), c.curses) << "colour " << c.colour;
}

TEST(TerminalColours, BrightColoursUseTheUpperEightOrBold) {
  // With 16 colours the bright ones are curses colours 8-15 and nothing is bold.
  EXPECT_EQ(terminalColours(kLightBlue, kBlack, true), (CellColours{COLOR_BLUE + 8, COLOR_BLACK, false}));
  EXPECT_EQ(terminalColours(kYellow, kRed, true), (CellColours{COLOR_YELLOW + 8, COLOR_RED, false}));
  // Dark grey is the bright form of black, so it becomes 0 + 8 = 8. Brown, below, is not bright
  // and stays at plain COLOR_YELLOW.
  EXPECT_EQ(terminalColours(kDarkGrey, kBlue, true), (CellColours{COLOR_BLACK + 8, COLOR_BLUE, false}));
  EXPECT_EQ(terminalColours(kBrown, kCyan, true), (CellColours{COLOR_YELLOW, COLOR_CYAN, false}));
  // With 8 colours they are the base colour in bold.
  EXPECT_EQ(terminalColours(kLightBlue, kBlack, false), (CellColours{COLOR_BLUE, COLOR_BLACK, true}));
  EXPECT_EQ(terminalColours(kWhite, kMagenta, false), (CellColours{COLOR_WHITE, COLOR_MAGENTA, true}));
  EXPECT_EQ(terminalColours(kLightGrey, kBlack, false), (CellColours{COLOR_WHITE, COLOR_BLACK, false}));
}

TEST(TerminalCharacters, UnicodeUnderUtf8) {
  for (char32_t ch : {kBoxTopLeft, kBoxHorizontal, kBoxTopRight, kBoxVertical, kBoxBottomLeft, kBoxBottomRight,
                      U'\u00E9', U'A', U' ', U'~'})
    EXPECT_EQ(displayCharacter(ch, true), ch);
}

TEST(TerminalCharacters, AsciiFallbackElsewhere) {
  struct Case {
    char32_t ch;
    char32_t shown;
  };
  // The fallback is ASCII, not the terminal's own 8-bit set: U+00E9 exists in Latin-1 and still
  // becomes a question mark, while lines and blocks keep a rough shape.
  const Case cases[] = {
      {kBoxTopLeft, U'+'},    {kBoxTopRight, U'+'}, {kBoxBottomLeft, U'+'}, {kBoxBottomRight, U'+'},
      {kBoxHorizontal, U'-'}, {kBoxVertical, U'|'}, {U'\u2500', U'-'},      {U'\u2502', U'|'},
      {U'\u253C', U'+'},      {U'\u2588', U'#'},    {U'\u00E9', U'?'},      {U'\u20AC', U'?'},
      {U'A', U'A'},           {U'~', U'~'},         {U' ', U' '},
  };
  for (const Case& c : cases)
    EXPECT_EQ(displayCharacter(c.ch, false), c.shown) << "U+" << std::hex << static_cast<unsigned>(c.ch);
}

// Escape and U+009B can start terminal commands, so printing them could move the cursor or change
// modes. They are replaced even under UTF-8.
TEST(TerminalCharacters, ControlCharactersNeverReachTheTerminal) {
  for (char32_t ch : {U'\0', U'\a', U'\x1B', U'\x7F', U'\x9B'}) {
    EXPECT_EQ(displayCharacter(ch, true), U'?');
    EXPECT_EQ(displayCharacter(ch, false), U'?');
  }
}

TEST(TerminalCharacters, Utf8Codesets) {
  EXPECT_TRUE(isUtf8Codeset("UTF-8"));
  EXPECT_TRUE(isUtf8Codeset("utf8"));
  EXPECT_FALSE(isUtf8Codeset("ANSI_X3.4-1968"));
  EXPECT_FALSE(isUtf8Codeset("ISO-8859-1"));
  EXPECT_FALSE(isUtf8Codeset(nullptr));
}

TEST(TerminalKeys, TypedCharacters) {
  struct Case {
    long code;
    std::optional<Key> key;
  };
  // Terminals differ in what Enter and Backspace send, so 10 joins 13 and 127 joins 8, while 3 and
  // 9 stay themselves. Values above 255 are not cut to a byte; the last code point, 0x10FFFF, is
  // still a key and 0x110000 is not.
  const Case cases[] = {
      {'a', Key::character('a')},
      {'Q', Key::character('Q')},
      {27, Key::character(kKeyEsc)},
      {13, Key::character(kKeyEnter)},
      {10, Key::character(kKeyEnter)},
      {127, Key::character(kKeyBackspace)},
      {8, Key::character(kKeyBackspace)},
      {3, Key::character(3)},
      {9, Key::character(9)},
      {0xE9, Key::character(0xE9)},
      {255, Key::character(255)},
      {256, Key::character(256)},
      {0x20AC, Key::character(0x20AC)},
      {0x10FFFF, Key::character(0x10FFFF)},
      {0x110000, std::nullopt},
      {-1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(characterKey(c.code), c.key) << "code " << c.code;
}

TEST(TerminalKeys, FunctionKeysGiveScanCodes) {
  struct Case {
    int curses;
    Key key;
  };
  // Function keys come in blocks of twelve. The first block runs from 59, so F(10) is 59 + 9 = 68,
  // but its last two keys sit apart at 133 and 134. The blocks starting at F(13), F(25) and F(49)
  // begin at 84, 94 and 104. Keys without a code of their own give scan code 0.
  const Case cases[] = {
      {KEY_UP, Key::scan(kScanUp)},
      {KEY_DOWN, Key::scan(kScanDown)},
      {KEY_LEFT, Key::scan(kScanLeft)},
      {KEY_RIGHT, Key::scan(kScanRight)},
      {KEY_SR, Key::scan(kScanUp)},
      {KEY_SRIGHT, Key::scan(kScanRight)},
      {KEY_HOME, Key::scan(71)},
      {KEY_END, Key::scan(79)},
      {KEY_PPAGE, Key::scan(73)},
      {KEY_NPAGE, Key::scan(81)},
      {KEY_IC, Key::scan(82)},
      {KEY_DC, Key::scan(83)},
      {KEY_B2, Key::scan(76)},
      {KEY_BTAB, Key::scan(15)},
      {KEY_F(1), Key::scan(59)},
      {KEY_F(10), Key::scan(68)},
      {KEY_F(11), Key::scan(133)},
      {KEY_F(12), Key::scan(134)},
      {KEY_F(13), Key::scan(84)},
      {KEY_F(24), Key::scan(136)},
      {KEY_F(25), Key::scan(94)},
      {KEY_F(49), Key::scan(104)},
      {KEY_F(60), Key::scan(140)},
      {KEY_ENTER, Key::character(kKeyEnter)},
      {KEY_BACKSPACE, Key::character(kKeyBackspace)},
      {KEY_PRINT, Key::scan(0)},
      {KEY_F(61), Key::scan(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(functionKey(c.curses), c.key) << "curses key " << c.curses;
  // A resize arrives through the key input but is no key press, so it gives nothing rather than
  // scan code 0.
  EXPECT_EQ(functionKey(KEY_RESIZE), std::nullopt);
}

TEST(TerminalKeys, ModifiedCursorKeysByName) {
  struct Case {
    const char* name;
    std::optional<Key> key;
  };
  // The final digit is the modifier: 2 is Shift, 3 Alt, 5 Control, 6 Control with Shift, 7 Control
  // with Alt. Shift changes nothing, so kLFT6 equals kLFT5, and Alt wins over Control, so kRIT7
  // equals kRIT3. A missing digit, a 9 or a second digit gives no key.
  const Case cases[] = {
      {"kUP5", Key::scan(141)},     {"kDN5", Key::scan(145)},  {"kLFT5", Key::scan(115)}, {"kRIT5", Key::scan(116)},
      {"kHOM5", Key::scan(119)},    {"kEND5", Key::scan(117)}, {"kPRV5", Key::scan(132)}, {"kNXT5", Key::scan(118)},
      {"kLFT3", Key::scan(155)},    {"kRIT3", Key::scan(157)}, {"kUP3", Key::scan(152)},  {"kDC3", Key::scan(163)},
      {"kUP2", Key::scan(kScanUp)}, {"kLFT6", Key::scan(115)}, {"kRIT7", Key::scan(157)}, {"kUP", std::nullopt},
      {"kUP9", std::nullopt},       {"kUP55", std::nullopt},   {"kxIN", std::nullopt},    {nullptr, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(namedKey(c.name), c.key) << (c.name ? c.name : "(null)");
}

TEST(TerminalSize, LineNamesTheSizeNeededAndTheSizeFound) {
  EXPECT_EQ(tooSmallLine(70, 20), "kestrune: needs a terminal of at least 80x25; this one is 70x20.");
  // The line above is 64 characters long; two four-digit sizes add four more, so it still fits 80
  // columns.
  EXPECT_LE(tooSmallLine(9999, 9999).size(), 80u);
}

TEST(TerminalSize, TheNoticeOfATerminalTooSmallFitsOnOneLineOfIt) {
  struct Case {
    int width, height;
    const char* line;
  };
  // The longest wording that fits is chosen. The full sentence is 52 characters for 52x20, so
  // width 51 drops to the middle form; that takes 21 for 21x5, so width 20 drops to the 11
  // characters of the shortest. Below 11 that one is cut, down to nothing at width 0.
  const Case cases[] = {
      {79, 25, "Kestrune needs an 80x25 terminal; this one is 79x25."},
      {52, 20, "Kestrune needs an 80x25 terminal; this one is 52x20."},
      {51, 20, "Needs 80x25; has 51x20"},
      {21, 5, "Needs 80x25; has 21x5"},
      {20, 5, "Needs 80x25"},
      {11, 3, "Needs 80x25"},
      {6, 2, "Needs "},
      {1, 1, "N"},
      {0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(smallTerminalNotice(c.width, c.height), c.line) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace kestrune::terminal
