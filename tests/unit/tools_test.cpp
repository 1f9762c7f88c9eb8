/*
 * Runs the List and Delete tools against a fake console and compares the screen they leave behind.
 * Keys are queued before the tool starts; when they run out, the console throws KeysExhausted,
 * which stops the tool while it waits and leaves the screen as the last key made it. Each test
 * creates its TempDir before it writes to relative paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/Files.h"
#include "support/Fakes.h"
#include "ui/Tools.h"

using namespace kestrune;
using fakes::Harness;
using fakes::KeysExhausted;
using fakes::TempDir;

namespace {

std::string numbered(int n) { return "line " + std::to_string(n); }

void writeNumberedFile(const std::string& path, int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(numbered(i));
  auto parent = std::filesystem::path(path).parent_path();
  // A bare name such as w.red has no parent path, so there is no directory to create.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  writeLinesAtomic(path, lines);
}

// Runs the List tool over the keys; true when Esc ended it (false: the keys ran out first).
bool list(Harness& h, const std::string& path, std::vector<Key> keys) {
  // The whole script must be queued first, because listWarrior does not return between keys. Other
  // exceptions are not caught and fail the test.
  for (const Key& k : keys) h.console.press(k);
  try {
    listWarrior(h.app, path);
    return true;
  } catch (const KeysExhausted&) {
    return false;
  }
}

const Key kUp = Key::scan(kScanUp);
const Key kDown = Key::scan(kScanDown);
const Key kEsc = Key::character(kKeyEsc);

// The screen shows lines first..last on rows 1.. and `tail` on the row after them.
void expectWindow(const ScreenModel& s, int first, int last, const std::string& tail) {
  int row = 1;
  for (int n = first; n <= last; ++n, ++row) {
    std::string expected = numbered(n);
    // Padding to the full 80 columns makes the comparison also catch leftovers to the right of the
    // text.
    expected.resize(80, ' ');
    EXPECT_EQ(s.rowText(row), expected) << "row " << row;
  }
  EXPECT_EQ(s.rowText(row).substr(0, 10), tail) << "row " << row;
}

}  // namespace

TEST(ListTool, WindowAndMoreLine) {
  TempDir dir;
  struct Case {
    const char* what;
    int lines;
    std::vector<Key> keys;
    int first, last;
    const char* tail;
  };
  // The cases keep bare pointers into these two strings, so both must outlive the table. Each is
  // ten characters, the length that expectWindow compares.
  const std::string more = "-- more --", blank(10, ' ');
  const Case cases[] = {
      {"23 lines shown whole", 23, {}, 1, 23, blank.c_str()},
      {"23 lines: Up and Down do nothing", 23, {kDown, kUp, kDown}, 1, 23, blank.c_str()},
      {"24 lines", 24, {}, 1, 23, more.c_str()},
      {"24 lines, Down", 24, {kDown}, 2, 24, blank.c_str()},
      {"24 lines, Down twice", 24, {kDown, kDown}, 2, 24, blank.c_str()},
      {"24 lines, Down then Up", 24, {kDown, kUp}, 1, 23, more.c_str()},
      {"24 lines, Up at the top", 24, {kUp}, 1, 23, more.c_str()},
      {"H is not Up", 24, {kDown, Key::character('H'), Key::character('P')}, 2, 24, blank.c_str()},
      {"150 lines: the last view", 150, std::vector<Key>(100, kDown), 78, 100, blank.c_str()},
      {"150 lines: one short of the end", 150, std::vector<Key>(76, kDown), 77, 99, more.c_str()},
      {"3 lines", 3, {}, 1, 3, blank.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    writeNumberedFile("warcode/Ab.red", c.lines);
    // The name differs in case from the file on disk, so the tool has to find it without regard to
    // case.
    EXPECT_FALSE(list(h, "warcode/AB.RED", c.keys));
    expectWindow(h.screen(), c.first, c.last, c.tail);
    EXPECT_FALSE(h.screen().cursorVisible());
  }
}

TEST(ListTool, EscReturnsAndEveryOtherKeyIsIgnored) {
  TempDir dir;
  Harness h;
  writeNumberedFile("w.red", 30);
  // The one Down among the ignored keys moves the window to 2-24, which shows that the tool was
  // still reading keys after them.
  EXPECT_TRUE(list(h, "w.red", {Key::character('q'), Key::character(kKeyEnter), Key::scan(kScanLeft), kDown, kEsc}));
  expectWindow(h.screen(), 2, 24, "-- more --");
}

TEST(ListTool, LinesArePaddedOrCutTo79Columns) {
  TempDir dir;
  Harness h;
  std::string longLine(100, 'x');
  writeLinesAtomic("w.red", {longLine, "short", "\xE2\x95\x94" + std::string(90, 'y')});
  h.screen().print(std::string(80 * 5, '#'));  // leftovers the lines must overwrite
  EXPECT_FALSE(list(h, "w.red", {}));
  EXPECT_EQ(h.screen().rowText(1), std::string(79, 'x') + " ");
  EXPECT_EQ(h.screen().rowText(2), "short" + std::string(75, ' '));
  // A multi-byte character counts as one column.
  EXPECT_EQ(h.screen().cell(3, 1).ch, kBoxTopLeft);
  // The box character is three bytes but one column, so the row's text after it starts at byte 3;
  // 1 + 78 columns make the 79.
  EXPECT_EQ(h.screen().rowText(3).substr(3), std::string(78, 'y') + " ");
  EXPECT_EQ(h.screen().rowText(4).substr(0, 10), std::string(10, ' '));
}

TEST(ListTool, TabsReachTheNextMultipleOfEightColumnsBeforeTheCut) {
  TempDir dir;
  Harness h;
  // Nine tabs fill 9 * 8 = 72 columns, so abc ends at column 75.
  const std::string tabs75 = std::string(9, '\t') + "abc";  // text from column 73
  writeLinesAtomic("w.red", {
                                "mov\t0,\t1",                    // after 3 and after 10 characters
                                "\tdat",                         // at the start: a full stop of 8
                                "12345678\tx",                   // at a stop already: the next one
                                "\xE2\x95\x94\tx",               // a multi-byte character is one column
                                tabs75 + "defghij",              // the cut at 79 columns comes after the tabs
                                std::string(77, 'z') + "\t\tq",  // a tab that would pass column 79 ends at the cut
                            });
  EXPECT_FALSE(list(h, "w.red", {}));
  const ScreenModel& s = h.screen();
  EXPECT_EQ(s.rowTextTrimmed(1), "mov     0,      1");
  EXPECT_EQ(s.rowTextTrimmed(2), "        dat");
  EXPECT_EQ(s.rowTextTrimmed(3), "12345678        x");
  EXPECT_EQ(s.rowTextTrimmed(4), "\xE2\x95\x94       x");
  // Four more letters fit after abc before the cut: 72 + 7 = 79. Counting each tab as one
  // character would let all of them through.
  EXPECT_EQ(s.rowText(5), std::string(72, ' ') + "abcdefg ");
  EXPECT_EQ(s.rowText(6), std::string(77, 'z') + "   ");
  EXPECT_EQ(s.rowText(7).substr(0, 10), std::string(10, ' '));
}

TEST(ListTool, EmptyFileShowsTheBlankMoreLineOnRowOne) {
  TempDir dir;
  Harness h;
  writeFileAtomic("w.red", "");
  EXPECT_TRUE(list(h, "w.red", {kDown, kEsc}));
  // The dump holds 25 empty rows. The cursor rests at column 11 because ten blanks were written
  // where the more line would stand.
  EXPECT_EQ(h.screen().dump(), std::string(25, '\n'));
  EXPECT_EQ(h.screen().cursorRow(), 1);
  EXPECT_EQ(h.screen().cursorColumn(), 11);
}

TEST(DeleteTool, ConfirmKeys) {
  TempDir dir;
  struct Case {
    Key key;
    bool deletes;
  };
  const Case cases[] = {
      {Key::character('y'), true},        {Key::character('Y'), true},      {Key::character('n'), false},
      {Key::character(kKeyEnter), false}, {Key::character(kKeyEsc), false}, {Key::scan(21), false},
  };
  for (const Case& c : cases) {
    Harness h;
    // Written anew for each case, since a confirmed delete removes it.
    writeNumberedFile("warcode/Cb.red", 3);
    h.app.run.selectedColumn = 3;
    h.app.run.selectedRow = 2;
    h.app.run.gridCacheValid = true;
    h.console.press(c.key);
    deleteWarrior(h.app, "warcode/CB.RED");
    EXPECT_EQ(std::filesystem::exists("warcode/Cb.red"), !c.deletes) << c.key.code;
    // The flag was set to true above and must be cleared even when the answer is no and the file
    // stays.
    EXPECT_FALSE(h.app.run.gridCacheValid);
    // Screen columns count from 1 and string positions from 0, hence the - 1.
    EXPECT_EQ(h.screen().rowText(21).substr(static_cast<std::size_t>(h.app.run.menuColumn - 1), 15), "Confirm Delete ");
  }
}

TEST(DeleteTool, TheCursorWaitsOnTheCell) {
  TempDir dir;
  Harness h;
  writeNumberedFile("warcode/Cb.red", 3);
  h.app.run.selectedColumn = 3;
  h.app.run.selectedRow = 2;
  // With no key queued the tool stops at its question, so the cursor can be checked where it
  // waits; the file must still be there.
  EXPECT_THROW(deleteWarrior(h.app, "warcode/CB.RED"), KeysExhausted);
  EXPECT_EQ(h.screen().cursorRow(), 4);
  EXPECT_EQ(h.screen().cursorColumn(), 8);
  EXPECT_TRUE(h.screen().cursorVisible());
  EXPECT_TRUE(std::filesystem::exists("warcode/Cb.red"));
}
