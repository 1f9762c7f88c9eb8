/*
 * Checks the pmars and pmarsv command lines built from the settings, the reading of the score
 * file, and a run that joins the two. The command builders are compared as whole strings, so a
 * changed space or option order fails a test. Score text is split into items, and an item's
 * trailing number is scaled to points per 100 rounds. The run tests replace the simulator with a
 * hook that writes the output file, so they depend on the temporary working directory where the
 * relative name score$.out is resolved.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {
void writeRaw(const std::string& path, const std::string& content) {
  // Binary mode keeps CR, LF and Ctrl-Z bytes exactly as given. The stream closes when the
  // function returns, so the content can be read back straight after the call.
  std::ofstream f(path, std::ios::binary);
  f << content;
}
}  // namespace

TEST(SimulatorLines, ScoredBattleLines) {
  fakes::Harness h;
  EXPECT_EQ(scoredBattleCommand(h.app.settings, ScoredRunKind::StartTest, "warcode/Ab.red", "test.war").line(),
            "pmars -b -r 5 -s 8000 -c 80000 -p 8000 warcode/Ab.red test.war>score$.out");
  EXPECT_EQ(scoredBattleCommand(h.app.settings, ScoredRunKind::BirthTest, "warcode/Ab.red", "test.war").line(),
            "pmars -b -r 5 -s 8000 -c 80000 -p 8000 warcode/Ab.red test.war>score$.out");
  EXPECT_EQ(scoredBattleCommand(h.app.settings, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ac.red").line(),
            "pmars -b -r 10 -s 8000 -c 80000 -p 8000 warcode/Ab.red warcode/Ac.red>score$.out");
  // Settings are inserted as stored, numbers as number texts.
  h.app.settings.pmarsBaseCommand = "my pmars";
  // 12.5 is exact in a float, so the expected text needs no rounding. The 55440 below must come
  // out as plain digits, without a fraction or exponent.
  h.app.settings.roundsPerBattle = 12.5f;
  h.app.settings.coreSize = 55440;
  EXPECT_EQ(scoredBattleCommand(h.app.settings, ScoredRunKind::Battle, "a", "b").line(),
            "my pmars -r 12.5 -s 55440 -c 80000 -p 8000 a b>score$.out");
}

// Each of the numbers of a scored run's options follows its setting at once, and back again, for a
// battle and a birth test asked for in turn.
TEST(SimulatorLines, ScoredRunOptionsFollowEveryChangeOfTheirSettings) {
  fakes::Harness h;
  Settings& s = h.app.settings;
  struct Case {
    // A pointer to member lets one loop change a different setting per row.
    float Settings::*field;
    float value;
    const char* battle;
    const char* test;
  };
  // The two rounds settings each change one of the two lines: with roundsPerBattle at 7 the battle
  // line gets -r 7 while the test line keeps -r 5. The other three settings show up in both.
  const Case cases[] = {
      {&Settings::roundsPerBattle, 7, "pmars -b -r 7 -s 8000 -c 80000 -p 8000 a b>score$.out",
       "pmars -b -r 5 -s 8000 -c 80000 -p 8000 a t>score$.out"},
      {&Settings::roundsForTest, 3, "pmars -b -r 10 -s 8000 -c 80000 -p 8000 a b>score$.out",
       "pmars -b -r 3 -s 8000 -c 80000 -p 8000 a t>score$.out"},
      {&Settings::coreSize, 4000, "pmars -b -r 10 -s 4000 -c 80000 -p 8000 a b>score$.out",
       "pmars -b -r 5 -s 4000 -c 80000 -p 8000 a t>score$.out"},
      {&Settings::maxCycles, 1234.5f, "pmars -b -r 10 -s 8000 -c 1234.5 -p 8000 a b>score$.out",
       "pmars -b -r 5 -s 8000 -c 1234.5 -p 8000 a t>score$.out"},
      {&Settings::maxProcesses, 64, "pmars -b -r 10 -s 8000 -c 80000 -p 64 a b>score$.out",
       "pmars -b -r 5 -s 8000 -c 80000 -p 64 a t>score$.out"},
  };
  const std::string battle = "pmars -b -r 10 -s 8000 -c 80000 -p 8000 a b>score$.out";
  const std::string test = "pmars -b -r 5 -s 8000 -c 80000 -p 8000 a t>score$.out";
  for (const Case& c : cases) {
    // Checking the unchanged lines at the start of each pass also proves that the previous row's
    // setting was put back.
    EXPECT_EQ(scoredBattleCommand(s, ScoredRunKind::Battle, "a", "b").line(), battle);
    EXPECT_EQ(scoredBattleCommand(s, ScoredRunKind::BirthTest, "a", "t").line(), test);
    const float before = s.*c.field;
    s.*c.field = c.value;
    EXPECT_EQ(scoredBattleCommand(s, ScoredRunKind::Battle, "a", "b").line(), c.battle);
    EXPECT_EQ(scoredBattleCommand(s, ScoredRunKind::BirthTest, "a", "t").line(), c.test);
    EXPECT_EQ(scoredBattleCommand(s, ScoredRunKind::StartTest, "a", "t").line(), c.test);
    s.*c.field = before;
  }
  // The loop checks the restored state only when a next row begins, so the last row needs this
  // check after it.
  EXPECT_EQ(scoredBattleCommand(s, ScoredRunKind::Battle, "a", "b").line(), battle);
}

TEST(SimulatorLines, DisplayLineTakesExactlyOneModeParameter) {
  fakes::Harness h;
  EXPECT_EQ(displayCommand(h.app.settings, "warcode/AB.RED").line(),
            "pmarsv -b -s 8000 -c 80000 -p 8000 -v 404 warcode/AB.RED");
  h.app.settings.pmarsvGraphics = 1;
  EXPECT_EQ(displayCommand(h.app.settings, "warcode/AB.RED").line(),
            "pmarsv -b -s 8000 -c 80000 -p 8000 -v 014 warcode/AB.RED");
  // An empty path means the display run's output is not redirected, which is why its line has no
  // ">" part.
  EXPECT_TRUE(displayCommand(h.app.settings, "x").stdoutPath.empty());
}

TEST(SimulatorLines, BenchmarkLineUsesWrittenNumbers) {
  fakes::Harness h;
  Command c = benchmarkCommand(h.app.settings, "warcode/AB.RED", "%1");
  // The doubled spaces belong to the expected text, and %1 must pass through unchanged. The ">>"
  // goes with appendStdout: results are added to the file and do not replace it.
  EXPECT_EQ(c.line(), "pmars -b -l 200 -d 200 -s 8000  -c 80000  -p 8000  -r 20  warcode/AB.RED %1>>temp$tst.out");
  EXPECT_TRUE(c.appendStdout);
  EXPECT_EQ(c.stdoutPath, "temp$tst.out");
  // The opponent file is one argument, whatever it holds.
  Command d = benchmarkCommand(h.app.settings, "warcode/AB.RED", "tests/my opp.red");
  EXPECT_EQ(d.pieces.back().kind, CommandPiece::Kind::Argument);
  EXPECT_EQ(d.pieces.back().text, "tests/my opp.red");
}

// The score is the number in the item's last two characters, times 100, divided by the rounds and
// rounded down. For "x scores 145" over 10 rounds, "45" counts and gives 450; 1 over 3 rounds
// gives 33. Text that holds no number gives 0.
TEST(ScoreFile, NormalisedScores) {
  struct Case {
    const char* item;
    double rounds;
    int score;
  } cases[] = {
      {"Paper Boat by Kestrune tests scores 15", 5, 300},
      {"x scores 3", 5, 60},
      {"x scores 7", 10, 70},
      {"x scores 7", 5, 140},
      {"x scores 30", 10, 300},
      {"x scores 0", 10, 0},
      {"x scores 99", 33, 300},
      {"x scores 100", 10, 0},  // only the last two characters count
      {"x scores 145", 10, 450},
      {"7", 10, 70},
      {"", 10, 0},
      {"s.", 5, 0},  // two characters that hold no number
      {"Results: 4 1 0", 5, 0},
      {"x scores 1", 3, 33},  // rounded down
      {"x scores 2", 3, 66},
  };
  for (const auto& c : cases) EXPECT_EQ(normalisedScore(c.item, c.rounds), c.score) << c.item << " / " << c.rounds;
}

// Scores come from the first two items, and a third must exist, though it may be empty. A comma
// ends an item just as a line end does: "A, by x scores 15" gives "A" with 0, then 15 over 5
// rounds with 300, and the score of B is never reached. Dropping the tab turns "1\t5" into 15,
// hence 300.
TEST(ScoreFile, ItemsAndLineEnds) {
  struct Case {
    const char* text;
    std::optional<BattleScores> scores;
  } cases[] = {
      {"A by x scores 15\nB by y scores 3\nResults: 4 1 0\n", BattleScores{300, 60}},
      {"A by x scores 15\r\nB by y scores 3\r\nResults: 4 1 0\r\n", BattleScores{300, 60}},
      {"A by x scores 15\rB by y scores 3\rResults: 4 1 0\r", BattleScores{300, 60}},
      {"A by x scores 15\nB by y scores 3\n\n", BattleScores{300, 60}},  // third line empty: still read
      {"A by x scores 15\nB by y scores 3\n", std::nullopt},             // only two lines
      {"A by x scores 15\nB by y scores 3", std::nullopt},
      {"", std::nullopt},
      {"\n\n", std::nullopt},
      {"A scores 15\nB scores 3\x1aResults\n", std::nullopt},             // Ctrl-Z ends the file
      {"A, by x scores 15\nB by y scores 3\nR\n", BattleScores{0, 300}},  // a comma moves the items
      {"  \"A, q\" junk\nB scores 3\nR\n", BattleScores{0, 60}},          // quoted item, rest passed over
      {"A scores 1\t5\nB scores 3\t\nR\n", BattleScores{300, 60}},        // tabs dropped inside an item
  };
  for (const auto& c : cases) EXPECT_EQ(parseScoreText(c.text, 5), c.scores) << c.text;
}

TEST(ScoreFile, ReadFromTheWorkingDirectory) {
  fakes::Harness h;
  fakes::TempDir dir;
  EXPECT_FALSE(readScoreFile(h.app, 5).has_value());
  writeRaw("score$.out", "A by x scores 15\nB by y scores 3\nResults: 4 1 0\n");
  EXPECT_EQ(readScoreFile(h.app, 5), (BattleScores{300, 60}));
  EXPECT_TRUE(canOpenForReading("score$.out"));  // reading leaves it in place
}

TEST(ScoredBattle, RunsTheLineAndReadsItsScores) {
  fakes::Harness h;
  fakes::TempDir dir;
  // Left in place, this file would parse as a valid 300 to 300 over 10 rounds, so old results
  // could pass for new ones.
  writeRaw("score$.out", "stale scores 30\nstale scores 30\nR\n");
  // Starts as true so that the test also fails if the hook is never called.
  bool staleSeen = true;
  h.runner.onRun = [&](const Command& c) {
    // A missing file and an empty one both count as cleared.
    staleSeen = !readFile("score$.out").value_or("").empty();
    writeRaw(c.stdoutPath, "A by x scores 7\nB by y scores 20\nResults: 1 6 3\n");
  };
  auto scores = runScoredBattle(h.app, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ac.red");
  ASSERT_EQ(h.runner.commands.size(), 1u);
  EXPECT_EQ(h.runner.commands[0].line(),
            "pmars -b -r 10 -s 8000 -c 80000 -p 8000 warcode/Ab.red warcode/Ac.red>score$.out");
  EXPECT_FALSE(staleSeen);
  // Ten rounds per battle: 7 * 100 / 10 = 70 and 20 * 100 / 10 = 200.
  EXPECT_EQ(scores, (BattleScores{70, 200}));
  EXPECT_EQ(h.console.suspends, 0);
}

TEST(ScoredBattle, ARunThatWritesNothingFails) {
  fakes::Harness h;
  fakes::TempDir dir;
  writeRaw("score$.out", "stale scores 30\nstale scores 30\nR\n");
  // No hook is set yet, so the run leaves no output. The old scores must not be returned in its
  // place.
  EXPECT_FALSE(runScoredBattle(h.app, ScoredRunKind::StartTest, "warcode/Ab.red", "test.war").has_value());
  // Two score lines without a third are treated as an incomplete report, even though both numbers
  // are readable.
  h.runner.onRun = [&](const Command& c) { writeRaw(c.stdoutPath, "A scores 5\nB scores 0\n"); };
  EXPECT_FALSE(runScoredBattle(h.app, ScoredRunKind::BirthTest, "warcode/Ab.red", "test.war").has_value());
}

// The screen that asks for the run clears it first (ui/Tools.h, showInPmarsv); the run itself draws
// nothing.
TEST(Display, RunsPmarsvOnTheScreenAsItStands) {
  fakes::Harness h;
  h.screen().print("grid");
  runDisplay(h.app, "warcode/AB.RED");
  EXPECT_EQ(h.screen().rowTextTrimmed(1), "grid");
  ASSERT_EQ(h.runner.commands.size(), 1u);
  EXPECT_EQ(h.runner.commands[0].line(), "pmarsv -b -s 8000 -c 80000 -p 8000 -v 404 warcode/AB.RED");
}
