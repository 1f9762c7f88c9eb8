// Scored battles and the benchmark with the real pMARS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Text.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "simulator/Benchmark.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"
#include "support/Unwritable.h"
#include "ui/BenchmarkScreen.h"
#include "ui/RunErrorOutput.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = KESTRUNE_FIXTURES;

void writeRaw(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

void copyWarrior(const std::string& name, const std::string& to) { fs::copy_file(kFixtures / name, to); }

// The whole number that ends a pMARS warrior line ("... scores 12").
int scoreAtEnd(const std::string& line) {
  std::size_t at = line.rfind(" scores ");
  EXPECT_NE(at, std::string::npos) << line;
  std::string digits = line.substr(at + 8);
  EXPECT_FALSE(digits.empty()) << line;
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
  return std::stoi(digits);
}

// The scores pMARS wrote for the two warriors, normalised as the program does it.
BattleScores scoresInFile(double rounds) {
  auto lines = splitLines(readFile(kScoreFile).value());
  EXPECT_EQ(lines.size(), 3u);
  return BattleScores{static_cast<int>(scoreAtEnd(lines.at(0)) * 100 / rounds),
                      static_cast<int>(scoreAtEnd(lines.at(1)) * 100 / rounds)};
}

// Three whole numbers and nothing else, as in " 0 18 2    ".
bool threeCounts(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  int n = 0;
  while (in >> word) {
    if (word.find_first_not_of("0123456789") != std::string::npos) return false;
    ++n;
  }
  return n == 3;
}

// A console that keeps every screen it was asked to show.
class RecordingConsole : public fakes::FakeConsole {
 public:
  std::vector<std::string> shown;
  void refresh() override {
    FakeConsole::refresh();
    shown.push_back(screen().dump());
  }
};

struct PmarsTest : ::testing::Test {
  fakes::TempDir dir;
  RecordingConsole console;
  ProcessRunner runner{console, runErrorOutputOn(console.screen())};
  fakes::ScriptedRandom random;
  fakes::FixedClock clock;
  ProcessPool pool{4};
  Platform platform{console, random, runner, clock, pool};
  App app{platform};

  void SetUp() override {
    setBuiltInDefaults(app.settings);
    setRunValues(app.run, app.settings);
    makeDirectory("warcode");
  }
};

const char* kImp = ";Kestrune Warrior\r\n;name AbAb\r\n;assert 1\r\nmov.i  $ 0   , $ 1   \r\nend\r\n";

}  // namespace

TEST_F(PmarsTest, ABattleReadsBackWhatPmarsWrote) {
  copyWarrior("stone.red", "warcode/Ab.red");
  copyWarrior("paper.red", "my paper.red");
  auto scores = runScoredBattle(app, ScoredRunKind::Battle, "warcode/AB.RED", "my paper.red");
  ASSERT_TRUE(scores.has_value());
  EXPECT_EQ(*scores, scoresInFile(10));
  EXPECT_GE(scores->firstScore, 0);
  EXPECT_LE(scores->firstScore, 300);
  EXPECT_LE(scores->firstScore + scores->secondScore, 300);  // 3 a win, 1 each a tie
  EXPECT_GT(scores->firstScore + scores->secondScore, 0);
  EXPECT_EQ(console.suspends, 0);
  EXPECT_EQ(console.screen().dump().find_first_not_of('\n'), std::string::npos);  // nothing shown
}

TEST_F(PmarsTest, ATestWarriorNamedWithShellCharactersIsOneArgument) {
  app.settings.testWarriorFile = "test x;touch y$z.war";
  writeRaw(app.settings.testWarriorFile, ";assert 1\r\njmp 0\r\n");
  writeRaw("warcode/Ab.red", kImp);
  auto scores = runScoredBattle(app, ScoredRunKind::StartTest, "warcode/Ab.red", app.settings.testWarriorFile);
  ASSERT_TRUE(scores.has_value());
  EXPECT_EQ(*scores, scoresInFile(5));
  EXPECT_FALSE(fs::exists("y$z.war"));
  EXPECT_FALSE(fs::exists("y"));
  EXPECT_FALSE(fs::exists("test"));
}

