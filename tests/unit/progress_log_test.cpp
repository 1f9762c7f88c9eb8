// The progress log: its rows read back as written; the file refused or taken as it stands (a new
// file, another header, a row cut off, places that cannot be written); rows that cannot be written
// said once while the log keeps whole rows only; the tally of an evolution against what the run
// did and what it left on disk; the chart's points against the rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "base/Text.h"
#include "evolution/Engine.h"
#include "evolution/PopulationTally.h"
#include "evolution/ProgressLog.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFile.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "support/FakePool.h"
#include "support/Fakes.h"
#include "support/FileFaults.h"
#include "support/TestSeed.h"
#include "support/Unwritable.h"
#include "ui/ProgressChart.h"

using namespace kestrune;
using kestrune::fakes::FakeRunPool;
using kestrune::fakes::TempDir;
using kestrune::fakes::testSeed;

namespace {

ProgressRow sampleRow() {
  ProgressRow r;
  r.time = "2026-12-26T00:13:31Z";
  r.seconds = 60.04;
  r.iteration = 123456789012;
  r.survivalScore = 117;
  r.warriors = 230;
  r.births = 40211;
  r.removals = 40100;
  r.battles = 39876;
  r.battlesPerSecond = 664.55;
  r.meanInstructionLines = 12.3456;
  r.lineages = 7;
  r.largestLineageShare = 0.4;
  r.bestHallScore = 187.5;
  r.distinctCodes = 181;
  r.meanHallScore = 150.25;
  r.hallOpponents = 6;
  r.hallMask = "hill/*.red";
  r.hallRounds = 20;
  return r;
}

// The columns of the first logs, as a log of an older version holds them (a fixture written by it).
const std::string kOldLogPath = std::string(KESTRUNE_FIXTURES) + "/progress-log-13-columns.csv";
const std::string kOldHeader =
    "time,seconds,iteration,survival_score,warriors,births,removals,battles,battles_per_second,mean_lines,lineages,"
    "largest_lineage_share,best_hall_score";
ProgressLayout oldLayout() { return progressLayout(kOldHeader).value(); }

std::string content(const std::string& path) { return readFile(path).value_or("<none>"); }

const std::string kHeaderLine = progressLogHeader() + "\r\n";

TEST(ProgressRows, ARowReadsBackAsItWasWritten) {
  ProgressRow full = sampleRow();
  ProgressRow bare = sampleRow();
  bare.meanInstructionLines.reset();
  bare.largestLineageShare.reset();
  bare.bestHallScore.reset();
  bare.distinctCodes.reset();
  bare.meanHallScore.reset();
  bare.hallOpponents.reset();
  bare.hallMask.clear();
  bare.hallRounds.reset();
  bare.warriors = 0;
  ProgressRow quoted = sampleRow();
  quoted.hallMask = "a,\"b\" *.red";
  EXPECT_EQ(progressLogHeader(), kOldHeader + ",distinct_codes,mean_hall_score,hall_opponents,hall_mask,hall_rounds");
  EXPECT_EQ(progressRowText(full),
            "2026-12-26T00:13:31Z,60.0,123456789012,117,230,40211,40100,39876,664.5,12.35,7,0.400,187.5,181,150.25,6,"
            "hill/*.red,20");
  EXPECT_EQ(progressRowText(bare), "2026-12-26T00:13:31Z,60.0,123456789012,117,0,40211,40100,39876,664.5,,7,,,,,,,");
  EXPECT_EQ(progressRowText(full, oldLayout()),
            "2026-12-26T00:13:31Z,60.0,123456789012,117,230,40211,40100,39876,664.5,12.35,7,0.400,187.5");
  EXPECT_NE(progressRowText(quoted).find(",\"a,\"\"b\"\" *.red\","), std::string::npos) << progressRowText(quoted);
  for (const ProgressRow& r : {full, bare, quoted}) {
    std::optional<ProgressRow> back = parseProgressRow(progressRowText(r) + "\r");
    ASSERT_TRUE(back) << progressRowText(r);
    EXPECT_EQ(progressRowText(*back), progressRowText(r));
    EXPECT_EQ(back->hallMask, r.hallMask);
  }
}

TEST(ProgressRows, LinesThatAreNoWholeRowAreNotRows) {
  const std::string good = progressRowText(sampleRow());
  for (const std::string& line :
       std::vector<std::string>{std::string(), good.substr(0, good.size() - 6), good + ",1",
                                "2026-12-26 00:13:31,60.0,1,117,230,1,1,1,1.0,12.35,7,0.400,",
                                "2026-12-26T00:13:31Z,60.0,1,117,-3,1,1,1,1.0,12.35,7,0.400,",
                                "2026-12-26T00:13:31Z,60.0,1,117,2.5,1,1,1,1.0,12.35,7,0.400,",
                                "2026-12-26T00:13:31Z,60.0,x,117,230,1,1,1,1.0,12.35,7,0.400,",
                                "2026-12-26T00:13:31Z,60.0,1,117,230,1,1,1,1.0,nan,7,0.400,", kOldHeader})
    EXPECT_FALSE(parseProgressRow(line, oldLayout())) << line;
  EXPECT_TRUE(parseProgressRow("2026-12-26T00:13:31Z,60.0,1,117,230,1,1,1,1.0,12.35,7,0.400,", oldLayout()));
  for (const std::string& line : {good + ",1", good.substr(0, good.rfind(',')),
                                  good.substr(0, good.find("181")) + "-1" + good.substr(good.find("181") + 3)})
    EXPECT_FALSE(parseProgressRow(line)) << line;
}

// Values no run reaches, as an edited log may hold them: read back as written, or not rows at all.
TEST(ProgressRows, HugeValuesReadBackOrAreNoRows) {
  ProgressRow r = sampleRow();
  r.seconds = 1.4e78;
  r.iteration = 1.2666666666666667e71;
  r.battlesPerSecond = 1e300;
  r.bestHallScore = 3e200;
  const std::string text = progressRowText(r);
  EXPECT_GT(text.size(), 300u);
  std::optional<ProgressRow> back = parseProgressRow(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seconds, r.seconds);
  EXPECT_NEAR(back->iteration / r.iteration, 1, 1e-14);  // 15 digits are written
  EXPECT_EQ(progressRowText(*back), text);
  for (const char* count : {"1e30", "9007199254740993", "4294967296"})
    EXPECT_FALSE(parseProgressRow(std::string("2026-12-26T00:13:31Z,1.0,1,117,") + count + ",1,1,1,1.0,12.35,7,0.400,",
                                  oldLayout()))
        << count;
}

TEST(ProgressRows, ALogIsReadPastLinesThatAreNoRows) {
  const std::string row = progressRowText(sampleRow());
  // Starting at -1 shows that the call sets the number itself. The expected 1 is the garbage line
  // alone: neither the header nor the end of the text after the last newline counts as skipped.
  int skipped = -1;
  // The second row ends in a bare "\n", so both line endings have to be understood within one log.
  std::vector<ProgressRow> rows =
      readProgressRows("run.csv", kHeaderLine + row + "\r\ngarbage\r\n" + row + "\n", &skipped);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(skipped, 1);
  // A try block is used because the status and the message are checked as well as the type. The
  // name passed in has to appear in the message, so that a user can tell which file was refused.
  try {
    readProgressRows("other.csv", "rank,cell,name\r\n" + row + "\r\n");
    FAIL() << "another header was taken";
  } catch (const LogRefused& refused) {
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(std::string(refused.what()).find("other.csv"), std::string::npos);
  }
}

// GoogleTest builds a new fixture for each test, so every test here starts with its own TempDir
// and no run.csv left by another.
class LogFile : public ::testing::Test {
 protected:
  TempDir dir;
  void write(const std::string& text) { writeFileAtomic("run.csv", text); }
  // Returns the status of the refusal, or 0 if the log opened. On the way it checks that the
  // message is a single line and names the path. Exceptions of other types pass through and fail
  // the test.
  int refusal(const std::string& path) {
    try {
      ProgressLogFile log(path);
    } catch (const LogRefused& refused) {
      EXPECT_EQ(std::string(refused.what()).find('\n'), std::string::npos);
      EXPECT_NE(std::string(refused.what()).find(path), std::string::npos) << refused.what();
      return refused.status;
    }
    return 0;
  }
};

TEST_F(LogFile, ANewOrEmptyFileGetsTheHeaderAndRowsFollowIt) {
  // "<new>" is a marker for no file at all, as opposed to an empty one. The third case is the
  // first 17 bytes of the header without a line end, as a write cut short would leave it; it has
  // to be completed, not refused as another header.
  for (const std::string& before : {std::string("<new>"), std::string(), kHeaderLine.substr(0, 17)}) {
    removeFile("run.csv");
    if (before != "<new>") write(before);
    {
      // The inner scope closes the log before the file is read back. append returns an empty
      // optional on success and the reason as text on failure, hence EXPECT_FALSE.
      ProgressLogFile log("run.csv");
      EXPECT_FALSE(log.append(sampleRow()));
    }
    EXPECT_EQ(content("run.csv"), kHeaderLine + progressRowText(sampleRow()) + "\r\n") << "before: " << before;
  }
}

TEST_F(LogFile, AnotherRunAppendsAfterTheRowsThere) {
  { ProgressLogFile("run.csv").append(sampleRow()); }
  ProgressRow second = sampleRow();
  // One more iteration makes the two rows differ, so their order in the file can be checked. Each
  // log above and below is a temporary that closes at the end of its statement, as separate runs
  // would.
  second.iteration += 1;
  { ProgressLogFile("run.csv").append(second); }
  EXPECT_EQ(content("run.csv"), kHeaderLine + progressRowText(sampleRow()) + "\r\n" + progressRowText(second) + "\r\n");
}

TEST_F(LogFile, ALastRowCutShortIsCutOff) {
  const std::string row = progressRowText(sampleRow()) + "\r\n";
  // The 30 bytes kept end inside the iteration: "2026-12-26T00:13:31Z,60.0,1234". If this piece
  // stayed, the next row would be joined to it and both would be lost to a reader.
  write(kHeaderLine + row + row.substr(0, 30));
  { ProgressLogFile("run.csv").append(sampleRow()); }
  EXPECT_EQ(content("run.csv"), kHeaderLine + row + row);
}

TEST_F(LogFile, AFileWithAnotherFirstLineIsRefusedUntouched) {
  for (const std::string& other :
       std::vector<std::string>{std::string("rank,cell,name,adjusted\r\n1,Aa,AaAa,100\r\n"), std::string("hello"),
                                progressLogHeader() + ",time\r\n", "time,seconds,iteration\r\n", "a,b,a,\r\n"}) {
    write(other);
    EXPECT_EQ(refusal("run.csv"), 2) << other;
    EXPECT_EQ(content("run.csv"), other);
  }
}

// A log an older version began (a column fewer) and a log with a column of its own (put in by
// hand, or by a newer version) are read by their columns' names, and a run appends to them in the
// file's own columns: the file stays one table, each row as long as its header.
TEST_F(LogFile, OlderLogsAndLogsWithColumnsOfTheirOwnAreReadAndAppendedInTheirColumns) {
  const std::string old = readFile(kOldLogPath).value();
  const std::string own =
      "time,note,iteration,seconds,survival_score,warriors,births,removals,battles,"
      "battles_per_second,mean_lines,lineages,largest_lineage_share,best_hall_score,distinct_codes\r\n"
      "2026-12-26T00:13:31Z,\"hand, written\",500,60.0,117,230,1,1,1,1.0,12.35,7,0.400,,9\r\n";
  struct Case {
    std::string text;
    std::size_t rowsBefore;
    bool distinctCodes;  // the log has the column
  };
  for (const Case& c : {Case{old, 3, false}, Case{own, 1, true}}) {
    write(c.text);
    std::vector<ProgressRow> before = readProgressRows("run.csv", c.text);
    ASSERT_EQ(before.size(), c.rowsBefore);
    for (const ProgressRow& r : before) EXPECT_EQ(r.distinctCodes.has_value(), c.distinctCodes);
    { EXPECT_FALSE(ProgressLogFile("run.csv").append(sampleRow())); }
    const std::string after = content("run.csv");
    ASSERT_EQ(after.compare(0, c.text.size(), c.text), 0) << "the rows there are kept";
    const std::vector<std::string> lines = splitLines(after);
    ASSERT_EQ(lines.size(), c.rowsBefore + 2);
    EXPECT_EQ(csvRecordFields(lines.back()).size(), csvRecordFields(lines.front()).size()) << lines.back();
    int skipped = -1;
    std::vector<ProgressRow> rows = readProgressRows("run.csv", after, &skipped);
    EXPECT_EQ(skipped, 0);
    ASSERT_EQ(rows.size(), c.rowsBefore + 1);
    EXPECT_EQ(rows.back().iteration, sampleRow().iteration);
    EXPECT_EQ(rows.back().warriors, sampleRow().warriors);
    EXPECT_EQ(rows.back().distinctCodes, c.distinctCodes ? sampleRow().distinctCodes : std::nullopt);
    EXPECT_FALSE(rows.back().meanHallScore) << "a column the file does not have is not written";
  }
  EXPECT_EQ(readProgressRows("own.csv", own).front().iteration, 500);
}

// The README's table of the columns is the column table's: every column in its order, with its line.
TEST(ProgressRows, TheReadmeTableIsTheColumnTable) {
  const std::string readme = readFile(std::string(KESTRUNE_FIXTURES) + "/../../README.md").value_or("");
  ASSERT_FALSE(readme.empty());
  const std::vector<std::string> lines = splitLines(readme);
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "| Column | What it holds |") ++at;
  ASSERT_LT(at + 2, lines.size()) << "the README has no table of the log's columns";
  std::vector<std::string> table;
  for (std::size_t i = at + 2; i < lines.size() && !lines[i].empty() && lines[i][0] == '|'; ++i)
    table.push_back(lines[i]);
  std::vector<std::string> columns;
  for (const ProgressColumn& c : progressColumns())
    columns.push_back("| `" + std::string(c.name) + "` | " + c.meaning + " |");
  EXPECT_EQ(table, columns);
}

