/*
 * Exercises the warrior benchmark end to end over a fake run pool, from the opponent mask through
 * the started commands and their output file to the report on the screen. Bench prepares a
 * temporary directory and registers one canned report per opponent; run() then drives
 * benchmarkWarrior, and the tests read rows back from the screen model. The later BenchmarkRun
 * tests call runBenchmark directly with a recording watcher instead of a screen. Opponents and
 * settings have to be in place before the run starts, because the mask is matched against the
 * files on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/terminal/Keys.h"

#include "base/Text.h"
#include "platform/files/Files.h"
#include "simulator/Benchmark.h"
#include "support/Fakes.h"
#include "support/Unwritable.h"
#include "ui/BenchmarkScreen.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// The stream closes on return, so the content is in the file before the code under test opens it.
// Binary mode keeps the \r\n line ends of the warrior text as given.
void writeRaw(const std::string& path, const std::string& content, bool append = false) {
  std::ofstream f(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  f << content;
}

// A benchmark set-up: the selected warrior in warcode, opponent files in the working directory, and
// a pool whose runs answer what pMARS would report for each opponent. No key is pressed while the
// runs go on; one is waiting for the report.
struct Bench {
  fakes::Harness h;
  // Members are built before the constructor body runs, so the relative paths used there and in
  // the tests already fall inside this directory.
  fakes::TempDir dir;
  std::map<std::string, std::string> reports;  // opponent file -> report of its run
  std::vector<std::string> screensShown;       // every screen refreshed

  explicit Bench(const std::string& warriorText = ";Kestrune Warrior\r\n;name AbAb\r\n;assert 1\r\njmp 0\r\nend\r\n") {
    makeDirectory("warcode");
    writeRaw("warcode/Ab.red", warriorText);
    // The opponent's file name is the last piece of the command, and it is the key into the
    // reports. An opponent without an entry gives an empty output. The callbacks hold this
    // object's address, so a Bench must stay where it was built.
    h.pool.act = [this](const Command& c) {
      auto it = reports.find(c.pieces.back().text);
      return it == reports.end() ? std::string() : it->second;
    };
    // Without this callback pollKey would take the key queued below while the runs go on, and the
    // benchmark would count as stopped.
    h.console.onPoll = [] { return std::optional<Key>(); };
    h.console.onRefresh = [this] { screensShown.push_back(h.screen().dump()); };
    h.console.type("x");
  }
  // The file's content plays no part in the result: the file exists so that the mask finds it, and
  // the report is what its run prints.
  void opponent(const std::string& file, const std::string& report) {
    writeRaw(file, ";redcode\n");
    reports[file] = report;
  }
  // The name differs in case from warcode/Ab.red on purpose: the file has to be found without
  // regard to case.
  void run() { benchmarkWarrior(h.app, "warcode/AB.RED"); }
  std::string row(int r) { return h.screen().rowTextTrimmed(r); }
};

// One result as three lines: the tested warrior's score, the opponent's score and the round
// counts. The report reader takes them as a unit, so each line ends with its own line feed.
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

  ASSERT_EQ(b.h.pool.commands.size(), 1u);
  // The command carries the spelling found on disk (Ab.red), while the announcement on the screen
  // below keeps the one passed in (AB.RED). The doubled blanks come from numbers written with a
  // leading blank.
  EXPECT_EQ(b.h.pool.commands[0].line(),
            "pmars -b -l 200 -d 200 -s 8000  -c 80000  -p 8000  -r 20  warcode/Ab.red opp.red>>temp$tst.out");
  ASSERT_GE(b.screensShown.size(), 2u);
  // The first refresh comes before any opponent is announced. The last one still shows the testing
  // screen, so the report itself is read from the screen model.
  EXPECT_EQ(b.screensShown[0].rfind("\nTesting redcode... (don't press any keys)\n\n", 0), 0u) << b.screensShown[0];
  EXPECT_EQ(
      b.screensShown.back().rfind("\nTesting redcode... (don't press any keys)\nwarcode/AB.RED vs opp.red\n\n", 0), 0u)
      << b.screensShown.back();

  EXPECT_EQ(b.row(1), "");
  EXPECT_EQ(b.row(2), kHeaderRow);
  EXPECT_EQ(b.row(3), kRuleRow);
  // The bar is two thirds of the own score, rounded down: 45 gives 30 stars, and 60 gives the full
  // 40.
  EXPECT_EQ(b.row(4), "Opponent         12  45    15 4 1     " + std::string(30, '*'));
  EXPECT_EQ(b.h.screen().rowText(4).substr(16, 4), " 12 ");
  EXPECT_EQ(b.h.screen().rowText(4).substr(20, 4), " 45 ");
  EXPECT_EQ(b.row(5), kRuleRow);
  // The mean own score per 100 rounds: 45 over 20 rounds is 45 * 100 / 20 = 225.
  EXPECT_EQ(b.row(6), "Adjusted Score: 225   (press any key)");
  EXPECT_TRUE(b.h.console.keys.empty());  // a key was waited for
  EXPECT_FALSE(canOpenForReading("temp$tst.out"));
  EXPECT_FALSE(canOpenForReading("temp$tst.bat"));
  EXPECT_EQ(b.h.console.suspends, 0);
  EXPECT_TRUE(b.h.runner.commands.empty());  // every run went through the pool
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
    for (std::size_t i = 0; i < c.own.size(); ++i) {
      const std::string number = std::to_string(i);
      b.opponent("o" + number + ".red", group(c.own[i], "Opp by X scores 3"));
    }
    b.run();
    // Result rows start at row 4, so n opponents put the closing rule on row 4 + n and the score
    // on row 5 + n.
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
  // Opponent names end at the first " by " and are cut to 15 characters, scores to three (1000
  // shows as 100) and the results text to ten. A line without " by " leaves the name blank, and an
  // empty results text still makes a row. An own score of 1 is too small for a star, as two thirds
  // round down to 0.
  EXPECT_EQ(b.row(4), "Opp              3   59    15 4 1     " + std::string(39, '*'));
  EXPECT_EQ(b.row(5), "A very long opp  100 1     15 4 1");
  EXPECT_EQ(b.row(6), "                 7   0     0 20 0 and");
  EXPECT_EQ(b.row(7), "Rock             0   60               " + std::string(40, '*'));
}

TEST(Benchmark, WithoutANameLineEveryGroupCounts) {
  // The name line is there but empty, and an empty name matches whichever warrior a group starts
  // with. So First and Second both count: (6 + 3) / 2 * 5 = 22.5.
  Bench b(";Kestrune Warrior\r\n;name \r\n;assert 1\r\njmp 0\r\nend\r\n");
  b.opponent("a.red", "First scores 6\nOpp by X scores 3\nResults: 1 1 1\n");
  b.opponent("b.red", "Second scores 3\nOpp by X scores 3\nResults: 1 1 1\n");
  b.run();
  // The untrimmed row shows the blank after "of", where the name would stand; the trimmed form
  // loses it.
  EXPECT_EQ(b.h.screen().rowText(2).substr(0, 53), "Opponent         Scores    Results    Performance of ");
  EXPECT_EQ(b.row(2), "Opponent         Scores    Results    Performance of");
  EXPECT_EQ(b.row(6), kRuleRow);
  EXPECT_EQ(b.row(7), "Adjusted Score: 22.5   (press any key)");
}

TEST(Benchmark, GroupsOfOtherWarriorsAreSkippedWithTheirTwoLines) {
  Bench b;
  // The group of Other takes the next two lines with it, so the AbAb line with score 30 inside it
  // is not read as the start of a group. Only the 20 counts: 20 * 5 = 100.
  b.opponent("a.red", "noise line\nOther scores 9\nAbAb by Anonymous scores 30\nResults: 9 9 9\n" +
                          group(20, "Opp by X scores 3"));
  b.run();
  EXPECT_EQ(b.row(4), "Opp              3   20    15 4 1     " + std::string(13, '*'));
  EXPECT_EQ(b.row(5), kRuleRow);
  EXPECT_EQ(b.row(6), "Adjusted Score: 100   (press any key)");
}

TEST(Benchmark, OpponentScoreWithoutLabelIsReadAfterSixCharacters) {
  Bench b;
  // There is no " scores" label here, so the number is read from what follows the first six
  // characters, "12 by".
  b.opponent("a.red", group(3, "abcdef12 by"));
  b.run();
  EXPECT_EQ(b.row(4), "                 12  3     15 4 1     **");  // "abcdef12 by" holds no " by "
}

TEST(Benchmark, NoMatchingFileGivesNoScores) {
  Bench b;
  b.run();
  EXPECT_TRUE(b.h.pool.commands.empty());
  EXPECT_EQ(b.row(2), "Testing redcode... (don't press any keys)");
  EXPECT_EQ(b.row(3), "No scores, check test directory");
  EXPECT_EQ(b.row(4), "  (press any key)");
  EXPECT_EQ(b.h.screen().rowText(4).substr(0, 17), "  (press any key)");
  EXPECT_TRUE(b.h.console.keys.empty());
}

// Something under the output file's name that cannot be replaced (a directory, an immutable file)
// means no scores, and the screen says why, as a run whose score file cannot be created does.
TEST(Benchmark, AnOutputFileThatCannotBeCreatedIsNamedBeforeNoScores) {
  for (bool directory : {true, false}) {
    Bench b;
    b.opponent("opp.red", group(50, "Opp by X scores 1"));
    // Declared after the Bench, so it is destroyed first: the file must lose its immutable flag
    // before the temporary directory can be removed.
    std::optional<fakes::UnwritableFile> unwritable;
    if (directory) {
      makeDirectory("temp$tst.out");
    } else {
      writeRaw("temp$tst.out", "old");
      unwritable.emplace("temp$tst.out");
      // A read-only file can still be deleted by whoever may write to its directory, so this case
      // counts only where the unlink fails too. Where it succeeds, the old file is gone and
      // nothing is left to test.
      if (!unwritable->ok() || ::unlink("temp$tst.out") == 0) continue;  // only where it stays
    }
    b.run();
    EXPECT_TRUE(b.h.pool.commands.empty()) << directory;
    EXPECT_EQ(b.row(3).rfind("cannot create temp$tst.out: ", 0), 0u) << directory << "\n" << b.h.screen().dump();
    EXPECT_EQ(b.row(4), "No scores, check test directory") << directory;
  }
}

TEST(Benchmark, RoundsNotAboveZeroGiveNoScores) {
  for (float rounds : {0.0f, -5.0f}) {
    Bench b;
    b.h.app.settings.benchmarkRounds = rounds;
    // A matching opponent exists, so the missing scores can come only from the number of rounds.
    b.opponent("a.red", group(3, "Opp by X scores 3"));
    b.run();
    EXPECT_TRUE(b.h.pool.commands.empty()) << rounds;
    EXPECT_EQ(b.row(3), "No scores, check test directory") << rounds;
    EXPECT_EQ(b.row(4), "  (press any key)") << rounds;
  }
}

TEST(Benchmark, ReportCutShortKeepsRowsAndOutputFile) {
  struct Case {
    std::string tail;
  } cases[] = {
      {"AbAb scores 5\nOpp by X scores 3\n"},       // the file ends inside a group
      {"AbAb scores 5\nOpp\nResults: 1 1 1\n"},     // a short B line without a score label
      {"AbAb scores 5\nOpp by X scores 3\nRes\n"},  // a short results line
  };
  for (const auto& c : cases) {
    Bench b;
    b.opponent("a.red", group(20, "Opp by X scores 3"));
    b.opponent("b.red", c.tail);
    b.run();
    // The complete group read before the cut keeps its row, but neither the closing rule nor an
    // adjusted score follows it.
    EXPECT_EQ(b.row(4), "Opp              3   20    15 4 1     " + std::string(13, '*')) << c.tail;
    EXPECT_EQ(b.row(5), "No scores, check test directory") << c.tail;
    EXPECT_EQ(b.row(6), "  (press any key)") << c.tail;
    // Unlike after a complete report, the output file stays.
    EXPECT_TRUE(canOpenForReading("temp$tst.out"));
  }
}

TEST(Benchmark, EmptyOutputGivesAnEmptyTable) {
  Bench b;
  // A run that prints nothing is not a cut-short report: the table comes out without rows, the
  // score text is left off, and the output file is deleted as usual.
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
  // Reports are appended to the output file, so a leftover group would show up as a row of its own
  // and change the mean.
  writeRaw("temp$tst.out", group(50, "Old by X scores 1"));
  b.opponent("a.red", group(20, "Opp by X scores 3"));
  b.run();
  EXPECT_EQ(b.row(4), "Opp              3   20    15 4 1     " + std::string(13, '*'));
  EXPECT_EQ(b.row(5), kRuleRow);
}

TEST(Benchmark, ManyRowsScrollTheScreen) {
  Bench b;
  for (int i = 0; i < 30; ++i) {
    // Numbering the files from 100 makes name order equal to number order; with plain numbers o10
    // would sort before o2.
    const std::string file = std::to_string(100 + i), name = std::to_string(i);
    b.opponent("o" + file + ".red", group(i, "O" + name + " by X scores 1"));
  }
  b.run();
  // The report is longer than the screen, so its end stands on the bottom rows. The own scores 0
  // to 29 have the mean 14.5, and 14.5 * 5 = 72.5.
  EXPECT_EQ(b.row(22), "O29              1   29    15 4 1     " + std::string(19, '*'));
  EXPECT_EQ(b.row(23), kRuleRow);
  EXPECT_EQ(b.row(24), "Adjusted Score: 72.5   (press any key)");
}

TEST(BenchmarkOpponents, MaskMatchesWithoutRegardToCaseInNameOrder) {
  fakes::TempDir dir;
  makeDirectory("bench");
  for (const char* f : {"bench/b.red", "bench/A.Red", "bench/c.txt", "bench/.hidden.red", "x.red", "Y.RED"})
    writeRaw(f, "");
  // A directory whose name fits the mask must not be listed as an opponent.
  makeDirectory("bench/d.red");
  // The directory part is matched without regard to case but comes back as typed, while the file
  // part comes back as it is on disk. Capitals sort before small letters, hence Y.RED before x.red
  // below.
  EXPECT_EQ(benchmarkOpponents("Bench/*.RED"), (std::vector<std::string>{"Bench/A.Red", "Bench/b.red"}));
  EXPECT_EQ(benchmarkOpponents("*.red"), (std::vector<std::string>{"Y.RED", "x.red"}));
  EXPECT_EQ(benchmarkOpponents("bench/?.txt"), (std::vector<std::string>{"bench/c.txt"}));
  EXPECT_EQ(benchmarkOpponents("bench/B.RED"), (std::vector<std::string>{"bench/b.red"}));
  // Even a bare * leaves out names that start with a dot.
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
  // Numbers from zero up get a blank where the minus sign would stand, and a fraction below one
  // has no leading zero.
  EXPECT_EQ(longNumberText(0.5), " .5");
  EXPECT_EQ(longNumberText(-2.5), "-2.5");
  EXPECT_EQ(longNumberText(123456789012.3), " 123456789012.3");
}

namespace {

// Seven opponents, one of each kind of row.
void sevenOpponents(Bench& b) {
  const int own[] = {45, 0, 12, 60, 3, 30, 21};
  for (int i = 0; i < 7; ++i) {
    // Own scores, opponents' scores and results differ from run to run, so a report put in the
    // wrong place changes the screen.
    const std::string n = std::to_string(i), theirs = std::to_string(60 - own[i]);
    b.opponent("o" + n + ".red", group(own[i], "Opp" + n + " by X scores " + theirs, "Results: " + n + " 1 2"));
  }
}

// The "vs" lines of a screen, in screen order.
std::vector<std::string> vsLines(const std::string& screen) {
  std::vector<std::string> found;
  for (const auto& line : splitLines(screen))
    if (line.find(" vs ") != std::string::npos) found.push_back(line);
  return found;
}

}  // namespace

// However many runs go on at once and in whatever order they end, the report is the one a run at a
// time gives, and the "vs" lines come in opponent order as the runs start.
TEST(Benchmark, RunsEndingInAnyOrderGiveTheSameReport) {
  Bench one;
  sevenOpponents(one);
  one.run();
  const std::string expected = one.h.screen().dump();
  // The own scores add up to 171; 171 / 7 * 5 = 122.14, shown as 122.1. Checking this first keeps
  // the comparisons below from passing on two equally wrong screens.
  ASSERT_NE(expected.find("Adjusted Score: 122.1   (press any key)"), std::string::npos) << expected;

  struct Case {
    int capacity;
    fakes::FakeRunPool::Order order;
  } cases[] = {{3, fakes::FakeRunPool::Order::Reversed},
               {4, fakes::FakeRunPool::Order::Shuffled},
               {7, fakes::FakeRunPool::Order::Shuffled},
               {16, fakes::FakeRunPool::Order::Reversed}};
  for (const auto& c : cases) {
    Bench b;
    sevenOpponents(b);
    b.h.pool.setCapacity(c.capacity);
    b.h.pool.order = c.order;
    int announced = 0;  // runs whose line stood on the screen as they started
    // The original callback is copied before it is replaced, so the wrapper can still answer the
    // reports. The pool calls it from start(), which is the moment the announcement must already
    // be on the screen.
    auto act = b.h.pool.act;
    b.h.pool.act = [&](const Command& command) {
      if (b.h.screen().dump().find(" vs " + command.pieces.back().text + "\n") != std::string::npos) ++announced;
      return act(command);
    };
    b.run();
    EXPECT_EQ(announced, 7) << c.capacity;
    EXPECT_EQ(b.h.screen().dump(), expected) << c.capacity;
    // The fake pool holds back finished runs while it has room and is merely looked at, so this
    // peak is reached only if the benchmark fills the pool before it waits. With capacity 16 the
    // seven opponents are the limit.
    EXPECT_EQ(b.h.pool.mostActive, std::min(c.capacity, 7)) << c.capacity;
    std::vector<std::string> all;
    for (int i = 0; i < 7; ++i) all.push_back("warcode/AB.RED vs o" + std::to_string(i) + ".red");
    std::size_t seen = 0;
    for (const auto& screen : b.screensShown) {
      if (screen.find("Testing redcode") == std::string::npos) continue;
      std::vector<std::string> lines = vsLines(screen);
      // This has to stop the test before std::equal, which reads as many entries of the full list
      // as there are lines.
      ASSERT_LE(lines.size(), all.size());
      // Each testing screen must show the first few announcements of the full list, without gaps,
      // and their number may not fall from one screen to the next.
      EXPECT_TRUE(std::equal(lines.begin(), lines.end(), all.begin())) << screen;
      EXPECT_GE(lines.size(), seen);
      seen = lines.size();
    }
    EXPECT_EQ(seen, all.size()) << c.capacity;
  }
}

// The output file holds the runs' reports in opponent order, whatever order they ended in (it stays
// when the report is cut short).
TEST(Benchmark, OutputFileHoldsTheReportsInOpponentOrder) {
  Bench b;
  sevenOpponents(b);
  // The unfinished group makes the report cut short, which is what keeps the output file there to
  // be read.
  b.opponent("o7.red", "AbAb scores 5\n");  // ends inside a group
  b.h.pool.setCapacity(5);
  b.h.pool.order = fakes::FakeRunPool::Order::Shuffled;
  b.run();
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    expected += b.reports["o" + n + ".red"];
  }
  EXPECT_EQ(readFile("temp$tst.out").value_or("(none)"), expected);
  EXPECT_EQ(b.row(11), "No scores, check test directory");
}

// Any key while the runs go on (Ctrl-C is a key on the raw terminal) ends them all and returns at
// once: no report, no output file, the old one gone too, and the key is used up.
TEST(Benchmark, AKeyStopsTheRunsAndReportsNothing) {
  for (Key stopKey : {Key::character('x'), Key::character(3), Key::scan(kScanUp)}) {
    Bench b;
    sevenOpponents(b);
    writeRaw("temp$tst.out", group(50, "Old by X scores 1"));
    b.h.pool.setCapacity(2);
    int polls = 0;
    b.h.console.onPoll = [&]() -> std::optional<Key> {
      // Two polls find nothing, so the key arrives once runs have started; with a capacity of 2
      // not every opponent can have been started by then.
      if (++polls == 3) return stopKey;
      return std::nullopt;
    };
    b.run();
    EXPECT_EQ(b.h.pool.cancels, 1);
    EXPECT_LT(b.h.pool.commands.size(), 7u);
    EXPECT_EQ(b.h.pool.active(), 0);
    // The one key left is the x that the Bench queued for the report.
    EXPECT_EQ(b.h.console.keys.size(), 1u);  // the report's key was never waited for
    const std::string screen = b.h.screen().dump();
    EXPECT_EQ(screen.find("Opponent"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Adjusted"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("No scores"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists("temp$tst.out"));
  }
}

namespace {

// A benchmark watched without a screen: what it was told, and a stop after some looks.
struct RecordingWatcher final : BenchmarkWatcher {
  std::vector<std::string> events;
  int stopAtLook = 0;  // 0: never
  int looks = 0;
  void starting(const std::string& opponent) override { events.push_back("start " + opponent); }
  void errorOutput(const std::string& text) override { events.push_back("errors " + text); }
  // Looks are counted from 1, so a stopAtLook of 0 is never met. The answer is yes at that one
  // look and no again afterwards, so the first yes has to be enough.
  bool stopWanted() override { return ++looks == stopAtLook; }
};

}  // namespace

// The benchmark itself needs no screen: it tells its watcher what happens, leaves the output file as
// the screen's tests expect, and draws nothing.
TEST(BenchmarkRun, TellsTheWatcherAndGivesTheReport) {
  Bench b;
  b.opponent("a.red", group(20, "Opp by X scores 3"));
  b.opponent("b.red", group(40, "Other by Y scores 6", "Results: 1 2 3"));
  // Only the second run writes to its error output, which shows that a run without any gives the
  // watcher no event.
  b.h.pool.actErrors = [](const Command& c) { return c.pieces.back().text == "b.red" ? "warning\t1\n" : ""; };
  RecordingWatcher watcher;
  const BenchmarkOutcome outcome = runBenchmark(b.h.app.settings, b.h.app.pool, "warcode/AB.RED", watcher);
  EXPECT_EQ(outcome.end, BenchmarkOutcome::End::Report);
  EXPECT_EQ(outcome.name, "AbAb");
  ASSERT_EQ(outcome.report.rows.size(), 2u);
  // The name is what stands before "by", including the blank.
  EXPECT_EQ(outcome.report.rows[1].opponentName, "Other ");
  EXPECT_FALSE(outcome.report.cutShort);
  EXPECT_EQ(outcome.adjusted, std::optional<double>(150));  // (20 + 40) / 2 per 20 rounds
  // The pool has room for one run, so a.red ends before b.red starts and the order of events is
  // fixed.
  EXPECT_EQ(watcher.events, (std::vector<std::string>{"start a.red", "start b.red", "errors warning\t1\n"}));
  EXPECT_FALSE(fs::exists("temp$tst.out"));
  // Blanks and line feeds alone mean that nothing was drawn on the screen model.
  EXPECT_EQ(b.h.screen().dump().find_first_not_of(" \n"), std::string::npos);
  EXPECT_TRUE(b.screensShown.empty());
}

TEST(BenchmarkRun, EndsWithoutScoresOrStopped) {
  struct Case {
    const char* what;
    float rounds;
    const char* mask;
    int stopAtLook;
    BenchmarkOutcome::End end;
    bool runs;  // whether any run started
  } cases[] = {
      {"no rounds", 0, "*.red", 0, BenchmarkOutcome::End::NoScores, false},
      {"no opponents", 20, "none*.red", 0, BenchmarkOutcome::End::NoScores, false},
      {"stopped", 20, "*.red", 2, BenchmarkOutcome::End::Stopped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.opponent("a.red", group(20, "Opp by X scores 3"));
    b.opponent("b.red", group(20, "Opp by X scores 3"));
    b.h.pool.setCapacity(1);
    writeRaw("temp$tst.out", "old");
    b.h.app.settings.benchmarkRounds = c.rounds;
    b.h.app.settings.benchmarkMask = c.mask;
    RecordingWatcher watcher;
    watcher.stopAtLook = c.stopAtLook;
    const BenchmarkOutcome outcome = runBenchmark(b.h.app.settings, b.h.app.pool, "warcode/AB.RED", watcher);
    EXPECT_EQ(outcome.end, c.end);
    // The failure text stays empty here: having no rounds, no opponents or a stop is not an error
    // to explain.
    EXPECT_TRUE(outcome.failure.empty());
    EXPECT_EQ(b.h.pool.commands.empty(), !c.runs);
    // The pool is cancelled just for a stop; the cases without scores end before there is a run to
    // cancel.
    EXPECT_EQ(b.h.pool.cancels, c.end == BenchmarkOutcome::End::Stopped ? 1 : 0);
    EXPECT_FALSE(outcome.adjusted.has_value());
    // Without rounds the old output file is not even looked at; else it is gone.
    EXPECT_EQ(fs::exists("temp$tst.out"), c.rounds <= 0);
    EXPECT_EQ(b.h.screen().dump().find_first_not_of(" \n"), std::string::npos);
  }
}
