#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/Failures.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"
#include "ui/Evolution.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;

namespace {

// The draw that picks entry k (1-based) of a list of n.
double pickDraw(int k, int n) { return (k - 0.5) / n; }

class Evolution : public ::testing::Test {
 protected:
  TempDir dir;
  Harness h;

  void SetUp() override {
    makeDirectory("warcode");
    h.app.settings.gridSize = 4;
    setRunValues(h.app.run, h.app.settings);
    h.random.fallback = 0.5;
  }

  void writeWarrior(Cell c, const std::string& name) {
    writeLinesAtomic(warriorPath(h.app.settings, c),
                     {";Kestrune Warrior", ";name " + name, ";assert 1", "mov.i  $ 0   , $ 1   ", "end"});
  }
  bool exists(Cell c) { return canOpenForReading(warriorPath(h.app.settings, c)); }
  // The keyboard stays quiet for `quiet` polls; the next poll finds a key.
  void keyAfterPolls(int quiet) {
    h.console.onPoll = [this, quiet]() -> std::optional<Key> {
      if (h.console.polls > quiet) return Key::character('x');
      return std::nullopt;
    };
  }
  // Draws that pick the actor cell and the direction d.
  void pick(Cell actor, int d) {
    for (double v : {pickDraw(actor.x, 4), pickDraw(actor.y, 4), pickDraw(d + 1, 8)}) h.random.values.push_back(v);
  }
  std::string row(int r) { return h.screen().rowTextTrimmed(r); }
  // Row r from column 16 (the panel of a 4 x 4 grid).
  std::string panel(int r) {
    std::string t;
    for (int c = 16; c <= ScreenModel::kColumns; ++c) t += toUtf8(h.screen().cell(r, c).ch);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
};

}  // namespace

TEST_F(Evolution, SurvivalRule) {
  struct Case {
    int a, b;
    float s;
    float losersGo;
    float tieRate;
    bool actorGoes, neighbourGoes;
    int draws;
  };
  const Case cases[] = {
      {110, 100, 95, 1, 0.3f, false, true, 0},   // the loser goes
      {110, 100, 105, 0, 0.3f, false, true, 0},  // below the threshold
      {110, 100, 95, 0, 0.3f, false, false, 0},  // losers stay when the flag is off
      {90, 80, 95, 1, 0.3f, true, true, 0},      // both below the threshold
      {100, 100, 95, 1, 0, false, false, 2},     // tie, never removed
      {100, 100, 95, 1, 1, true, true, 2},       // tie, always removed
      {90, 90, 95, 1, 1, true, true, 0},         // the threshold settles it: no tie draws
      {95, 95, 95, 1, 0, false, false, 2},       // a tie at the threshold is a tie
      {100, 200, 95, 1, 0.3f, true, false, 0},
      // A score exactly at the threshold is not below it, for the winner and for the loser.
      {100, 90, 100, 1, 0.3f, false, true, 0},  // the winner at s stays
      {90, 100, 100, 1, 0.3f, true, false, 0},
      {110, 100, 100, 0, 0.3f, false, false, 0},  // the loser at s stays when losers may stay
      {100, 110, 100, 0, 0.3f, false, false, 0},
  };
  for (const Case& c : cases) {
    h.random.draws = 0;
    h.app.run.currentSurvivalScore = c.s;
    h.app.settings.alwaysRemoveLosers = c.losersGo;
    h.app.settings.removeTieRate = c.tieRate;
    EXPECT_EQ(survivalRule(h.app.settings, h.app.run.currentSurvivalScore, h.random, c.a, c.b),
              (Removals{c.actorGoes, c.neighbourGoes}))
        << c.a << " vs " << c.b << " s=" << c.s;
    EXPECT_EQ(h.random.draws, c.draws) << c.a << " vs " << c.b;
  }
}

TEST_F(Evolution, TheTwoTieDrawsAreIndependent) {
  h.app.settings.removeTieRate = 0.3f;
  h.random.values = {0.1, 0.5};
  EXPECT_EQ(survivalRule(h.app.settings, h.app.run.currentSurvivalScore, h.random, 100, 100), (Removals{true, false}));
  h.random.values = {0.5, 0.1};
  EXPECT_EQ(survivalRule(h.app.settings, h.app.run.currentSurvivalScore, h.random, 100, 100), (Removals{false, true}));
}

TEST_F(Evolution, ThresholdCourse) {
  struct Case {
    double iteration;
    float score;
    float interval;
    float max;
    float expected;
  };
  const Case cases[] = {
      {199, 95, 200, 125, 96},                                                         // the 200th iteration raises it
      {200, 96, 200, 125, 96},    {399, 96, 200, 125, 97}, {199, 125, 200, 125, 125},  // at the maximum it stays
      {5, 130, 200, 125, 125},  // above the maximum it comes down to it
      {199, 95, 0, 125, 95},    // interval 0: no rise, no failure
      {9, 95, -10, 125, 96},    // a negative interval has multiples too
      {16777216, 95, 1, 300, 96},
  };
  for (const Case& c : cases) {
    h.app.run.iteration = c.iteration;
    h.app.run.currentSurvivalScore = c.score;
    h.app.settings.scoreAdjustInterval = c.interval;
    h.app.settings.maxSurvivalScore = c.max;
    endIteration(h.app.settings, h.app.run);
    EXPECT_EQ(h.app.run.iteration, c.iteration + 1);
    EXPECT_EQ(h.app.run.currentSurvivalScore, c.expected) << c.iteration << " interval " << c.interval;
  }
}

TEST_F(Evolution, AKeyEndsItAndNothingIsSaved) {
  writeWarrior({1, 1}, "AaAa");
  writeFileAtomic("warcode/kestrune.dat", " 7 \r\n 95 \r\n");
  h.app.run.iteration = 7;
  keyAfterPolls(0);
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_EQ(h.app.run.iteration, 7);
  EXPECT_EQ(h.random.draws, 0);
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 7 \r\n 95 \r\n");
  // The evolution screen was shown.
  EXPECT_EQ(panel(3), "KESTRUNE 2.7");
  EXPECT_EQ(panel(11), "Iteration 7");
  EXPECT_EQ(panel(15), "Control-c for menu");
}

TEST_F(Evolution, ReproductionIntoAnEmptyNeighbourCounts) {
  writeWarrior({1, 1}, "AaAa");
  pick({1, 1}, 4);  // Aa, right: Ba is empty
  keyAfterPolls(1);
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_TRUE(exists({2, 1}));
  EXPECT_EQ(readWarriorName(warriorPath(h.app.settings, 2, 1)), "AaBa");
  EXPECT_EQ(h.app.run.iteration, 1);
  EXPECT_EQ(panel(9), "Creating AaBa");
  EXPECT_EQ(h.app.gridCache.at(2, 1), "Aa");
  EXPECT_EQ(panel(11), "Iteration 1");
  // Only reproduction: the battle and score rows stay empty.
  for (int r : {5, 6, 7}) EXPECT_EQ(panel(r), "") << r;
  EXPECT_TRUE(h.runner.commands.empty());
  EXPECT_TRUE(h.pool.commands.empty());
}

TEST_F(Evolution, AnEmptyActorCellIsPassedOver) {
  writeWarrior({1, 1}, "AaAa");
  h.random.values = {pickDraw(3, 4), pickDraw(3, 4)};  // Cc: empty, no direction is drawn
  pick({1, 1}, 6);                                     // then Aa, down: Ab
  keyAfterPolls(2);
  runEvolution(h.app);
  EXPECT_EQ(h.app.run.iteration, 1);
  EXPECT_TRUE(exists({1, 2}));
  EXPECT_EQ(h.console.polls, 3);  // the key check comes before every pick
}

TEST_F(Evolution, ARejectedNewbornIsNotCounted) {
  writeWarrior({1, 1}, "AaAa");
  h.app.run.evaluationEnabled = true;
  h.app.run.iteration = 199;
  h.app.settings.scoreAdjustInterval = 200;
  h.pool.act = [](const Command& c) {
    EXPECT_NE(c.line().find(" -r 5 "), std::string::npos);  // a birth test's rounds
    EXPECT_NE(c.line().find("test.war"), std::string::npos);
    return "Child by x scores 0\nTest by y scores 15\nResults: 0 5 0\n";
  };
  pick({1, 1}, 4);
  keyAfterPolls(1);
  runEvolution(h.app);
  EXPECT_FALSE(exists({2, 1}));
  EXPECT_EQ(h.app.run.iteration, 199);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 95);
  EXPECT_EQ(panel(9), "");
}