TEST_F(LogFile, APlaceThatCannotBeWrittenIsRefusedWithStatus1) {
  makeDirectory("adir");
  writeFileAtomic("afile", "x");
  // Opening a FIFO for writing normally blocks until a reader comes. If the log did that, this
  // test would hang rather than fail.
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  EXPECT_EQ(refusal("adir"), 1);           // a directory under the name
  EXPECT_EQ(refusal("afile/run.csv"), 1);  // a file where the directory should be
  EXPECT_EQ(refusal("missing/run.csv"), 1);
  EXPECT_EQ(refusal("fifo"), 1);  // refused at once, not waited on
  // The file gets a valid header first, so that the failing write is the only reason left for a
  // refusal. Otherwise status 2 for the content could come up instead of 1.
  write(kHeaderLine);
  fakes::UnwritableFile unwritable("run.csv");
  if (!unwritable.ok()) GTEST_SKIP() << "the file system would not make the log unwritable";
  EXPECT_EQ(refusal("run.csv"), 1);
}

TEST_F(LogFile, ARowThatCannotBeWrittenLeavesTheLogAsItWas) {
  ProgressLogFile log("run.csv");
  ASSERT_FALSE(log.append(sampleRow()));
  // The content after one good row is the reference: after the failed append the file must match
  // it byte for byte, with no part of the second row left behind.
  const std::string before = content("run.csv");
  {
    // The faults last only as long as this object. Once the scope ends, the same open log must
    // take rows again without being reopened.
    fakes::FileFaults faults;
    faults.failWrites("run.csv", ENOSPC);
    std::optional<std::string> why = log.append(sampleRow());
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("No space left on device"), std::string::npos) << *why;
  }
  EXPECT_EQ(content("run.csv"), before);
  EXPECT_FALSE(log.append(sampleRow()));
  EXPECT_EQ(content("run.csv"), before + progressRowText(sampleRow()) + "\r\n");
}