TEST_F(PmarsTest, ABaseCommandWithAPipeRunsThroughTheShell) {
  app.settings.pmarsBaseCommand = "true | pmars -b";
  copyWarrior("stone.red", "warcode/Ab.red");
  copyWarrior("paper.red", "p a$per.red");
  auto scores = runScoredBattle(app, ScoredRunKind::Battle, "warcode/Ab.red", "p a$per.red");
  ASSERT_TRUE(scores.has_value());
  EXPECT_EQ(*scores, scoresInFile(10));
}

TEST_F(PmarsTest, ABaseCommandNamingNoProgramGivesNoScores) {
  writeRaw("warcode/Ab.red", kImp);
  writeRaw("score$.out", "Old scores 30\nOld scores 30\nResults: 10 0 0\n");
  app.settings.pmarsBaseCommand = "kestrune-no-such-pmars -b";
  EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ab.red").has_value());
  app.settings.pmarsBaseCommand = "-b";
  EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ab.red").has_value());
}

// A score file this run cannot write (left read-only or immutable by an earlier run as another user)
// still holds an earlier battle's scores: no kind of scored run may take them for its own.
TEST_F(PmarsTest, AScoreFileThatCannotBeWrittenFailsEveryScoredRun) {
  copyWarrior("stone.red", "warcode/Ab.red");
  copyWarrior("paper.red", "warcode/Ac.red");
  writeRaw("test.war", ";assert 1\r\njmp 0\r\n");
  const std::string stale = "Old by x scores 30\nOld by y scores 30\nResults: 10 0 0\n";
  writeRaw("score$.out", stale);
  fakes::UnwritableFile unwritable("score$.out");
  if (!unwritable.ok()) GTEST_SKIP() << "this file system cannot make a file unwritable";
  EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ac.red").has_value());
  EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::BirthTest, "warcode/Ab.red", "test.war").has_value());
  EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::StartTest, "warcode/Ab.red", "test.war").has_value());
  EXPECT_EQ(readFile("score$.out"), stale);
  EXPECT_NE(console.screen().dump().find("cannot create score$.out: "), std::string::npos);
}

// A score file that is a link leads nowhere: the battle fails and the file it names is untouched,
// also when the link dangles (nothing is created there). A FIFO fails the battle without waiting.
TEST_F(PmarsTest, AScoreFileThatIsALinkOrAFifoFailsTheBattle) {
  ::alarm(60);
  copyWarrior("stone.red", "warcode/Ab.red");
  copyWarrior("paper.red", "warcode/Ac.red");
  makeDirectory("elsewhere");
  writeRaw("elsewhere/notes.txt", "precious\n");
  for (const char* target : {"elsewhere/notes.txt", "elsewhere/missing.txt"}) {
    fs::create_symlink(target, "score$.out");
    EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ac.red").has_value()) << target;
    EXPECT_TRUE(fs::is_symlink("score$.out"));
    fs::remove("score$.out");
  }
  EXPECT_EQ(readFile("elsewhere/notes.txt"), "precious\n");
  EXPECT_FALSE(fs::exists("elsewhere/missing.txt"));
  ASSERT_EQ(::mkfifo("score$.out", 0644), 0);
  EXPECT_FALSE(runScoredBattle(app, ScoredRunKind::Battle, "warcode/Ab.red", "warcode/Ac.red").has_value());
  EXPECT_TRUE(fs::is_fifo("score$.out"));
  ::alarm(0);
}