TEST_F(Evolution, AFailedBirthTestReturnsToTheMainScreen) {
  writeWarrior({1, 1}, "AaAa");
  h.app.run.evaluationEnabled = true;
  h.pool.act = [](const Command&) { return std::string(); };  // no score to read
  pick({1, 1}, 4);
  keyAfterPolls(5);
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_EQ(h.app.run.iteration, 0);
  EXPECT_EQ(h.console.polls, 1);
}

TEST_F(Evolution, EvaluationIsSwitchedOnAfterTheDelay) {
  writeWarrior({1, 1}, "AaAa");
  h.app.settings.birthTesting = 1;
  h.app.settings.delayBeforeTesting = 3000;
  h.app.run.iteration = 3000;
  bool sawDisabled = false;
  h.console.onPoll = [&]() -> std::optional<Key> {
    if (h.console.polls == 1) {
      // The first iteration start: 3000 is not past the delay.
      sawDisabled = panel(13) == "Evaluation disabled" && !h.app.run.evaluationEnabled;
      return std::nullopt;
    }
    return Key::character('q');
  };
  pick({1, 1}, 4);
  runEvolution(h.app);
  EXPECT_TRUE(sawDisabled);
  EXPECT_EQ(h.app.run.iteration, 3001);
  EXPECT_TRUE(h.app.run.evaluationEnabled);
  EXPECT_EQ(panel(13), "Evaluation enabled");
}