// A 6 x 6 population of warriors of 1 to 8 lines in two lineages per column.
void writePopulation(const Settings& s, std::mt19937_64& random) {
  makeDirectory(s.warriorDir);
  MersenneRandom lines;
  // The line generator is seeded from the test's own generator, so one seed fixes the whole
  // population.
  lines.seed(random());
  for (int x = 1; x <= s.grid(); ++x)
    for (int y = 1; y <= s.grid(); ++y) {
      // About a third of the cells stay empty, which leaves room for births.
      if (random() % 3 == 0) continue;
      const int n = 1 + static_cast<int>(random() % 8);
      std::vector<std::string> text;
      // The first cell code in the name marks the lineage. Within a column it depends only on
      // whether y is odd or even: y = 1, 3, 5 give the code of (x, 2) and y = 2, 4, 6 that of (x,
      // 1). countOnDisk takes these first two characters back out.
      writeWarriorHeader(text, cellCode(x, 1 + (y % 2)) + cellCode(x, y));
      for (int i = 1; i <= n; ++i) text.push_back(generateLine(s, lines, newLocalChance(s, lines), i, n));
      text.push_back("end");
      writeLinesAtomic(warriorPath(s, x, y), text);
    }
}

// Scores that follow from the two files' lengths: the same warriors always give the same battle.
std::string standInScores(const Command& c) {
  std::vector<std::size_t> sizes;
  // Only the argument pieces name warrior files. A file that cannot be read counts as length 0,
  // while fewer than two arguments make at() throw below.
  for (const CommandPiece& p : c.pieces)
    if (p.kind == CommandPiece::Kind::Argument) sizes.push_back(readFile(p.text).value_or("").size());
  // The weights are swapped for the second warrior, so different lengths can give different
  // scores. With lengths 100 and 120, a is 1060 and b is 1140; modulo 6 that is 4 and 0, giving
  // scores 25 and 5. Lengths that differ by a multiple of 3 tie, so ties occur too.
  const std::size_t a = sizes.at(0) * 7 + sizes.at(1) * 3, b = sizes.at(1) * 7 + sizes.at(0) * 3;
  return "First by A scores " + std::to_string(5 * (1 + a % 6)) + "\nSecond by B scores " +
         std::to_string(5 * (1 + b % 6)) + "\nResults: 1 2 3\n";
}