// The benchmark's output file that cannot be written holds an earlier benchmark's report: it is
// not shown as this one's.
TEST_F(PmarsTest, ABenchmarkOutputFileThatCannotBeWrittenGivesNoScores) {
  makeDirectory("hill");
  copyWarrior("stone.red", "hill/stone.red");
  writeRaw("warcode/Ab.red", kImp);
  app.settings.benchmarkMask = "hill/*.red";
  writeRaw("temp$tst.out", "AbAb by x scores 60\nOld by y scores 0\nResults: 20 0 0\n");
  fakes::UnwritableFile unwritable("temp$tst.out");
  if (!unwritable.ok()) GTEST_SKIP() << "this file system cannot make a file unwritable";
  console.type(" ");
  benchmarkWarrior(app, "warcode/AB.RED");
  const std::string screen = console.screen().dump();
  EXPECT_NE(screen.find("No scores, check test directory"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Adjusted Score:"), std::string::npos) << screen;
}

// Every fixture warrior as a benchmark opponent: a row for each one pMARS accepts, in file name
// order, named as pMARS names it up to " by " and cut to 15 characters.
TEST_F(PmarsTest, BenchmarkAgainstTheFixtureWarriors) {
  makeDirectory("hill");
  for (const auto& e : fs::directory_iterator(kFixtures))
    if (e.path().extension() == ".red")
      copyWarrior(e.path().filename().string(), "hill/" + e.path().filename().string());
  writeRaw("hill/broken.red", ";name Broken\n;assert 1\nfoo 1, 2\nend\n");  // pMARS refuses it
  writeRaw("warcode/Ab.red", kImp);
  app.settings.benchmarkMask = "HILL/*.RED";
  console.onPoll = [] { return std::optional<Key>(); };  // no key while the battles run
  console.type(" ");

  benchmarkWarrior(app, "warcode/AB.RED");

  // While the battles ran: one line per file as its battle started, and pMARS's complaint about the
  // broken one.
  const std::string& lastRunScreen = console.shown.at(console.shown.size() - 1);
  // Runs go on four at once: pMARS's complaint follows the broken one's line, below the lines of
  // the runs started meanwhile.
  const std::size_t brokenLine = lastRunScreen.find("warcode/AB.RED vs HILL/broken.red\n");
  ASSERT_NE(brokenLine, std::string::npos) << lastRunScreen;
  EXPECT_NE(lastRunScreen.find("\nError in line 3", brokenLine), std::string::npos) << lastRunScreen;
  EXPECT_NE(lastRunScreen.find("warcode/AB.RED vs HILL/imp.red\n"), std::string::npos) << lastRunScreen;
  EXPECT_NE(lastRunScreen.find("warcode/AB.RED vs HILL/tabbed.red\n"), std::string::npos) << lastRunScreen;

  struct Row {
    const char* name;  // the 15-character name column
    bool alwaysTies;   // an imp against an imp or against a warrior that never attacks
  };
  const std::vector<Row> expected = {
      {"Little Imp     ", true},  {"The Imp With A ", true},  {"Unknown        ", true},
      {"Paper Boat     ", false}, {"Seeker         ", false}, {"Sitter         ", true},
      {"Stand          ", true},  {"Stone Dwarf    ", false}, {"Tabbed Dwarf   ", false},
  };
  const ScreenModel& s = console.screen();
  EXPECT_EQ(s.rowTextTrimmed(2), "Opponent         Scores    Results    Performance of AbAb");
  double total = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string row = s.rowText(4 + static_cast<int>(i));
    EXPECT_EQ(row.substr(0, 16), std::string(expected[i].name) + " ") << row;
    double own = parseNumber(row.substr(20, 4));
    total += own;
    if (expected[i].alwaysTies) {
      EXPECT_EQ(row.substr(16, 22), " 20  20    0 0 20     ") << row;
    }
    std::size_t stars = static_cast<std::size_t>(40 * own / 60);
    EXPECT_EQ(row.substr(38), std::string(stars, '*') + std::string(42 - stars, ' ')) << row;
    EXPECT_TRUE(threeCounts(row.substr(26, 12))) << row;
  }
  const int rule = 4 + static_cast<int>(expected.size());
  EXPECT_EQ(s.rowTextTrimmed(rule), "--------         ------    -------    ---------=---------=---------=---------=");
  EXPECT_EQ(
      s.rowTextTrimmed(rule + 1),
      "Adjusted Score:" + longNumberText(std::floor(10 * (total / expected.size()) / 0.2) / 10) + "   (press any key)");
  EXPECT_FALSE(fs::exists("temp$tst.out"));
  EXPECT_FALSE(fs::exists("temp$tst.bat"));
}