TEST_F(Evolution, AnEmptyGridOnlyWaitsForAKey) {
  h.console.type("k");
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_TRUE(h.console.keys.empty());
  EXPECT_EQ(h.app.run.iteration, 0);
}

namespace {

// A battle as pMARS reports it, for scores given per 100 rounds of a 10-round battle.
std::string scoreReport(const std::string& first, int a, const std::string& second, int b) {
  return first + " by Anonymous scores " + std::to_string(a / 10) + "\n" + second + " by Anonymous scores " +
         std::to_string(b / 10) + "\nResults: 1 0 0\n";
}

class Battle : public Evolution {
 protected:
  // The battles' pMARS runs write these reports, one per run; once they are used up, none.
  std::vector<std::string> reports;
  std::function<void()> afterRun;

  void SetUp() override {
    Evolution::SetUp();
    h.pool.act = [this](const Command&) {
      std::size_t n = h.pool.commands.size();
      if (afterRun) afterRun();
      return n <= reports.size() ? reports[n - 1] : std::string();
    };
    writeWarrior({1, 1}, "AaAa");
    writeWarrior({2, 1}, "BaBa");
    pick({1, 1}, 4);  // Aa meets Ba on its right
  }
};

}  // namespace

TEST_F(Battle, TheSurvivalRuleRemovesAfterTheBattle) {
  struct Case {
    int a, b;
    bool actorStays, neighbourStays;
    const char* removing;
  };
  const Case cases[] = {
      {110, 100, true, false, "Removing BaBa"},
      {100, 110, false, true, "Removing AaAa"},
      {90, 80, false, false, "Removing BaBa"},  // the actor first, then the neighbour
      {100, 100, true, true, ""},
  };
  for (const Case& c : cases) {
    TempDir caseDir;  // a fresh working directory with the two warriors
    SetUp();
    h.pool.commands.clear();
    h.console.polls = 0;
    h.app.run.iteration = 0;
    h.app.settings.removeTieRate = 0;
    h.app.gridCache = GridCache{};
    h.app.run.gridCacheValid = false;
    reports = {scoreReport("AaAa", c.a, "BaBa", c.b)};
    keyAfterPolls(1);
    EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
    EXPECT_EQ(exists({1, 1}), c.actorStays) << c.a << " vs " << c.b;
    EXPECT_EQ(exists({2, 1}), c.neighbourStays) << c.a << " vs " << c.b;
    EXPECT_EQ(h.app.gridCache.at(1, 1), c.actorStays ? "Aa" : "  ");
    EXPECT_EQ(h.app.gridCache.at(2, 1), c.neighbourStays ? "Ba" : "  ");
    EXPECT_EQ(panel(8), c.removing);
    EXPECT_EQ(panel(5), "AaAa vs. BaBa");
    EXPECT_EQ(panel(6), "AaAa scores " + std::to_string(c.a));
    EXPECT_EQ(panel(7), "BaBa scores " + std::to_string(c.b));
    EXPECT_EQ(h.app.run.iteration, 1);
    ASSERT_EQ(h.pool.commands.size(), 1u);
    EXPECT_EQ(h.pool.commands[0].line(),
              "pmars -b -r 10 -s 8000 -c 80000 -p 8000 warcode/Aa.red warcode/Ba.red>score$.out");
  }
}

