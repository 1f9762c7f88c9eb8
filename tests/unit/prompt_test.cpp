#include <gtest/gtest.h>

#include "support/Fakes.h"
#include "ui/Prompt.h"

using namespace kestrune;
using fakes::Harness;

namespace {

Key backspace() { return Key::character(kKeyBackspace); }

}  // namespace

TEST(Prompt, NumberAnswers) {
  struct Case { const char* typed; double value; };
  const Case cases[] = {
      {"12\r", 12},         {"  12abc\r", 12}, {"abc\r", 0},   {"\r", 0},
      {"-4.5\r", -4.5},     {".5\r", 0.5},     {"1e3x\r", 1000},
  };
  for (const Case& c : cases) {
    Harness h;
    h.console.type(c.typed);
    EXPECT_DOUBLE_EQ(promptNumber(h.app, "Minimum score"), c.value) << c.typed;
  }
}

TEST(Prompt, TextAnswers) {
  struct Case { const char* typed; const char* value; };
  const Case cases[] = {
      {"*.red,x\r", "*.red"},  {"  pmars -b \r", "pmars -b "}, {"\r", ""},
      {"\"a,b\",c\r", "a,b"},  {"pmars -b,x\r", "pmars -b"},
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
  h.console.press(backspace());         // nothing left to take back
  h.console.type("x\x1b" "7");          // Esc is not typed either
  h.console.press(Key::character(127)); // the terminal's DEL also takes back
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
  struct Case { Key key; bool yes; };
  const Case cases[] = {
      {Key::character('y'), true},  {Key::character('Y'), true},        {Key::character('n'), false},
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