// What a fresh look at the disk gives.
struct DiskCount {
  int warriors = 0;
  int lineages = 0;
  double largestShare = 0;
  double meanLines = 0;
  int distinctCodes = 0;  // warriors of distinct instruction lines
};
DiskCount countOnDisk(const Settings& s) {
  DiskCount d;
  std::vector<std::string> codes;
  std::set<std::vector<std::string>> instructions;
  double lines = 0;
  for (int x = 1; x <= s.grid(); ++x)
    for (int y = 1; y <= s.grid(); ++y) {
      std::optional<std::string> name = readWarriorName(warriorPath(s, x, y));
      if (!name) continue;
      ++d.warriors;
      codes.push_back(name->substr(0, 2));
      const std::vector<std::string> own = readInstructionLines(warriorPath(s, x, y)).value();
      lines += static_cast<double>(own.size());
      instructions.insert(own);
    }
  d.distinctCodes = static_cast<int>(instructions.size());
  std::sort(codes.begin(), codes.end());
  std::size_t largest = 0;
  for (const std::string& c : codes)
    largest = std::max(largest, static_cast<std::size_t>(std::count(codes.begin(), codes.end(), c)));
  d.lineages = static_cast<int>(std::set<std::string>(codes.begin(), codes.end()).size());
  d.largestShare = codes.empty() ? 0 : static_cast<double>(largest) / static_cast<double>(codes.size());
  d.meanLines = codes.empty() ? 0 : lines / static_cast<double>(codes.size());
  return d;
}

// The tally kept from the events against the run and against the files it leaves, at several
// numbers of jobs with runs ending in any order; settings and seeds drawn at random.
TEST(Tally, TheCountsFromTheEventsMatchTheRunAndTheFilesLeft) {
  const std::uint64_t seed = testSeed("tally");
  std::mt19937_64 random(seed);
  int compared = 0;
  for (int round = 0; round < 6; ++round) {
    TempDir dir;
    Settings s;
    setBuiltInDefaults(s);
    s.gridSize = 6;
    s.alwaysRemoveLosers = static_cast<float>(random() % 2);
    s.removeTieRate = (random() % 2) ? 0.3f : 0.0f;
    s.scoreAdjustInterval = 20;
    s.lineChangeRate = 0.3f;
    writePopulation(s, random);
    RunState run;
    setRunValues(run, s);
    FakeRunPool pool(1 + static_cast<int>(random() % 4));
    pool.order = FakeRunPool::Order::Shuffled;
    pool.reseed(random());
    pool.act = standInScores;
    PopulationTally tally(s, true);
    const DiskCount before = countOnDisk(s);
    ASSERT_EQ(tally.warriors(), before.warriors);
    const double iterations = 50 + static_cast<double>(random() % 200);
    const double first = run.iteration;
    MersenneRandom streams;
    streams.seed(random());
    EngineInputs inputs{s, run, streams, pool};
    EngineControl untilTheLimit;
    const EvolutionOutcome outcome = runEngine(inputs, untilTheLimit, {&tally}, EvolutionLimits{iterations});
    SCOPED_TRACE("round " + std::to_string(round) + ", jobs " + std::to_string(pool.capacity()));
    if (outcome.end != EvolutionEnd::Limit) continue;  // the population died out: nothing to compare
    ++compared;
    // Every counted iteration is a birth or a battle.
    EXPECT_EQ(static_cast<double>(tally.births() + tally.battles()), run.iteration - first);
    EXPECT_EQ(tally.warriors(),
              before.warriors + static_cast<int>(tally.births()) - static_cast<int>(tally.removals()));
    tally.refreshLines();
    const DiskCount after = countOnDisk(s);
    EXPECT_EQ(tally.warriors(), after.warriors);
    EXPECT_EQ(tally.lineages(), after.lineages);
    if (after.warriors > 0) {
      EXPECT_DOUBLE_EQ(tally.largestLineageShare().value(), after.largestShare);
      EXPECT_NEAR(tally.meanInstructionLines().value(), after.meanLines, 1e-9);
    }
    EXPECT_EQ(tally.distinctCodes(), after.distinctCodes);
    EXPECT_FALSE(PopulationTally(s, false).distinctCodes()) << "a tally that does not read lines cannot tell";
  }
  std::printf("tally: %d of 6 runs compared\n", compared);
}