TEST_F(Battle, AMissingScoreReturnsToTheMainScreenWithCountersKept) {
  h.app.run.iteration = 41;
  h.app.run.currentSurvivalScore = 100;
  keyAfterPolls(5);
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);  // no report: Ctrl-C ended pMARS
  EXPECT_EQ(h.app.run.iteration, 41);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 100);
  EXPECT_TRUE(exists({1, 1}));
  EXPECT_TRUE(exists({2, 1}));
  EXPECT_EQ(h.console.polls, 1);
  EXPECT_EQ(panel(6), "");  // no scores, no message
  EXPECT_EQ(panel(8), "");
}

TEST_F(Battle, AWarriorThatCannotBeDeletedEndsTheEvolution) {
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  afterRun = [] {
    removeFile("warcode/Ba.red");
    makeDirectory("warcode/Ba.red");
  };
  keyAfterPolls(5);
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_EQ(h.app.run.iteration, 0);
  EXPECT_EQ(h.console.polls, 1);
}

TEST_F(Battle, ASignalEndsTheEvolutionAsAKeyDoesThenTheProgram) {
  // SIGTERM during the battle: the battle's result is in, so it is applied; nothing more is
  // begun, the counters are saved, and the program is to end by the signal.
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  afterRun = [] { ::raise(SIGTERM); };
  h.app.run.iteration = 7;
  try {
    runEvolution(h.app);
    FAIL() << "the evolution went on after SIGTERM";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.endingSignal(), SIGTERM);
    EXPECT_EQ(end.status(), 128 + SIGTERM);
    EXPECT_TRUE(end.lines().empty());
  }
  EXPECT_TRUE(exists({1, 1}));
  EXPECT_FALSE(exists({2, 1}));
  EXPECT_EQ(h.app.run.iteration, 8);
  EXPECT_EQ(readFile("warcode/kestrune.dat").value_or("").substr(0, 5), " 8 \r\n");
}

