#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "frame/Text.h"
#include "platform/Files.h"
#include "simulator/Benchmark.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

void writeRaw(const std::string& path, const std::string& content, bool append = false) {
  std::ofstream f(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  f << content;
}

// A benchmark set-up: the selected warrior in warcode, opponent files in the working directory, and
// a runner that appends to the output file what pMARS would report for each opponent.
struct Bench {
  fakes::Harness h;
  fakes::TempDir dir;
  std::map<std::string, std::string> reports;  // opponent file -> report appended for it
  std::vector<std::string> screensDuringRuns;

  explicit Bench(const std::string& warriorText = ";Kestrune Warrior\r\n;name AbAb\r\n;assert 1\r\njmp 0\r\nend\r\n") {
    makeDirectory("warcode");
    writeRaw("warcode/Ab.red", warriorText);
    h.runner.onRun = [this](const Command& c) {
      screensDuringRuns.push_back(h.screen().dump());
      const std::string& opponent = c.pieces.back().text;
      auto it = reports.find(opponent);
      writeRaw(c.stdoutPath, it == reports.end() ? "" : it->second, c.appendStdout);
    };
    h.console.type("x");
  }
  void opponent(const std::string& file, const std::string& report) {
    writeRaw(file, ";redcode\n");
    reports[file] = report;
  }
  void run() { benchmarkWarrior(h.app, "warcode/AB.RED"); }
  std::string row(int r) { return h.screen().rowTextTrimmed(r); }
};

std::string group(int own, const std::string& opponentLine, const std::string& results = "Results: 15 4 1") {
  return "AbAb by Anonymous scores " + std::to_string(own) + "\n" + opponentLine + "\n" + results + "\n";
}

const std::string kHeaderRow = "Opponent         Scores    Results    Performance of AbAb";
const std::string kRuleRow = "--------         ------    -------    ---------=---------=---------=---------=";

}  // namespace

TEST(Benchmark, OneOpponentReportAndAdjustedScore) {
  Bench b;
  b.opponent("opp.red", group(45, "Opponent by Someone scores 12"));
  b.run();

  ASSERT_EQ(b.h.runner.commands.size(), 1u);
  EXPECT_EQ(b.h.runner.commands[0].line(),
            "pmars -b -l 200 -d 200 -s 8000  -c 80000  -p 8000  -r 20  warcode/Ab.red opp.red>>temp$tst.out");
  ASSERT_EQ(b.screensDuringRuns.size(), 1u);
  EXPECT_EQ(b.screensDuringRuns[0].rfind("\nTesting redcode... (don't press any keys)\nwarcode/AB.RED vs opp.red\n\n", 0), 0u)
      << b.screensDuringRuns[0];

  EXPECT_EQ(b.row(1), "");
  EXPECT_EQ(b.row(2), kHeaderRow);
  EXPECT_EQ(b.row(3), kRuleRow);
  EXPECT_EQ(b.row(4), "Opponent         12  45    15 4 1     " + std::string(30, '*'));
  EXPECT_EQ(b.h.screen().rowText(4).substr(16, 4), " 12 ");
  EXPECT_EQ(b.h.screen().rowText(4).substr(20, 4), " 45 ");
  EXPECT_EQ(b.row(5), kRuleRow);
  EXPECT_EQ(b.row(6), "Adjusted Score: 225   (press any key)");
  EXPECT_TRUE(b.h.console.keys.empty());  // a key was waited for
  EXPECT_FALSE(canOpenForReading("temp$tst.out"));
  EXPECT_FALSE(canOpenForReading("temp$tst.bat"));
  EXPECT_EQ(b.h.console.suspends, 0);
}

TEST(Benchmark, AdjustedScoreIsRoundedDownToOneDecimal) {
  struct Case {
    std::vector<int> own;
    std::string adjusted;
  } cases[] = {
      {{45, 30}, "Adjusted Score: 187.5   (press any key)"},
      {{40, 30, 30}, "Adjusted Score: 166.6   (press any key)"},
      {{0}, "Adjusted Score: 0   (press any key)"},
  };
  for (const auto& c : cases) {
    Bench b;
    for (std::size_t i = 0; i < c.own.size(); ++i)
      b.opponent("o" + std::to_string(i) + ".red", group(c.own[i], "Opp by X scores 3"));
    b.run();
    EXPECT_EQ(b.row(static_cast<int>(5 + c.own.size())), c.adjusted);
  }
}