// The tests change run and extras after the recorder has been made and expect later rows to show
// it. Both therefore have to outlive the recorder and be the very objects it was given.
class Recorder : public ::testing::Test {
 protected:
  TempDir dir;
  Settings s;
  RunState run;
  RunExtras extras;
  std::vector<std::string> said;
  int saves = 0;

  void SetUp() override {
    setBuiltInDefaults(s);
    s.gridSize = 4;
    setRunValues(run, s);
    // The directory exists but holds no warriors, so the tally starts from an empty population.
    makeDirectory(s.warriorDir);
  }
  std::vector<ProgressRow> rows() { return readProgressRows("run.csv", content("run.csv")); }
};

TEST_F(Recorder, ARowAtTheStartAtEveryIntervalAndAtTheEnd) {
  PopulationTally tally(s, true);
  ProgressRecorder recorder(std::make_unique<ProgressLogFile>("run.csv"), 60, tally, run, extras, [&] { ++saves; });
  recorder.setSay([&](const std::string& line) { said.push_back(line); });
  const auto t0 = ProgressRecorder::Clock::time_point{} + std::chrono::hours(1);
  recorder.start(t0);
  tally.scores("AaAa", 100, "BbBb", 50);
  recorder.tick(t0 + std::chrono::seconds(59));  // not yet due
  run.iteration = 10;
  for (int i = 0; i < 119; ++i) tally.scores("AaAa", 100, "BbBb", 50);
  recorder.tick(t0 + std::chrono::seconds(60));
  extras.bestHallScore = [] { return 201.5; };
  extras.meanHallScore = [] { return 150.5; };
  extras.hallMask = "*.red";
  extras.hallOpponents = 6;
  extras.hallRounds = 20;
  recorder.end(t0 + std::chrono::seconds(90));
  const std::vector<ProgressRow> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(saves, 1);  // the end is saved by the run itself
  EXPECT_DOUBLE_EQ(r[0].seconds, 0);
  EXPECT_DOUBLE_EQ(r[1].seconds, 60);
  EXPECT_DOUBLE_EQ(r[1].iteration, 10);
  EXPECT_EQ(r[1].battles, 120u);
  EXPECT_DOUBLE_EQ(r[1].battlesPerSecond, 2);
  EXPECT_DOUBLE_EQ(r[2].battlesPerSecond, 0);
  EXPECT_FALSE(r[1].bestHallScore);
  EXPECT_EQ(r[2].bestHallScore, 201.5);
  EXPECT_EQ(r[2].meanHallScore, 150.5);
  EXPECT_EQ(r[2].hallMask, "*.red");
  EXPECT_EQ(r[2].hallOpponents, 6);
  EXPECT_EQ(r[2].hallRounds, 20);
  EXPECT_FALSE(r[1].hallOpponents);
  EXPECT_FALSE(r[0].meanInstructionLines);  // no warrior
  EXPECT_EQ(r[0].distinctCodes, 0);
  EXPECT_TRUE(said.empty());
}

TEST_F(Recorder, RowsThatCannotBeWrittenAreSaidOnceAndTheNextOneGoesIn) {
  PopulationTally tally(s, false);
  // Saving the counters fails at every due tick here. The exception must not leave the recorder;
  // it becomes a message, said once.
  ProgressRecorder recorder(std::make_unique<ProgressLogFile>("run.csv"), 1, tally, run, extras,
                            [&] { throw IoError(kErrorDiskFull, "warcode/kestrune.dat: No space left on device"); });
  recorder.setSay([&](const std::string& line) { said.push_back(line); });
  const auto t0 = ProgressRecorder::Clock::time_point{} + std::chrono::hours(1);
  recorder.start(t0);
  {
    fakes::FileFaults faults;
    faults.failWrites("run.csv", ENOSPC);
    // Three ticks, each due, each failing both to save and to write: six failures that may give
    // only two messages.
    for (int i = 1; i <= 3; ++i) recorder.tick(t0 + std::chrono::seconds(i));
  }
  // The faults are gone by now, so the row at the end goes in. The three lost rows are not written
  // later, which is why the log holds seconds 0 and 4 only.
  recorder.end(t0 + std::chrono::seconds(4));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0],
            "kestrune: cannot save the counters beside the log's row: warcode/kestrune.dat: No space left on device");
  EXPECT_EQ(said[1], "kestrune: cannot write the log run.csv: No space left on device; the evolution goes on");
  const std::vector<ProgressRow> r = rows();
  ASSERT_EQ(r.size(), 2u);  // the start and the end
  EXPECT_DOUBLE_EQ(r[1].seconds, 4);
}