// A closed terminal window brings two SIGHUPs (the shell's, then the kernel's): one ending, not "a
// second signal: end at once", which lost the counters.
TEST_F(Battle, TheHangUpsOfOneLostTerminalAreOneEnding) {
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  afterRun = [] {
    ::raise(SIGHUP);
    ::raise(SIGHUP);
  };
  h.app.run.iteration = 7;
  try {
    runEvolution(h.app);
    FAIL() << "the evolution went on after SIGHUP";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.endingSignal(), SIGHUP);
    EXPECT_EQ(end.status(), 128 + SIGHUP);
  }
  EXPECT_EQ(h.app.run.iteration, 8);
  EXPECT_EQ(readFile("warcode/kestrune.dat").value_or("").substr(0, 5), " 8 \r\n");
}

// A terminal found gone by a key read (a shell that keeps the hang-up to itself sends none) ends the
// evolution as a SIGHUP does, instead of "Error 51" with the counters unsaved.
TEST_F(Battle, ATerminalFoundGoneEndsTheEvolutionAsAHangUp) {
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  h.app.run.iteration = 7;
  h.console.onPoll = [this]() -> std::optional<Key> {
    if (h.console.polls > 1) throw TerminalLost();
    return std::nullopt;
  };
  try {
    runEvolution(h.app);
    FAIL() << "the evolution went on without its terminal";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.endingSignal(), SIGHUP);
    EXPECT_EQ(end.status(), 128 + SIGHUP);
  }
  EXPECT_EQ(h.app.run.iteration, 8);
  EXPECT_EQ(readFile("warcode/kestrune.dat").value_or("").substr(0, 5), " 8 \r\n");
}

// The terminal is brought up to date at most once a frame, by the clock. Once a frame has passed,
// the battle line is on the terminal when pMARS starts.
TEST_F(Battle, TheBattleLineIsOnViewWhilePmarsRuns) {
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  std::chrono::steady_clock::time_point time{};
  h.clock.steady = [&] { return time += std::chrono::milliseconds(100); };  // a frame at every look
  std::string shown;  // the battle line's row as the terminal last showed it
  h.console.onRefresh = [&] { shown = panel(5); };
  std::string shownAtRun;
  afterRun = [&] { shownAtRun = shown; };
  keyAfterPolls(1);
  runEvolution(h.app);
  EXPECT_EQ(shownAtRun, "AaAa vs. BaBa");
  EXPECT_EQ(h.console.resumes, 0);  // never a full redraw
}

// Within one frame nothing is refreshed but the screen the evolution began with: drawing never
// holds up the battles.
TEST_F(Battle, TheTerminalIsRefreshedAtMostOnceAFrame) {
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  h.clock.steady = [] { return std::chrono::steady_clock::time_point{}; };  // the clock stands still
  int refreshesAtRun = -1;
  afterRun = [&] { refreshesAtRun = h.console.refreshes; };
  keyAfterPolls(1);
  runEvolution(h.app);
  EXPECT_EQ(refreshesAtRun, 1);
  EXPECT_EQ(h.console.resumes, 0);
}

TEST_F(Battle, TheScoreFileHoldsTheLastBattleWhenTheEvolutionStops) {
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  keyAfterPolls(1);
  runEvolution(h.app);
  EXPECT_EQ(readFile(kScoreFile), reports[0]);
}

TEST_F(Battle, TheScoreFileIsWrittenOnlyAsAPlainFileOfItsOwn) {
  // A link is neither written through nor replaced, a directory is left alone: the outcome carries
  // the line a run gets. A file of its own is written.
  struct Stopper : EngineControl {
    int asked = 0;
    bool stopRequested() override { return ++asked > 1; }
  };
  writeFileAtomic("elsewhere", "the user's own");
  for (const char* kind : {"link", "directory", "file"}) {
    SCOPED_TRACE(kind);
    removeFile(kScoreFile);
    removeDirectory(kScoreFile);
    if (std::string(kind) == "link") {
      ASSERT_EQ(::symlink("elsewhere", kScoreFile), 0);
    }
    if (std::string(kind) == "directory") makeDirectory(kScoreFile);
    h.pool.commands.clear();
    writeWarrior({1, 1}, "AaAa");
    writeWarrior({2, 1}, "BaBa");
    h.random.values.clear();
    pick({1, 1}, 4);
    reports = {scoreReport("AaAa", 100, "BaBa", 100)};
    h.app.settings.removeTieRate = 0;
    Stopper listener;
    EngineInputs inputs{h.app.settings, h.app.run, h.random, h.pool};
    const EvolutionOutcome outcome = runEngine(inputs, listener);
    EXPECT_EQ(outcome.counted, 1);
    if (std::string(kind) == "file") {
      EXPECT_EQ(outcome.scoreFileError, "");
      EXPECT_EQ(readOwnFile(kScoreFile), reports[0]);
    } else {
      EXPECT_EQ(outcome.scoreFileError, "cannot create score$.out: not a regular file");
      EXPECT_EQ(isDirectory(kScoreFile), std::string(kind) == "directory");
    }
  }
  EXPECT_EQ(readFile("elsewhere"), "the user's own");
}

