/*
 * Tests the grid drawing, the colour choice for cells, the key pause and the about page against
 * fake screen and console objects. Warrior files written to a relative warcode directory supply
 * two-letter codes, which drawGridScreen puts in app.gridCache and on the screen. While
 * run.gridCacheValid is set, later draws use the cache instead of the files. Tests that touch
 * files construct TempDir before the Harness, and keys are queued before any call that waits for
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/App.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"
#include "ui/GridScreen.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;

namespace {

// The name goes on the second line, and the first two characters after ";name " become the cell's
// code. The file name picks the cell: Ab.red is column 1, row 2.
void writeWarrior(const std::string& file, const std::string& nameLine) {
  if (!isDirectory("warcode")) makeDirectory("warcode");
  writeLinesAtomic("warcode/" + file, {";Kestrune Warrior", nameLine, ";assert 1", "jmp 0", "end"});
}

// Takes a string because a box character is several bytes in UTF-8, which the std::string(n, char)
// constructor cannot repeat.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(GridScreen, FrameForTheSmallestAndLargestGrid) {
  TempDir dir;
  for (int g : {4, 21}) {
    // A fresh Harness for each size keeps the screen and cache of the 4 grid out of the 21 run.
    Harness h;
    h.app.settings.gridSize = static_cast<float>(g);
    drawGridScreen(h.app);
    const ScreenModel& s = h.screen();
    EXPECT_EQ(s.rowTextTrimmed(1), "") << g;
    EXPECT_EQ(s.rowTextTrimmed(2), "  ╔" + repeat("═", 2 * g) + "╗") << g;
    for (int row = 3; row <= g + 2; ++row)
      EXPECT_EQ(s.rowTextTrimmed(row), "  ║" + std::string(2 * g, ' ') + "║") << g << " row " << row;
    EXPECT_EQ(s.rowTextTrimmed(g + 3), "  ╚" + repeat("═", 2 * g) + "╝") << g;
    for (int row = g + 4; row <= 25; ++row) EXPECT_EQ(s.rowTextTrimmed(row), "") << g << " row " << row;
    // The frame spans columns 3 to 2g + 4.
    EXPECT_EQ(s.cell(2, 3).ch, kBoxTopLeft);
    // Each cell is two columns wide, so size 4 ends at row 7, column 12, and size 21 at row 24,
    // column 46.
    EXPECT_EQ(s.cell(g + 3, 2 * g + 4).ch, kBoxBottomRight);
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_EQ(s.foreground(), kLightGrey);
    EXPECT_EQ(s.background(), kBlack);
  }
}

TEST(GridScreen, EmptyDirectoryGivesTheBareFrameAndAValidCache) {
  TempDir dir;
  makeDirectory("warcode");
  Harness h;
  // A stale entry planted before the first draw must be overwritten with two spaces, even though
  // no file exists for that cell.
  h.app.gridCache.at(3, 3) = "Zz";
  drawGridScreen(h.app);
  EXPECT_TRUE(h.app.run.gridCacheValid);
  for (int x = 1; x <= 21; ++x)
    for (int y = 1; y <= 21; ++y) ASSERT_EQ(h.app.gridCache.at(x, y), "  ") << x << "," << y;
  EXPECT_EQ(h.screen().rowTextTrimmed(5), "  ║" + std::string(42, ' ') + "║");
}

TEST(GridScreen, CellsShowTheirLineageCodeInTheirColours) {
  TempDir dir;
  writeWarrior("Ab.red", ";name AbAb");
  writeWarrior("UU.RED", ";name QrAb");  // any letter case finds the cell's file
  Harness h;
  drawGridScreen(h.app);
  const ScreenModel& s = h.screen();
  // Cell (1, 2) at row 4, columns 4 and 5, blue on green.
  EXPECT_EQ(s.cell(4, 4).ch, U'A');
  EXPECT_EQ(s.cell(4, 5).ch, U'b');
  EXPECT_EQ(s.cell(4, 4).fg, kBlue);
  EXPECT_EQ(s.cell(4, 5).bg, kGreen);
  // Cell (21, 21) at row 23, columns 44 and 45.
  EXPECT_EQ(s.rowTextTrimmed(23), "  ║" + std::string(40, ' ') + "Qr║");
  // 81 % 16 = 1 and 114 % 8 = 2, so this cell is also blue on green.
  auto [fg, bg] = cellColours("Qr");
  EXPECT_EQ(s.cell(23, 44).fg, fg);
  EXPECT_EQ(s.cell(23, 45).bg, bg);
  EXPECT_EQ(h.app.gridCache.at(1, 2), "Ab");
  EXPECT_EQ(h.app.gridCache.at(21, 21), "Qr");
  // The colour left in effect is the last cell's.
  EXPECT_EQ(s.foreground(), fg);
  EXPECT_EQ(s.background(), bg);
}

// The four bad entries fill columns 1 to 4 of grid row 1. Ea in column 5 is well formed and shows
// that a bad entry does not end the scan.
TEST(GridScreen, UnreadableOrShortCellsShowEmpty) {
  TempDir dir;
  writeWarrior("Aa.red", ";name A");  // one letter only
  writeWarrior("Ba.red", ";name ");
  writeLinesAtomic("warcode/Ca.red", {";Kestrune Warrior"});  // no second item
  makeDirectory("warcode/Da.red");                            // not a file
  writeWarrior("Ea.red", ";name EaEa");
  Harness h;
  drawGridScreen(h.app);
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(h.app.gridCache.at(x, 1), "  ") << x;
  EXPECT_EQ(h.app.gridCache.at(5, 1), "Ea");
  EXPECT_EQ(h.screen().rowTextTrimmed(3), "  ║" + std::string(8, ' ') + "Ea" + std::string(32, ' ') + "║");
}

TEST(GridScreen, AValidCacheIsDrawnWithoutTheFiles) {
  TempDir dir;
  writeWarrior("Ab.red", ";name AbAb");
  Harness h;
  drawGridScreen(h.app);
  // Removing one file and adding another shows that a valid cache hides both kinds of change.
  removeFile("warcode/Ab.red");
  writeWarrior("Cc.red", ";name CcCc");
  drawGridScreen(h.app);
  EXPECT_EQ(h.screen().cell(4, 4).ch, U'A');  // the old code stays
  EXPECT_EQ(h.screen().cell(5, 8).ch, U' ');  // the new file is not seen
  // Clearing the flag is what forces the directory to be read again.
  h.app.run.gridCacheValid = false;
  drawGridScreen(h.app);
  EXPECT_EQ(h.screen().cell(4, 4).ch, U' ');
  EXPECT_EQ(h.screen().cell(5, 8).ch, U'C');
  EXPECT_EQ(h.app.gridCache.at(1, 2), "  ");
}

TEST(GridScreen, FractionalGridSizeIsFloored) {
  TempDir dir;
  writeWarrior("Ea.red", ";name EaEa");  // column 5: outside a grid of 4
  Harness h;
  h.app.settings.gridSize = 4.9f;
  drawGridScreen(h.app);
  // Bottom row 7 is 4 + 3; rounding 4.9 up to 5 would move it to row 8.
  EXPECT_EQ(h.screen().rowTextTrimmed(7), "  ╚" + repeat("═", 8) + "╝");
  EXPECT_EQ(h.app.gridCache.at(5, 1), "  ");
}

// The foreground is the first character modulo 16 and the background the second modulo 8. If they
// match, the foreground becomes (first + 1) % 8 + 8, which lies in 8 to 15 and so cannot equal a
// background of 0 to 7.
TEST(GridScreen, CellColours) {
  struct Case {
    const char* code;
    int fg;
    int bg;
  };
  const Case cases[] = {
      {"Ab", 1, 2},   // 65 % 16 on 98 % 8
      {"Aa", 10, 1},  // 1 on 1 becomes (66 % 8) + 8 on 1
      {"Pa", 0, 1},   // 80 % 16 = 0
      {"Hh", 8, 0},   // 72 % 16 = 8 on 104 % 8 = 0
      {"Ph", 9, 0},   // 0 on 0 becomes (81 % 8) + 8
      {"Qi", 10, 1},  // 1 on 1 becomes (82 % 8) + 8
  };
  for (const auto& c : cases) {
    auto [fg, bg] = cellColours(c.code);
    EXPECT_EQ(fg, c.fg) << c.code;
    EXPECT_EQ(bg, c.bg) << c.code;
  }
}

TEST(Pause, PrintsItsLineAndTakesOneKey) {
  Harness h;
  // Starting in mid-row shows that the message moves to the next row and begins at its left edge.
  h.screen().locate(5, 10);
  h.console.press(Key::scan(59));  // a function key, waiting already
  h.console.press(Key::character('x'));
  waitForKey(h.app);
  EXPECT_EQ(h.screen().rowTextTrimmed(6), "       ---- press any key ----");
  EXPECT_EQ(h.screen().cursorRow(), 6);
  // The function key counts as one whole key press, so 'x' stays queued.
  EXPECT_EQ(h.console.keys.size(), 1u);  // only the one key was consumed
}

TEST(About, RowsAndPause) {
  Harness h;
  h.console.press(Key::character(' '));
  showAbout(h.app);
  const ScreenModel& s = h.screen();
  EXPECT_EQ(s.rowTextTrimmed(1), "");
  EXPECT_EQ(s.rowTextTrimmed(2), " Kestrune - a program that evolves core-warriors");
  EXPECT_NE(s.rowTextTrimmed(3), "");
  EXPECT_EQ(s.rowTextTrimmed(4), " Version 2.7 - last change November 5, 1999");
  EXPECT_EQ(s.rowTextTrimmed(5), "");
  EXPECT_EQ(s.rowTextTrimmed(6), " Requires PMARS.EXE and PMARSV.EXE 'on the path' or in the");
  EXPECT_EQ(s.rowTextTrimmed(7), " current directory, see www.koth.org/pmars for software and");
  EXPECT_EQ(s.rowTextTrimmed(8), " corewar information. Calls EDIT to edit the warrior used for");
  EXPECT_EQ(s.rowTextTrimmed(11), " Evolved warriers are created in the 'warcode' directory.");
  EXPECT_EQ(s.rowTextTrimmed(12), " Variables in 'kestrune.def', delete to restore defaults.");
  EXPECT_EQ(s.rowTextTrimmed(13), "");
  EXPECT_NE(s.rowTextTrimmed(14).find("MIT License"), std::string::npos);
  EXPECT_NE(s.rowTextTrimmed(15), "");
  EXPECT_EQ(s.rowTextTrimmed(16), "");
  EXPECT_EQ(s.rowTextTrimmed(17), "");
  EXPECT_EQ(s.rowTextTrimmed(18), "       ---- press any key ----");
  // The page ends in the same pause line as waitForKey, which uses up the queued space.
  EXPECT_TRUE(h.console.keys.empty());
}