TEST(Benchmark, RowFields) {
  Bench b;
  b.opponent("a.red", group(59, "Opp by X scores 3"));
  b.opponent("b.red", group(1, "A very long opponent name by X scores 1000"));
  b.opponent("c.red", group(0, "NoAuthorHere scores 7", "Results: 0 20 0 and more text"));
  b.opponent("d.red", group(60, "Rock by the sea by Y scores 0", "Results:"));
  b.run();
  EXPECT_EQ(b.row(4), "Opp              3   59    15 4 1     " + std::string(39, '*'));
  EXPECT_EQ(b.row(5), "A very long opp  100 1     15 4 1");
  EXPECT_EQ(b.row(6), "                 7   0     0 20 0 and");
  EXPECT_EQ(b.row(7), "Rock             0   60               " + std::string(40, '*'));
}

TEST(Benchmark, WithoutANameLineEveryGroupCounts) {
  Bench b(";Kestrune Warrior\r\n;name \r\n;assert 1\r\njmp 0\r\nend\r\n");
  b.opponent("a.red", "First scores 6\nOpp by X scores 3\nResults: 1 1 1\n");
  b.opponent("b.red", "Second scores 3\nOpp by X scores 3\nResults: 1 1 1\n");
  b.run();
  EXPECT_EQ(b.h.screen().rowText(2).substr(0, 53), "Opponent         Scores    Results    Performance of ");
  EXPECT_EQ(b.row(2), "Opponent         Scores    Results    Performance of");
  EXPECT_EQ(b.row(6), kRuleRow);
  EXPECT_EQ(b.row(7), "Adjusted Score: 22.5   (press any key)");
}

TEST(Benchmark, GroupsOfOtherWarriorsAreSkippedWithTheirTwoLines) {
  Bench b;
  b.opponent("a.red",
             "noise line\nOther scores 9\nAbAb by Anonymous scores 30\nResults: 9 9 9\n" +
                 group(20, "Opp by X scores 3"));
  b.run();
  EXPECT_EQ(b.row(4), "Opp              3   20    15 4 1     " + std::string(13, '*'));
  EXPECT_EQ(b.row(5), kRuleRow);
  EXPECT_EQ(b.row(6), "Adjusted Score: 100   (press any key)");
}

TEST(Benchmark, OpponentScoreWithoutLabelIsReadAfterSixCharacters) {
  Bench b;
  b.opponent("a.red", group(3, "abcdef12 by"));
  b.run();
  EXPECT_EQ(b.row(4), "                 12  3     15 4 1     **");  // "abcdef12 by" holds no " by "
}

TEST(Benchmark, NoMatchingFileGivesNoScores) {
  Bench b;
  b.run();
  EXPECT_TRUE(b.h.runner.commands.empty());
  EXPECT_EQ(b.row(2), "Testing redcode... (don't press any keys)");
  EXPECT_EQ(b.row(3), "No scores, check test directory");
  EXPECT_EQ(b.row(4), "  (press any key)");
  EXPECT_EQ(b.h.screen().rowText(4).substr(0, 17), "  (press any key)");
  EXPECT_TRUE(b.h.console.keys.empty());
}

TEST(Benchmark, ZeroRoundsGivesNoScores) {
  Bench b;
  b.h.app.settings.benchmarkRounds = 0;
  b.opponent("a.red", group(3, "Opp by X scores 3"));
  b.run();
  EXPECT_TRUE(b.h.runner.commands.empty());
  EXPECT_EQ(b.row(3), "No scores, check test directory");
  EXPECT_EQ(b.row(4), "  (press any key)");
}