TEST_F(Evolution, WarriorsGoneFromDiskAreNoReasonToSpin) {
  // The grid cache still shows warriors whose files are gone: the picks find only empty cells, and
  // the evolution soon only waits for a key instead of picking on and on.
  for (int x = 1; x <= 4; ++x)
    for (int y = 1; y <= 4; ++y) h.app.gridCache.at(x, y) = "Aa";
  h.app.run.gridCacheValid = true;
  for (int i = 0; i < 200; ++i) h.random.values.push_back((i % 16 + 0.5) / 16);
  h.console.onPoll = []() -> std::optional<Key> { return std::nullopt; };
  h.console.type("k");
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_TRUE(h.console.keys.empty());  // the key was waited for
  EXPECT_LE(h.console.polls, 40);
  EXPECT_EQ(h.app.run.iteration, 0);
}

TEST_F(Battle, AWaitEndedByAKeyIsAnsweredAtOnce) {
  // A listener whose look before each batch of attempts may be a few milliseconds old: the key that
  // ended the wait is seen by the look after it.
  struct Listener : EngineControl {
    int looksAfterWait = 0, batches = 0;
    bool stopRequested() override { return ++batches > 5; }  // (the key is not seen there yet)
    bool stopRequestedAfterWait() override { return ++looksAfterWait > 0; }
  };
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  h.pool.wakes = 1;
  Listener listener;
  EngineInputs inputs{h.app.settings, h.app.run, h.random, h.pool};
  const EvolutionOutcome outcome = runEngine(inputs, listener);
  EXPECT_EQ(outcome.end, EvolutionEnd::Stopped);
  EXPECT_EQ(outcome.counted, 0);
  EXPECT_EQ(listener.looksAfterWait, 1);
  EXPECT_EQ(h.pool.cancels, 1);  // the battle under way is ended, nothing of it applied
  EXPECT_EQ(readWarriorName(warriorPath(h.app.settings, 2, 1)), "BaBa");
}

TEST_F(Battle, TheEngineTellsEveryStepInOrderWithoutAScreen) {
  struct Recorder : EngineListener, EngineControl {
    std::vector<std::string> events;
    int attempts = 0;
    void status(const RunState& run) override { events.push_back("status " + std::to_string(int(run.iteration))); }
    void battle(const std::string& a, const std::string& b) override { events.push_back("battle " + a + " " + b); }
    void scores(const std::string& a, int sa, const std::string& b, int sb) override {
      events.push_back("scores " + a + " " + std::to_string(sa) + " " + b + " " + std::to_string(sb));
    }
    void removal(Cell c, const std::string& name) override {
      events.push_back("removal " + cellCode(c.x, c.y) + " " + name);
    }
    void birth(Cell c, const std::string& name) override {
      events.push_back("birth " + cellCode(c.x, c.y) + " " + name);
    }
    bool stopRequested() override { return ++attempts > 2; }
  };
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  pick({1, 1}, 4);  // the second attempt: Aa, right again, into the cell just emptied
  Recorder listener;
  EngineInputs inputs{h.app.settings, h.app.run, h.random, h.pool};
  const EvolutionOutcome outcome = runEngine(inputs, listener, {&listener});
  EXPECT_EQ(outcome.end, EvolutionEnd::Stopped);
  EXPECT_EQ(outcome.counted, 2);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"status 0", "battle AaAa BaBa", "scores AaAa 110 BaBa 100",
                                                       "removal Ba BaBa", "status 1", "birth Ba AaBa", "status 2"}));
  EXPECT_EQ(readWarriorName(warriorPath(h.app.settings, 2, 1)), "AaBa");
  EXPECT_EQ(h.screen().dump().find_first_not_of(" \n"), std::string::npos);  // nothing drawn
}