// The points of a series' polylines, in order.
std::vector<std::pair<double, double>> seriesPoints(const std::string& svg, const std::string& cssClass) {
  std::vector<std::pair<double, double>> points;
  // The closing quote belongs to the search text, so a class that merely begins with cssClass does
  // not match.
  const std::string start = "<polyline class=\"series " + cssClass + "\"";
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    // 9 is the length of the searched text, from its leading space to its opening quote, so from
    // stands on the first coordinate.
    const std::size_t from = svg.find(" points=\"", at) + 9, to = svg.find('"', from);
    std::istringstream list(svg.substr(from, to - from));
    std::string point;
    while (list >> point) {
      const std::size_t comma = point.find(',');
      points.emplace_back(std::stod(point.substr(0, comma)), std::stod(point.substr(comma + 1)));
    }
  }
  return points;
}

// Each point is the value put on a straight scale: value = a + b * coordinate for one a and b.
void expectOnOneScale(const std::vector<double>& values, const std::vector<double>& coordinates, const char* what) {
  ASSERT_EQ(values.size(), coordinates.size()) << what;
  // The lowest and the highest value fix the straight line, and the other points must lie on it
  // within 0.02. Values 10, 20, 30 at coordinates 300, 200, 100 give a slope of -10, and 20 is
  // expected at 300 - 10 * 10 = 200.
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < values[lo]) lo = i;
    if (values[i] > values[hi]) hi = i;
  }
  // Equal values fix no slope, and the division below would be by zero.
  if (values[hi] == values[lo]) return;
  const double slope = (coordinates[hi] - coordinates[lo]) / (values[hi] - values[lo]);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_NEAR(coordinates[i], coordinates[lo] + slope * (values[i] - values[lo]), 0.02) << what << " point " << i;
}

