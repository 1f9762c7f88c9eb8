/*
 * Checks the warrior grid, the saved counters and the evolution screen beside them. A test builds
 * a Harness with scripted devices, calls one or more program functions, then compares screen
 * cells, run state and file bytes. Cell (x, y) is drawn at row y + 2, from column 2x + 2, and the
 * text beside the grid starts at menuColumn, which is 2 * side + 8. Tests that read or write files
 * declare a TempDir first, because their paths are relative.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/App.h"
#include "base/Text.h"
#include "evolution/Grid.h"
#include "evolution/WarriorStore.h"
#include "platform/files/Files.h"
#include "support/Evolve.h"
#include "support/Fakes.h"
#include "ui/EvolutionScreen.h"
#include "ui/GridScreen.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;

namespace {

// The size must be stored before setRunValues runs, which derives values such as menuColumn from
// it: side 4 gives column 16.
void useGrid(Harness& h, int side) {
  h.app.settings.gridSize = static_cast<float>(side);
  setRunValues(h.app.run, h.app.settings);
}

// The file name decides which cell a warrior occupies, while the first two letters of its ";name"
// line are what that cell shows.
void writeWarrior(const std::string& path, const std::string& name) {
  if (!isDirectory("warcode")) makeDirectory("warcode");
  writeLinesAtomic(path, {";Kestrune Warrior", ";name " + name, ";assert 1", "jmp    $ 0   , $ 0   ", "end"});
}

// The characters at row, column .. column + length - 1.
std::string textAt(const ScreenModel& s, int row, int column, int length) {
  // Columns count from 1. A request that runs past the right edge returns a shorter string instead
  // of reading outside the screen.
  std::string out;
  for (int c = column; c < column + length && c <= ScreenModel::kColumns; ++c) out += toUtf8(s.cell(row, c).ch);
  return out;
}

// True when the row holds only spaces from `column` on.
bool blankFrom(const ScreenModel& s, int row, int column) {
  for (int c = column; c <= ScreenModel::kColumns; ++c)
    if (s.cell(row, c).ch != U' ') return false;
  return true;
}

}  // namespace

TEST(PopulationGrid, RandomCellDrawsTheColumnFirst) {
  Harness h;
  useGrid(h, 4);
  h.random.strict = true;
  // Two draws make one cell, x and then y. With side 4 the results fit floor(4 * draw) + 1: 0.0
  // gives 1, 0.99 gives 4, and below, 0.76 gives 4 and 0.26 gives 2.
  h.random.values = {0.0, 0.99};
  EXPECT_EQ(randomCell(h.app.settings, h.random), (Cell{1, 4}));
  h.random.values = {0.76, 0.26};
  EXPECT_EQ(randomCell(h.app.settings, h.random), (Cell{4, 2}));
  EXPECT_EQ(h.random.draws, 4);
}

TEST(PopulationGrid, NeighboursInTheEightDirectionsWrapAround) {
  Harness h;
  useGrid(h, 4);
  // Aa: Da, Dd, Ad, Bd, Ba, Bb, Ab, Db.
  const std::vector<std::string> aa = {"Da", "Dd", "Ad", "Bd", "Ba", "Bb", "Ab", "Db"};
  // Dd, the bottom-right corner: Cd, Cc, Dc, Ac, Ad, Aa, Da, Ca.
  const std::vector<std::string> dd = {"Cd", "Cc", "Dc", "Ac", "Ad", "Aa", "Da", "Ca"};
  // Bc, inside the grid: Ac, Ab, Bb, Cb, Cc, Cd, Bd, Ad.
  const std::vector<std::string> bc = {"Ac", "Ab", "Bb", "Cb", "Cc", "Cd", "Bd", "Ad"};
  // Direction 0 is the left neighbour, and the numbers go on clockwise: up-left, up, up-right and
  // so on. A step off one edge returns at the opposite one: direction 1 from Aa leads to x 0 and y
  // 0, which become 4 and 4, Dd.
  for (int d = 0; d < kDirectionCount; ++d) {
    Cell n = neighbourCell(h.app.settings, Cell{1, 1}, d);
    EXPECT_EQ(cellCode(n.x, n.y), aa[d]) << "Aa d=" << d;
    n = neighbourCell(h.app.settings, Cell{4, 4}, d);
    EXPECT_EQ(cellCode(n.x, n.y), dd[d]) << "Dd d=" << d;
    n = neighbourCell(h.app.settings, Cell{2, 3}, d);
    EXPECT_EQ(cellCode(n.x, n.y), bc[d]) << "Bc d=" << d;
  }
}

TEST(PopulationGrid, ALostBattleDeletesTheFileAndBlanksTheCell) {
  TempDir dir;
  Harness h;
  useGrid(h, 4);
  writeWarrior("warcode/Bc.red", "AaBc");
  writeWarrior("warcode/Bb.red", "AaBb");
  h.pool.act = [](const Command&) {
    return std::string("AaBb by Anonymous scores 30\nAaBc by Anonymous scores 0\nResults: 10 0 0\n");
  };
  std::string before;
  // The hook catches Bc while it is still drawn; the test for an empty string keeps later
  // refreshes from replacing that first picture.
  h.console.onRefresh = [&] {
    if (before.empty()) before = textAt(h.screen(), 5, 6, 2);  // the first screen shown
  };
  EXPECT_EQ(fakes::evolveOnce(h, Cell{2, 2}, Cell{2, 3}), Next::MainScreen);  // Bb against Bc below it
  EXPECT_EQ(before, "Aa");                                                    // row 3 + 2, columns 6 and 7
  EXPECT_FALSE(canOpenForReading("warcode/Bc.red"));
  EXPECT_TRUE(canOpenForReading("warcode/Bb.red"));
  EXPECT_EQ(textAt(h.screen(), 8, 16, 13), "Removing AaBc");
  EXPECT_EQ(textAt(h.screen(), 5, 6, 2), "  ");
  // The colours must go back to grey on black too, or a coloured block would remain where the
  // warrior stood.
  EXPECT_EQ(h.screen().cell(5, 6).fg, kLightGrey);
  EXPECT_EQ(h.screen().cell(5, 6).bg, kBlack);
  EXPECT_EQ(h.app.gridCache.at(2, 3), "  ");

  // A redraw from the cache shows the cell blank.
  ASSERT_TRUE(h.app.run.gridCacheValid);
  // This redraw takes the cell texts from the cache, so a stale entry would bring the deleted
  // warrior back. Bb, one row higher, must still be there.
  drawEvolutionScreen(h.app);
  EXPECT_EQ(textAt(h.screen(), 5, 6, 2), "  ");
  EXPECT_EQ(textAt(h.screen(), 4, 6, 2), "Aa");
}

TEST(PopulationGrid, ShowRemovalBlanksTheCellAndParksTheCursor) {
  Harness h;
  useGrid(h, 4);
  h.app.gridCache.at(2, 3) = "Aa";
  showRemoval(h.app, Cell{2, 3}, "AaBc");
  EXPECT_EQ(textAt(h.screen(), 8, 16, 13), "Removing AaBc");
  EXPECT_EQ(textAt(h.screen(), 5, 6, 2), "  ");
  EXPECT_EQ(h.screen().cursorRow(), 17);
  EXPECT_EQ(h.screen().cursorColumn(), 16);
  EXPECT_EQ(h.app.gridCache.at(2, 3), "  ");
}

TEST(PopulationGrid, DeletingAFileThatStaysIsAFailure) {
  TempDir dir;
  Harness h;
  makeDirectory("warcode");
  makeDirectory("warcode/Ab.red");  // a directory under the warrior's name cannot be deleted
  WarriorStore store(h.app.settings);
  // Both ways of deleting, through the store and directly, must behave alike. The directory has to
  // outlast the first pass because the second one needs it.
  for (bool keepAsSpare : {true, false}) {
    auto remove = [&](Cell c) { keepAsSpare ? store.remove(c) : deleteWarriorFile(h.app.settings, c); };
    EXPECT_THROW(remove(Cell{1, 2}), IoError) << keepAsSpare;
    EXPECT_TRUE(isDirectory("warcode/Ab.red"));
    // A file that is already gone is no failure.
    EXPECT_NO_THROW(remove(Cell{1, 3})) << keepAsSpare;
  }
}

TEST(PopulationGrid, ShowNewWarriorDrawsTheLineageCodeInItsColours) {
  Harness h;  // gridSize 21: menuColumn 50
  // The first two letters of the name are drawn in the cell; the last two, Uu, name the cell
  // itself, at row 21 + 2 and column 2 * 21 + 2.
  showNewWarrior(h.app, Cell{21, 21}, "AbUu");
  EXPECT_EQ(textAt(h.screen(), 9, 50, 13), "Creating AbUu");
  // Cell Uu: row 23, columns 44 and 45; Ab is blue on green.
  EXPECT_EQ(textAt(h.screen(), 23, 44, 2), "Ab");
  EXPECT_EQ(h.screen().cell(23, 44).fg, kBlue);
  EXPECT_EQ(h.screen().cell(23, 45).bg, kGreen);
  EXPECT_EQ(h.screen().foreground(), kLightGrey);
  EXPECT_EQ(h.screen().background(), kBlack);
  EXPECT_EQ(h.app.gridCache.at(21, 21), "Ab");
}

TEST(PopulationFile, WrittenAsTwoNumberLines) {
  TempDir dir;
  makeDirectory("warcode");
  Harness h;
  savePopulationFile(h.app);
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 0 \r\n 95 \r\n");
  h.app.run.iteration = 4321;
  h.app.run.currentSurvivalScore = 101;
  savePopulationFile(h.app);
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 4321 \r\n 101 \r\n");
}

TEST(PopulationFile, LargeCountsSurviveASaveAndKeepGrowing) {
  TempDir dir;
  makeDirectory("warcode");
  Harness h;
  h.app.run.iteration = 16777216;  // beyond this a single-precision count stops growing
  savePopulationFile(h.app);
  // Fresh harnesses share nothing but the file, so the count must survive both printing and
  // parsing. 16777216 is 2^24, and adding 1 needs a 25th significant bit, one more than a float
  // has.
  Harness again;
  loadPopulationFile(again.app);
  again.app.run.iteration += 1;
  savePopulationFile(again.app);
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 16777217 \r\n 95 \r\n");
  Harness third;
  loadPopulationFile(third.app);
  EXPECT_EQ(third.app.run.iteration, 16777217);
}

// The run starts with 7 and 99, and a number the file does not supply leaves its preset alone.
// Text in place of a number does count as supplied and reads as 0.
TEST(PopulationFile, ReadingKeepsWhatCannotBeRead) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    double iteration;
    float score;
  };
  const Case cases[] = {
      {"missing", nullptr, 7, 99},
      {"empty", "", 7, 99},
      {"both", " 42 \r\n 101 \r\n", 42, 101},
      {"only the count", " 42 \r\n", 42, 99},
      {"count without line end", " 42", 42, 99},
      {"blank lines before", "\r\n\r\n 3 \r\n 96 \r\n", 3, 96},
      {"comma separated", "12,98\r\n", 12, 98},
      {"two on one line", " 12  98 \r\n", 12, 98},
      {"text reads as 0", "abc\r\n 100 \r\n", 0, 100},
      {"LF line ends", "5\n97\n", 5, 97},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeDirectory("warcode");
    if (c.text) writeFileAtomic("warcode/kestrune.dat", c.text);
    Harness h;
    h.app.run.iteration = 7;
    h.app.run.currentSurvivalScore = 99;
    loadPopulationFile(h.app);
    EXPECT_EQ(h.app.run.iteration, c.iteration) << c.name;
    EXPECT_EQ(h.app.run.currentSurvivalScore, c.score) << c.name;
  }
}

TEST(EvolutionScreen, DrawnWithVersionAndHintLines) {
  TempDir dir;
  for (int side : {4, 21}) {
    Harness h;
    useGrid(h, side);
    drawEvolutionScreen(h.app);
    const int column = side == 4 ? 16 : 50;
    const ScreenModel& s = h.screen();
    EXPECT_EQ(textAt(s, 3, column, 20), "KESTRUNE 2.7" + std::string(8, ' ')) << side;
    EXPECT_EQ(s.cell(3, column).fg, kRed);
    EXPECT_EQ(textAt(s, 15, column, 20), "Control-c for menu" + std::string(2, ' ')) << side;
    EXPECT_EQ(textAt(s, 16, column, 20), "Any key to crash" + std::string(4, ' ')) << side;
    EXPECT_EQ(s.cell(15, column).fg, kBrown);
    EXPECT_EQ(s.cell(16, column + 15).fg, kBrown);
    // These rows are left free for later messages: battle and scores on 5 to 7, removal and
    // creation on 8 and 9, counters and evaluation state on 11 to 13.
    for (int row : {5, 6, 7, 8, 9, 11, 12, 13}) EXPECT_TRUE(blankFrom(s, row, column)) << row;
    EXPECT_FALSE(s.cursorVisible());
  }
}

TEST(EvolutionScreen, StatusLines) {
  Harness h;
  useGrid(h, 4);
  h.app.run.iteration = 42;
  showStatusLines(h.app);
  EXPECT_EQ(textAt(h.screen(), 11, 16, 13), "Iteration 42 ");
  EXPECT_EQ(textAt(h.screen(), 12, 16, 18), "Min survival = 95 ");
  EXPECT_EQ(h.screen().rowTextTrimmed(13), "");  // birth testing off
  EXPECT_EQ(h.screen().cursorRow(), 17);
  EXPECT_EQ(h.screen().cursorColumn(), 16);
  EXPECT_EQ(h.screen().foreground(), kLightGrey);

  h.app.settings.birthTesting = 1;
  showStatusLines(h.app);
  EXPECT_EQ(textAt(h.screen(), 13, 16, 20), "Evaluation disabled ");
  h.app.run.evaluationEnabled = true;
  showStatusLines(h.app);
  // "enabled" is one letter shorter than "disabled", so a second blank is needed to wipe the end
  // of the old text.
  EXPECT_EQ(textAt(h.screen(), 13, 16, 20), "Evaluation enabled  ");

  // The counter keeps all its digits on screen.
  h.app.run.iteration = 123456789;
  showStatusLines(h.app);
  EXPECT_EQ(textAt(h.screen(), 11, 16, 20), "Iteration 123456789 ");
}

TEST(EvolutionScreen, BattleAndScoreLinesWipeLongerOldText) {
  Harness h;
  useGrid(h, 4);
  showBattleLine(h.app, "AaAb", "BcBd");
  EXPECT_EQ(textAt(h.screen(), 5, 16, 17), "AaAb vs. BcBd    ");
  EXPECT_EQ(h.screen().cursorRow(), 17);
  EXPECT_EQ(h.screen().cursorColumn(), 16);
  showScoreLines(h.app, "AaAb", 300, "BcBd", 110);
  EXPECT_EQ(textAt(h.screen(), 6, 16, 20), "AaAb scores 300" + std::string(5, ' '));
  EXPECT_EQ(textAt(h.screen(), 7, 16, 20), "BcBd scores 110" + std::string(5, ' '));
  // Without trailing blanks, "scores 5" written over "scores 300" would read "scores 500".
  showScoreLines(h.app, "AaAb", 5, "BcBd", 0);
  EXPECT_EQ(textAt(h.screen(), 6, 16, 20), "AaAb scores 5" + std::string(7, ' '));
  EXPECT_EQ(textAt(h.screen(), 7, 16, 20), "BcBd scores 0" + std::string(7, ' '));
}