TEST(Benchmark, ReportCutShortKeepsRowsAndOutputFile) {
  struct Case {
    std::string tail;
  } cases[] = {
      {"AbAb scores 5\nOpp by X scores 3\n"},    // the file ends inside a group
      {"AbAb scores 5\nOpp\nResults: 1 1 1\n"},  // a short B line without a score label
      {"AbAb scores 5\nOpp by X scores 3\nRes\n"},  // a short results line
  };
  for (const auto& c : cases) {
    Bench b;
    b.opponent("a.red", group(20, "Opp by X scores 3"));
    b.opponent("b.red", c.tail);
    b.run();
    EXPECT_EQ(b.row(4), "Opp              3   20    15 4 1     " + std::string(13, '*')) << c.tail;
    EXPECT_EQ(b.row(5), "No scores, check test directory") << c.tail;
    EXPECT_EQ(b.row(6), "  (press any key)") << c.tail;
    EXPECT_TRUE(canOpenForReading("temp$tst.out"));
  }
}

TEST(Benchmark, EmptyOutputGivesAnEmptyTable) {
  Bench b;
  b.opponent("a.red", "");
  b.run();
  EXPECT_EQ(b.row(2), kHeaderRow);
  EXPECT_EQ(b.row(3), kRuleRow);
  EXPECT_EQ(b.row(4), kRuleRow);
  EXPECT_EQ(b.h.screen().rowText(5).substr(0, 17), "  (press any key)");
  EXPECT_FALSE(canOpenForReading("temp$tst.out"));
}

TEST(Benchmark, AnOldOutputFileIsDeletedFirst) {
  Bench b;
  writeRaw("temp$tst.out", group(50, "Old by X scores 1"));
  b.opponent("a.red", group(20, "Opp by X scores 3"));
  b.run();
  EXPECT_EQ(b.row(4), "Opp              3   20    15 4 1     " + std::string(13, '*'));
  EXPECT_EQ(b.row(5), kRuleRow);
}

TEST(Benchmark, ManyRowsScrollTheScreen) {
  Bench b;
  for (int i = 0; i < 30; ++i) b.opponent("o" + std::to_string(100 + i) + ".red", group(i, "O" + std::to_string(i) + " by X scores 1"));
  b.run();
  EXPECT_EQ(b.row(22), "O29              1   29    15 4 1     " + std::string(19, '*'));
  EXPECT_EQ(b.row(23), kRuleRow);
  EXPECT_EQ(b.row(24), "Adjusted Score: 72.5   (press any key)");
}

TEST(BenchmarkOpponents, MaskMatchesWithoutRegardToCaseInNameOrder) {
  fakes::TempDir dir;
  makeDirectory("bench");
  for (const char* f : {"bench/b.red", "bench/A.Red", "bench/c.txt", "bench/.hidden.red", "x.red", "Y.RED"})
    writeRaw(f, "");
  makeDirectory("bench/d.red");
  EXPECT_EQ(benchmarkOpponents("Bench/*.RED"), (std::vector<std::string>{"Bench/A.Red", "Bench/b.red"}));
  EXPECT_EQ(benchmarkOpponents("*.red"), (std::vector<std::string>{"Y.RED", "x.red"}));
  EXPECT_EQ(benchmarkOpponents("bench/?.txt"), (std::vector<std::string>{"bench/c.txt"}));
  EXPECT_EQ(benchmarkOpponents("bench/B.RED"), (std::vector<std::string>{"bench/b.red"}));
  EXPECT_EQ(benchmarkOpponents("bench/*"), (std::vector<std::string>{"bench/A.Red", "bench/b.red", "bench/c.txt"}));
  EXPECT_TRUE(benchmarkOpponents("nowhere/*.red").empty());
  EXPECT_TRUE(benchmarkOpponents("bench/").empty());
  EXPECT_TRUE(benchmarkOpponents("").empty());
}

TEST(BenchmarkOpponents, LongNumberText) {
  EXPECT_EQ(longNumberText(225), " 225");
  EXPECT_EQ(longNumberText(187.5), " 187.5");
  EXPECT_EQ(longNumberText(166.6), " 166.6");
  EXPECT_EQ(longNumberText(0), " 0");
  EXPECT_EQ(longNumberText(0.5), " .5");
  EXPECT_EQ(longNumberText(-2.5), "-2.5");
  EXPECT_EQ(longNumberText(123456789012.3), " 123456789012.3");
}