// Each series of the chart in its own panel (two of one unit share one), one point per row, on the
// panel's scale: straight from 0, or logarithmic for the lineages; the panels one above the other.
TEST(Chart, ThePointsOfEverySeriesAreTheRowsOnTheirScales) {
  const std::uint64_t seed = testSeed("chart");
  std::mt19937_64 random(seed);
  std::vector<ProgressRow> rows;
  double iteration = static_cast<double>(random() % 1000);
  for (int i = 0; i < 5 + static_cast<int>(random() % 100); ++i) {
    ProgressRow r = sampleRow();
    r.iteration = iteration;
    iteration += 1 + static_cast<double>(random() % 5000);
    r.survivalScore = static_cast<double>(50 + random() % 100);
    r.warriors = static_cast<int>(random() % 442);
    r.distinctCodes = static_cast<int>(random() % 442);
    r.lineages = static_cast<int>(1 + random() % 300);
    r.bestHallScore = static_cast<double>(random() % 3000) / 10;
    r.meanHallScore = static_cast<double>(random() % 3000) / 10;
    r.meanInstructionLines = static_cast<double>(random() % 2500) / 100;
    rows.push_back(r);
  }
  const std::string svg = progressChartSvg(rows, "Kestrune evolution in /soup", "run.csv");
  std::vector<double> iterations;
  for (const ProgressRow& r : rows) iterations.push_back(r.iteration);
  auto values = [&](auto of) {
    std::vector<double> v;
    for (const ProgressRow& r : rows) v.push_back(of(r));
    return v;
  };
  struct Group {
    std::vector<std::pair<std::string, std::vector<double>>> series;
  };
  const std::vector<Group> panels{
      {{{"best-hall-score", values([](const ProgressRow& r) { return *r.bestHallScore; })},
        {"mean-hall-score", values([](const ProgressRow& r) { return *r.meanHallScore; })}}},
      {{{"survival-score", values([](const ProgressRow& r) { return r.survivalScore; })}}},
      {{{"warriors", values([](const ProgressRow& r) { return double(r.warriors); })},
        {"distinct-codes", values([](const ProgressRow& r) { return double(*r.distinctCodes); })}}},
      // A logarithmic axis: the logarithm on a straight scale.
      {{{"lineages", values([](const ProgressRow& r) { return std::log10(double(r.lineages)); })}}},
      {{{"mean-lines", values([](const ProgressRow& r) { return *r.meanInstructionLines; })}}},
  };
  double above = -1e9;  // the lowest point of the panels above
  for (const Group& panel : panels) {
    std::vector<double> ys, vs;
    for (const auto& [series, v] : panel.series) {
      const std::vector<std::pair<double, double>> points = seriesPoints(svg, series);
      ASSERT_EQ(points.size(), rows.size()) << series;
      std::vector<double> x;
      for (const auto& [px, py] : points) {
        x.push_back(px);
        ys.push_back(py);
      }
      expectOnOneScale(iterations, x, series.c_str());
      vs.insert(vs.end(), v.begin(), v.end());
    }
    // The series of a panel share its scale, and higher values stand higher.
    const std::string what = panel.series.front().first + "'s panel";
    expectOnOneScale(vs, ys, what.c_str());
    const auto top = std::max_element(vs.begin(), vs.end()) - vs.begin();
    const auto bottom = std::min_element(vs.begin(), vs.end()) - vs.begin();
    if (vs[top] > vs[bottom]) {
      EXPECT_LT(ys[top], ys[bottom]) << what;
    }
    EXPECT_GT(*std::min_element(ys.begin(), ys.end()), above) << what << " overlaps the panel above";
    above = *std::max_element(ys.begin(), ys.end());
  }
  for (const char* text :
       {">iteration<", ">survival score<", ">best<", ">mean<", ">warriors<", ">of distinct code<",
        ">lineages (on a logarithmic axis)<", ">mean instruction lines<",
        ">hall score against 6 opponents (hill/*.red), 20 rounds:<", ">Kestrune evolution in /soup<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
}

// A log of two populations (the iteration falls) and three runs (rows at 0 seconds): each
// population its own lines in its own colour, named in a legend; a mark where each run began; a
// stretch without hall scores breaks the hall's line, and a log without them has no hall panel. A
// log of an older version (no distinct codes) draws what it has.
TEST(Chart, PopulationsRunsAndRowsWithoutAHallBreakTheLines) {
  std::vector<ProgressRow> rows;
  for (double iteration : {100.0, 200.0, 300.0, 0.0, 50.0, 120.0}) {
    ProgressRow r = sampleRow();
    r.iteration = iteration;
    r.bestHallScore.reset();
    r.meanHallScore.reset();
    rows.push_back(r);
  }
  rows[1].bestHallScore = 10;
  rows[2].bestHallScore = 20;
  for (std::size_t start : {0u, 3u, 4u}) rows[start].seconds = 0;
  const std::string svg = progressChartSvg(rows, "t", "run.csv");
  EXPECT_NE(svg.find(">best<"), std::string::npos);
  EXPECT_EQ(svg.find(">mean<"), std::string::npos) << "a series without values is named";
  auto count = [](const std::string& in, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(svg, "<polyline class=\"series warriors\""), 2u);
  EXPECT_EQ(count(svg, "<polyline class=\"series best-hall-score\""), 1u);
  EXPECT_EQ(count(svg, "<g class=\"panel "), 5u);
  EXPECT_EQ(count(svg, "<line class=\"run-start\""), 3u * 5u);
  EXPECT_NE(svg.find(">population 1: iterations 100 to 300<"), std::string::npos);
  EXPECT_NE(svg.find(">population 2: iterations 0 to 120<"), std::string::npos);
  const std::size_t first = svg.find("<polyline class=\"series warriors\""),
                    second = svg.find("<polyline class=\"series warriors\"", first + 1);
  auto stroke = [&](std::size_t at) { return svg.substr(svg.find("stroke=\"", at), 17); };
  EXPECT_NE(stroke(first), stroke(second)) << "the populations are drawn alike";
  // One population: no legend of populations.
  const std::vector<ProgressRow> one(rows.begin(), rows.begin() + 3);
  EXPECT_EQ(progressChartSvg(one, "t", "run.csv").find(">population 1"), std::string::npos);
  // Without any hall score there is no hall panel; without the newer columns no panel is empty.
  for (ProgressRow& r : rows) {
    r.bestHallScore.reset();
    r.distinctCodes.reset();
  }
  const std::string older = progressChartSvg(rows, "t", "run.csv");
  EXPECT_EQ(older.find("hall score"), std::string::npos);
  EXPECT_EQ(older.find("distinct"), std::string::npos);
  EXPECT_EQ(count(older, "<g class=\"panel "), 4u);
}

// A log of a year at a row a minute: the chart keeps a few points per pixel column, among them the
// highest and the lowest of every series.
TEST(Chart, AVeryLongLogIsDrawnWithWhatCanBeSeen) {
  std::vector<ProgressRow> rows;
  for (int i = 0; i < 525600; ++i) {
    ProgressRow r = sampleRow();
    r.iteration = 3000.0 * 60 * i;
    // The product passes 4 billion at the end of the loop, so it is computed as long long. The
    // result runs from 200 to 440, which leaves 441 and 0 below as the single highest and lowest
    // values.
    r.warriors = 200 + static_cast<int>((static_cast<long long>(i) * 7919) % 241);
    r.survivalScore = 100 + i % 50;
    rows.push_back(r);
  }
  rows[300000].warriors = 441;
  rows[300001].warriors = 0;
  const std::string svg = progressChartSvg(rows, "t", "run.csv");
  EXPECT_LT(svg.size(), 1000000u);
  const std::vector<std::pair<double, double>> points = seriesPoints(svg, "warriors");
  ASSERT_GT(points.size(), 1000u);
  EXPECT_LT(points.size(), 4000u);
  // The names refer to the picture: the top is the smallest y and the bottom the largest, so the
  // starting values lie beyond the opposite ends.
  double top = 1e9, bottom = -1e9;
  for (const auto& [x, y] : points) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  // 441 and 0 warriors: the top and the bottom of the right axis (0 to 500).
  const std::vector<std::pair<double, double>> edges =
      seriesPoints(progressChartSvg({rows[300000], rows[300001]}, "t", "run.csv"), "warriors");
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_NEAR(top, edges[0].second, 0.01);
  EXPECT_NEAR(bottom, edges[1].second, 0.01);
}

// A log of many runs and populations (every row at 0 seconds, every other one lower than the one
// before): a run's mark to a pixel column, the first populations named and the rest counted.
TEST(Chart, ManyRunsAndPopulationsStayAChart) {
  std::vector<ProgressRow> rows;
  for (int i = 0; i < 20000; ++i) {
    ProgressRow r = sampleRow();
    r.seconds = 0;
    r.iteration = (i % 2 == 0) ? 1000.0 * i : 10.0 * i;
    rows.push_back(r);
  }
  const std::string svg = progressChartSvg(rows, "t", "run.csv");
  std::size_t marks = 0;
  for (std::size_t at = svg.find("class=\"run-start\""); at != std::string::npos;
       at = svg.find("class=\"run-start\"", at + 1))
    ++marks;
  EXPECT_GT(marks, 100u * 5u);
  EXPECT_LE(marks, 793u * 5u);
  EXPECT_NE(svg.find(">population 10: "), std::string::npos);
  EXPECT_EQ(svg.find(">population 11: "), std::string::npos);
  EXPECT_NE(svg.find(">and 9990 more populations<"), std::string::npos);
  EXPECT_NE(svg.find("20000 rows, 20000 runs, 10000 populations"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Iterations so large that neighbouring doubles lie far apart: the axis still has a width and a few
// ticks, and the chart is made.
TEST(Chart, HugeIterationsStillMakeAnAxis) {
  // At 1e20 neighbouring doubles are 16384 apart, so 1e20 + 1 is 1e20 again and the second case
  // has two rows at the same iteration. Like the single row, it gives a range of zero width that
  // the axis has to widen by enough to make a difference.
  for (const std::vector<double>& iterations : std::vector<std::vector<double>>{{1e20}, {1e20, 1e20 + 1}, {0, 1e300}}) {
    std::vector<ProgressRow> rows;
    for (double iteration : iterations) {
      ProgressRow r = sampleRow();
      r.iteration = iteration;
      rows.push_back(r);
    }
    const std::string svg = progressChartSvg(rows, "t", "run.csv");
    std::size_t ticks = 0;
    for (std::size_t at = svg.find("text-anchor=\"middle\">"); at != std::string::npos;
         at = svg.find("text-anchor=\"middle\">", at + 1))
      ++ticks;
    EXPECT_GE(ticks, 2u) << iterations.size();  // the axis label and a tick at least
    // The upper limit guards against ticks that advance by less than the spacing of doubles and so
    // would pile up at one place.
    EXPECT_LE(ticks, 30u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  }
}

// An edited log's values, however large or far below 0, and the hall's terms of many runs with a
// long mask: every point lies in its panel, every number is short enough to read, and no text runs
// off the page.
TEST(Chart, HostileValuesStayInTheirPanelsAndOnThePage) {
  std::vector<ProgressRow> rows;
  const double values[] = {-1.7e308, -3, 0.5, 1e20, 1.7e308};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ProgressRow r = sampleRow();
    const double v = values[i];
    r.iteration = v;
    r.survivalScore = v;
    r.bestHallScore = v;
    r.meanHallScore = -v;
    r.meanInstructionLines = v;
    r.hallRounds = 10.0 * static_cast<double>(i + 1);
    r.hallMask = "/home/hobbyist/corewar/hills/94nop/*.red";
    r.lineages = i == 0 ? 2147483647 : 1;
    rows.push_back(r);
  }
  const std::string svg = progressChartSvg(rows, "t", "run.csv");
  const std::string panelStart = "<g class=\"panel ";
  std::size_t panels = 0;
  for (std::size_t at = svg.find(panelStart); at != std::string::npos; at = svg.find(panelStart, at + 1), ++panels) {
    const std::string panel = svg.substr(at, svg.find(panelStart, at + 1) - at);
    std::smatch frame;
    ASSERT_TRUE(
        std::regex_search(panel, frame, std::regex("<rect x=\"84\" y=\"([0-9.]+)\" width=\"792\" height=\"112\"")));
    const double top = std::stod(frame[1]);
    const std::regex point("(?:points=\"| )(-?[0-9.e+]+),(-?[0-9.e+]+)|cx=\"(-?[0-9.e+]+)\" cy=\"(-?[0-9.e+]+)\"");
    std::size_t points = 0;
    for (std::sregex_iterator m(panel.begin(), panel.end(), point), end; m != end; ++m, ++points) {
      const double x = std::stod((*m)[1].matched ? (*m)[1] : (*m)[3]),
                   y = std::stod((*m)[2].matched ? (*m)[2] : (*m)[4]);
      EXPECT_TRUE(x >= 84 - 0.01 && x <= 876 + 0.01 && y >= top - 0.01 && y <= top + 112 + 0.01)
          << panel.substr(0, 40) << ": " << (*m)[0];
    }
    EXPECT_GT(points, 0u) << panel.substr(0, 40);
  }
  EXPECT_EQ(panels, 5u);
  EXPECT_FALSE(std::regex_search(svg, std::regex("[0-9]{17}"))) << "a number of more digits than a reader can take in";
  // Each text's end, at the chart's 7.4 pixels a character, lies on the 960 pixels of the page.
  const std::regex text("<text[^>]* x=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
  std::size_t texts = 0;
  for (std::sregex_iterator m(svg.begin(), svg.end(), text), end; m != end; ++m)
    if ((*m)[0].str().find("text-anchor") == std::string::npos) {
      ++texts;
      EXPECT_LE(std::stod((*m)[1]) + 7.4 * static_cast<double>(shownColumns(shownText((*m)[2].str()))), 960) << (*m)[2];
    }
  EXPECT_GT(texts, 0u) << "no text of the chart was looked at";
}

TEST(Chart, OutsideTextIsEscapedAndMadeValidCharacters) {
  // Bytes that are not valid UTF-8 become U+FFFD, written ef bf bd. A sequence cut short gives one
  // replacement, while overlong forms and surrogates give one per byte. Control characters are
  // replaced as well, the tab included. The last input states its length of 17 because its NUL
  // would otherwise end the string.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain /home/a b", "plain /home/a b"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x8d", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x8d"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {std::string("nul \0 esc \x1b tab \t", 17), "nul \xef\xbf\xbd esc \xef\xbf\xbd tab \xef\xbf\xbd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xmlText(in), out) << in;
}

}  // namespace
