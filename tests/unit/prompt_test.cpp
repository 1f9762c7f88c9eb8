#include <gtest/gtest.h>

#include "support/Fakes.h"
#include "ui/Prompt.h"

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using fakes::Harness;

namespace {

Key backspace() { return Key::character(kKeyBackspace); }

}  // namespace

TEST(Prompt, NumberAnswers) {
  struct Case {
    const char* typed;
    double value;
  };
  const Case cases[] = {
      {"12\r", 12}, {"  12abc\r", 12}, {"abc\r", 0}, {"\r", 0}, {"-4.5\r", -4.5}, {".5\r", 0.5}, {"1e3x\r", 1000},
  };
  for (const Case& c : cases) {
    Harness h;
    h.console.type(c.typed);
    const std::optional<double> v = promptNumber(h.app, "Minimum score");
    ASSERT_TRUE(v.has_value()) << c.typed;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.typed;
  }
}

TEST(Prompt, TextAnswers) {
  struct Case {
    const char* typed;
    const char* value;
  };
  const Case cases[] = {
      {"*.red,x\r", "*.red"}, {"  pmars -b \r", "pmars -b "}, {"\r", ""},
      {"\"a,b\",c\r", "a,b"}, {"pmars -b,x\r", "pmars -b"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.console.type(c.typed);
    EXPECT_EQ(promptText(h.app, "Test filemask"), c.value) << c.typed;
  }
}

TEST(Prompt, EchoesAfterThePromptAndBackspaceTakesBack) {
  Harness h;
  h.screen().locate(24, 1);
  h.console.type("ab");
  h.console.press(backspace());
  h.console.press(Key::scan(kScanUp));  // cursor keys are not typed
  h.console.press(backspace());
  h.console.press(backspace());  // nothing left to take back
  h.console.type("x7");
  h.console.press(Key::scan(16));        // Alt keys are not typed either
  h.console.press(Key::character(127));  // the terminal's DEL also takes back
  h.console.type("9");
  // Stop before Enter to look at the echo.
  EXPECT_THROW(readPromptLine(h.app, "Minimum score"), fakes::KeysExhausted);
  EXPECT_EQ(h.screen().rowTextTrimmed(24), "Minimum score? x9");
  EXPECT_EQ(h.screen().cursorColumn(), 18);
  EXPECT_TRUE(h.screen().cursorVisible());

  Harness done;
  done.console.type("1");
  done.console.press(backspace());
  done.console.type("25\r");
  EXPECT_EQ(readPromptLine(done.app, "Minimum score"), "25");
}

TEST(Prompt, LongLinesScrollInsideTheRowAndNeverScrollTheScreen) {
  Harness h;
  h.screen().locate(1, 1);
  h.screen().print("top row");
  h.screen().locate(24, 1);
  std::string typed;
  for (int i = 0; i < 450; ++i) typed += static_cast<char>('a' + i % 26);
  h.console.type(typed);
  EXPECT_THROW(readPromptLine(h.app, "Test filemask"), fakes::KeysExhausted);
  EXPECT_EQ(h.screen().rowTextTrimmed(1), "top row");
  std::string row = h.screen().rowText(24);
  EXPECT_EQ(row.substr(0, 15), "Test filemask? ");
  // The tail of what was kept (400 characters) fills columns 16..78 and the cursor waits in
  // column 79; column 80 is never written.
  std::string kept = typed.substr(0, kPromptLineCapacity);
  EXPECT_EQ(row.substr(15, 63), kept.substr(kept.size() - 63));
  EXPECT_EQ(row.substr(78), "  ");
  EXPECT_EQ(h.screen().cursorRow(), 24);
  EXPECT_EQ(h.screen().cursorColumn(), 79);

  // Backspace brings the earlier characters back into view.
  Harness b;
  b.screen().locate(24, 1);
  b.console.type(std::string(70, 'x') + "yz");
  for (int i = 0; i < 10; ++i) b.console.press(backspace());
  b.console.type("\r");
  EXPECT_EQ(readPromptLine(b.app, "Test filemask"), std::string(62, 'x'));
  EXPECT_EQ(b.screen().rowTextTrimmed(1), "");  // scrolled by the final line feed only
}

TEST(Prompt, APromptNearTheRightEdgeTypesOnTheNextRow) {
  Harness h;
  h.screen().locate(10, 50);
  h.console.type("ab\r");
  EXPECT_EQ(readPromptLine(h.app, "Local varience (0-1)"), "ab");
  EXPECT_EQ(h.screen().rowTextTrimmed(10), std::string(49, ' ') + "Local varience (0-1)?");
  EXPECT_EQ(h.screen().rowTextTrimmed(11), "ab");
  EXPECT_EQ(h.screen().cursorRow(), 12);

  // A prompt that fills its row wraps like any printed text; typing follows it.
  Harness w;
  w.screen().locate(10, 60);
  w.console.type("ab\r");
  EXPECT_EQ(readPromptLine(w.app, "Local varience (0-1)"), "ab");
  EXPECT_EQ(w.screen().rowTextTrimmed(10), std::string(59, ' ') + "Local varience (0-1)?");
  EXPECT_EQ(w.screen().rowTextTrimmed(11), " ab");
}

TEST(Prompt, YesNoKeys) {
  struct Case {
    Key key;
    bool yes;
  };
  const Case cases[] = {
      {Key::character('y'), true},        {Key::character('Y'), true},      {Key::character('n'), false},
      {Key::character(kKeyEnter), false}, {Key::character(kKeyEsc), false}, {Key::scan(21), false},
  };
  for (const Case& c : cases) {
    Harness h;
    h.console.press(c.key);
    EXPECT_EQ(askYesNo(h.app, "Restore default variables? "), c.yes) << c.key.code;
    EXPECT_EQ(h.screen().rowTextTrimmed(1), "Restore default variables?");
    EXPECT_EQ(h.screen().cursorColumn(), 28);
  }
}

TEST(Prompt, EscAbandonsTheAnswer) {
  for (const char* typed : {"\x1b", "12\x1b", "pmars -b\x1b"}) {
    SCOPED_TRACE(typed);
    Harness h;
    h.screen().locate(24, 1);
    h.console.type(typed);
    h.console.type("9\r");  // never read: Esc ended the prompt
    EXPECT_EQ(promptNumber(h.app, "Minimum score"), std::nullopt);
    EXPECT_EQ(h.console.keys.size(), 2u);
    EXPECT_FALSE(h.screen().cursorVisible());  // as it was before the prompt
  }
  Harness t;
  t.console.type("*.red\x1b");
  EXPECT_EQ(promptText(t.app, "Test filemask"), std::nullopt);
  // Alt+letter is one extended key: not an Esc, so it abandons nothing.
  Harness alt;
  alt.console.type("5");
  alt.console.press(Key::scan(16));
  alt.console.type("\r");
  EXPECT_EQ(promptNumber(alt.app, "Minimum score"), std::optional<double>(5));
}

// Keys as the terminal gives them, written in a small script: letters are typed, <L> <R> <H> <E>
// are Left, Right, Home and End, <D> Delete, <B> Backspace.
std::vector<Key> script(const std::string& text) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 2 < text.size() && text[i + 2] == '>') {
      switch (text[i + 1]) {
        case 'L': keys.push_back(Key::scan(kScanLeft)); break;
        case 'R': keys.push_back(Key::scan(kScanRight)); break;
        case 'H': keys.push_back(Key::scan(kScanHome)); break;
        case 'E': keys.push_back(Key::scan(kScanEnd)); break;
        case 'D': keys.push_back(Key::scan(kScanDelete)); break;
        case 'B': keys.push_back(backspace()); break;
        default: ADD_FAILURE() << text;
      }
      i += 2;
      continue;
    }
    keys.push_back(Key::character(static_cast<unsigned char>(text[i])));
  }
  return keys;
}