TEST_F(Battle, EveryListenerHearsEveryEventInTheOrderTheyWereGiven) {
  // A progress log beside the screen: each listener hears each event, the first given first; the
  // one control alone decides the end.
  struct Log : EngineListener {
    Log(std::vector<std::string>& into, std::string who) : into(into), who(std::move(who)) {}
    std::vector<std::string>& into;
    std::string who;
    void status(const RunState& run) override { into.push_back(who + " status " + std::to_string(int(run.iteration))); }
    void removal(Cell c, const std::string& name) override {
      into.push_back(who + " removal " + cellCode(c.x, c.y) + " " + name);
    }
    void birth(Cell c, const std::string& name) override {
      into.push_back(who + " birth " + cellCode(c.x, c.y) + " " + name);
    }
  };
  struct TwoBatches : EngineControl {
    int batches = 0;
    bool stopRequested() override { return ++batches > 2; }
  };
  reports = {scoreReport("AaAa", 110, "BaBa", 100)};
  pick({1, 1}, 4);
  std::vector<std::string> heard;
  Log screen(heard, "screen"), log(heard, "log");
  TwoBatches control;
  EngineInputs inputs{h.app.settings, h.app.run, h.random, h.pool};
  const EvolutionOutcome outcome = runEngine(inputs, control, {&screen, &log});
  EXPECT_EQ(outcome.counted, 2);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"screen status 0", "log status 0", "screen removal Ba BaBa",
                                      "log removal Ba BaBa", "screen status 1", "log status 1", "screen birth Ba AaBa",
                                      "log birth Ba AaBa", "screen status 2", "log status 2"}));
}

TEST_F(Battle, APopulationThatDiesOutEndsTheEvolution) {
  // Both below the survival score: the last two warriors go, and nothing can come after them.
  reports = {scoreReport("AaAa", 80, "BaBa", 80)};
  {
    EngineControl untilTheEnd;  // never stops the evolution itself
    EngineInputs inputs{h.app.settings, h.app.run, h.random, h.pool};
    const EvolutionOutcome outcome = runEngine(inputs, untilTheEnd);
    EXPECT_EQ(outcome.end, EvolutionEnd::DiedOut);
    EXPECT_EQ(outcome.counted, 1);
    EXPECT_FALSE(exists({1, 1}));
    EXPECT_FALSE(exists({2, 1}));
  }
  // The screen program keeps the emptied grid on view until a key is pressed.
  writeWarrior({1, 1}, "AaAa");
  writeWarrior({2, 1}, "BaBa");
  pick({1, 1}, 4);
  reports.push_back(reports[0]);  // the second run's
  h.app.run.iteration = 0;
  h.console.onPoll = [] { return std::optional<Key>(); };  // no key before the grid is empty
  h.console.press(Key::character('x'));
  EXPECT_EQ(runEvolution(h.app), Next::MainScreen);
  EXPECT_TRUE(h.console.keys.empty());  // the key ended the wait
  EXPECT_EQ(h.app.run.iteration, 1);
  EXPECT_EQ(h.app.gridCache.at(1, 1), "  ");
  EXPECT_EQ(h.app.gridCache.at(2, 1), "  ");
}
