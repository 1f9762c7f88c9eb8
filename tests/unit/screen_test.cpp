#include <gtest/gtest.h>

#include "platform/terminal/Screen.h"

using namespace kestrune;

TEST(ScreenModel, PrintsAtTheCursorInTheCurrentColours) {
  ScreenModel s;
  s.locate(3, 50);
  s.colour(kRed, kBlack);
  s.print("KESTRUNE 2.7");
  EXPECT_EQ(s.rowTextTrimmed(3), std::string(49, ' ') + "KESTRUNE 2.7");
  EXPECT_EQ(s.cell(3, 50).fg, kRed);
  EXPECT_EQ(s.cursorRow(), 3);
  EXPECT_EQ(s.cursorColumn(), 62);
}

TEST(ScreenModel, LongTextWrapsAndLinesScrollRowsOneTo24) {
  ScreenModel s;
  s.locate(25, 1);
  s.print("bottom");
  s.locate(1, 1);
  for (int i = 1; i <= 24; ++i) s.printLine("line " + std::to_string(i));
  // 24 line feeds from row 1: the last scrolled rows 1..24 up by one.
  EXPECT_EQ(s.rowTextTrimmed(1), "line 2");
  EXPECT_EQ(s.rowTextTrimmed(23), "line 24");
  EXPECT_EQ(s.rowTextTrimmed(24), "");
  EXPECT_EQ(s.rowTextTrimmed(25), "bottom");
  EXPECT_EQ(s.cursorRow(), 24);

  s.locate(10, 75);
  s.print("0123456789");
  EXPECT_EQ(s.rowText(10).substr(74), "012345");
  EXPECT_EQ(s.rowTextTrimmed(11).substr(0, 5), "6789 ");
}

TEST(ScreenModel, FillingRow24ToTheEdgeDoesNotScroll) {
  ScreenModel s;
  s.locate(1, 1);
  s.print("top");
  s.locate(24, 1);
  s.print(std::string(80, 'x'));
  EXPECT_EQ(s.rowTextTrimmed(1), "top");
  EXPECT_EQ(s.rowText(24), std::string(80, 'x'));
}

TEST(ScreenModel, UnicodeAndBadBytes) {
  ScreenModel s;
  s.print("\xE2\x95\x94\xE2\x95\x90\x01\xFF");
  EXPECT_EQ(s.cell(1, 1).ch, kBoxTopLeft);
  EXPECT_EQ(s.cell(1, 2).ch, kBoxHorizontal);
  EXPECT_EQ(s.cell(1, 3).ch, U'?');
  EXPECT_EQ(s.cell(1, 4).ch, U'?');
}

TEST(ScreenModel, ClearUsesCurrentColoursAndHomesTheCursor) {
  ScreenModel s;
  s.print("abc");
  s.colour(kWhite, kBlue);
  s.clear();
  EXPECT_EQ(s.rowTextTrimmed(1), "");
  EXPECT_EQ(s.cell(5, 5).bg, kBlue);
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.cursorColumn(), 1);
}

// While a terminal shows a child's output, what is printed is passed on as it flows; the first
// clear or positioning makes the model the screen again.
TEST(ScreenModel, PassingOnCollectsTheTextAsItFlows) {
  ScreenModel s;
  s.clear();
  s.startPassingOn();
  s.newLine();
  s.print("       ---- press any key ----");
  EXPECT_EQ(s.takePassedOn(), "\r\n       ---- press any key ----");
  EXPECT_EQ(s.takePassedOn(), "");
  s.print(std::string(85, 'x'));  // the terminal wraps the line itself: no line break is added
  EXPECT_EQ(s.takePassedOn(), std::string(85, 'x'));
  s.print("\t\xE2\x95\x94");
  EXPECT_EQ(s.takePassedOn(), " \xE2\x95\x94");
  EXPECT_TRUE(s.passingOn());
  s.locate(4, 1);
  EXPECT_FALSE(s.passingOn());
  s.print("drawn");
  EXPECT_EQ(s.takePassedOn(), "");
  EXPECT_EQ(s.rowTextTrimmed(4), "drawn");

  s.startPassingOn();
  s.clear();
  EXPECT_FALSE(s.passingOn());
}