TEST(Prompt, CursorKeysMoveWithinTheLineAndDeleteTakesTheCharacterUnderIt) {
  struct Case {
    const char* keys;
    const char* line;
    std::size_t cursor;
  };  // cursor: characters before it
  const Case cases[] = {
      {"abc<L><L>X", "aXbc", 2},      {"95<H>1<E>0", "1950", 4},
      {"abc<H><D>", "bc", 0},         {"abc<D>", "abc", 3},     // Delete at the end: nothing
      {"abc<L><D>", "ab", 2},         {"abc<H><B>", "abc", 0},  // Backspace at the start: nothing
      {"abc<L><B>", "ac", 1},         {"ab<R><R>c", "abc", 3},  // Right stops at the end
      {"ab<L><L><L>c", "cab", 1},     {"pmars -b<H><R><R><R><R><R><D><D><D>", "pmars", 5},
      {"ab<H><E><L>\tx", "a\txb", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness h;
    h.screen().locate(24, 1);
    for (const Key& k : script(c.keys)) h.console.press(k);
    // Stop before Enter to look at the line and its cursor ...
    EXPECT_THROW(readPromptLine(h.app, "Min"), fakes::KeysExhausted);
    std::string shown = c.line;
    for (char& ch : shown)
      if (ch == '\t') ch = ' ';
    EXPECT_EQ(h.screen().rowTextTrimmed(24), "Min? " + shown);
    EXPECT_EQ(h.screen().cursorColumn(), 6 + static_cast<int>(c.cursor));  // "Min? " is 5 wide
    EXPECT_EQ(h.console.beeps, 0);
    // ... and with Enter at that cursor the line is answered whole.
    Harness e;
    for (const Key& k : script(c.keys)) e.console.press(k);
    e.console.type("\r");
    EXPECT_EQ(readPromptLine(e.app, "Min"), std::optional<std::string>(c.line));
  }
}

TEST(Prompt, TheViewFollowsTheCursorAlongALongLine) {
  Harness h;
  h.screen().locate(24, 1);
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += static_cast<char>('a' + i % 26);
  h.console.type(typed);
  h.console.press(Key::scan(kScanHome));
  EXPECT_THROW(readPromptLine(h.app, "Test filemask"), fakes::KeysExhausted);
  // Field: columns 16 to 79. At the start the first 64 characters show, the cursor on the first.
  EXPECT_EQ(h.screen().rowText(24).substr(15, 65), typed.substr(0, 64) + " ");
  EXPECT_EQ(h.screen().cursorColumn(), 16);

  Harness e;
  e.screen().locate(24, 1);
  e.console.type(typed);
  e.console.press(Key::scan(kScanHome));
  for (int i = 0; i < 70; ++i) e.console.press(Key::scan(kScanRight));
  e.console.press(Key::scan(kScanDelete));
  e.console.press(Key::scan(kScanEnd));
  for (int i = 0; i < 5; ++i) e.console.press(Key::scan(kScanLeft));
  e.console.type("#");
  EXPECT_THROW(readPromptLine(e.app, "Test filemask"), fakes::KeysExhausted);
  std::string line = typed;
  line.erase(70, 1);
  line.insert(line.size() - 5, "#");
  // The cursor after '#' stays in view, at the right edge of what the view moved to.
  const std::string row = e.screen().rowText(24);
  const int column = e.screen().cursorColumn();
  ASSERT_GE(column, 16);
  ASSERT_LE(column, 79);
  const std::size_t firstShown = line.size() - 5 - static_cast<std::size_t>(column - 16);
  EXPECT_EQ(row.substr(15, 64), line.substr(firstShown, 64));
  EXPECT_EQ(row.substr(79), " ");
}

TEST(Prompt, TheLineStopsTakingCharactersAtItsCapacityAndSaysSo) {
  Harness h;
  h.screen().locate(24, 1);
  h.console.type(std::string(kPromptLineCapacity, 'x'));
  h.console.type("yz");  // refused, with a beep each
  h.console.press(Key::scan(kScanHome));
  h.console.type("w");  // also refused in the middle of a full line
  h.console.press(Key::scan(kScanDelete));
  h.console.type("v");  // room again after a Delete
  h.console.type("\r");
  EXPECT_EQ(readPromptLine(h.app, "Instructions"), "v" + std::string(kPromptLineCapacity - 1, 'x'));
  EXPECT_EQ(h.console.beeps, 3);
}

TEST(Prompt, CharactersOutsidePrintableAsciiAreRefusedWhole) {
  struct Case {
    std::vector<Key> keys;
    const char* line;
    int beeps;
  };
  const Case cases[] = {
      {{Key::character('a'), Key::character(0xE9), Key::character('b')}, "ab", 1},  // é
      {{Key::character(0x20AC), Key::character('1')}, "1", 1},                      // €
      {{Key::character(0x1F600)}, "", 1},
      {{Key::character(3), Key::character(1), Key::character('q')}, "q", 2},  // Ctrl-C, Ctrl-A
      {{Key::character(0xFF), Key::character(0x80)}, "", 2},
  };
  for (const Case& c : cases) {
    Harness h;
    for (const Key& k : c.keys) h.console.press(k);
    h.console.type("\r");
    EXPECT_EQ(readPromptLine(h.app, "Test filemask"), std::optional<std::string>(c.line));
    EXPECT_EQ(h.console.beeps, c.beeps) << c.line;
  }
}
