#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/Program.h"
#include "base/Failures.h"
#include "evolution/StartingPopulation.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "platform/files/WorkdirLock.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"
#include "support/FileFaults.h"
#include "ui/CreationScreen.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;

namespace {

constexpr int kCtrlC = 3;

class StartingPopulation : public ::testing::Test {
 protected:
  TempDir dir;
  Harness h;

  void SetUp() override {
    h.app.settings.gridSize = 4;
    h.app.settings.startDensity = 1;
    setRunValues(h.app.run, h.app.settings);
    h.random.fallback = 0.5;
  }
  void useGrid(int side) {
    h.app.settings.gridSize = static_cast<float>(side);
    setRunValues(h.app.run, h.app.settings);
  }
  // Key code 3 at the n-th poll of the keyboard (1 = the first).
  void ctrlCAtPoll(int n) {
    h.console.onPoll = [this, n]() -> std::optional<Key> {
      if (h.console.polls == n) return Key::character(kCtrlC);
      return std::nullopt;
    };
  }
  // The creation and the step it answers, as the program's loop runs them: where control goes then.
  Next createThenFinishStartUp() { return runStep(h.app, runCreationScreen(h.app)); }
  // Runs the creation to its restart path; answers the last words the program ends with.
  std::vector<std::string> endsWith() {
    try {
      runCreationScreen(h.app);
    } catch (const ProgramEnd& end) {
      return end.lines();
    }
    ADD_FAILURE() << "the creation did not end the program";
    return {};
  }
  std::set<std::string> warriorFiles() {
    std::set<std::string> names;
    for (const std::string& n : listDirectory("warcode"))
      if (n.size() == 6 && n.substr(2) == ".red") names.insert(n.substr(0, 2));
    return names;
  }
  std::string row(int r) { return h.screen().rowTextTrimmed(r); }
};

void expectSoundWarrior(const std::string& path, const std::string& name) {
  std::optional<std::string> text = readFile(path);
  ASSERT_TRUE(text) << path;
  std::vector<std::string> lines = splitLines(*text);
  ASSERT_GE(lines.size(), 5u) << path;
  EXPECT_EQ(lines[0], ";Kestrune Warrior");
  EXPECT_EQ(lines[1], ";name " + name);
  EXPECT_EQ(lines[2], ";assert 1");
  EXPECT_EQ(lines.back(), "end");
  EXPECT_LE(lines.size() - 4, 25u);
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 21u) << path << ":" << i + 1;
  // Every line ends in CR LF.
  EXPECT_EQ(text->size(), joinLines(lines).size());
}

}  // namespace

TEST_F(StartingPopulation, FreshCreationFillsEveryCellWithDensityOne) {
  h.console.type("xY");  // other keys are ignored
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  EXPECT_TRUE(isDirectory("warcode"));
  EXPECT_EQ(warriorFiles().size(), 16u);
  for (int x = 1; x <= 4; ++x)
    for (int y = 1; y <= 4; ++y) expectSoundWarrior(warriorPath(h.app.settings, x, y), cellCode(x, y) + cellCode(x, y));
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 0 \r\n 95 \r\n");
  EXPECT_EQ(h.app.run.iteration, 0);
  EXPECT_FALSE(h.app.run.evaluationEnabled);
  EXPECT_TRUE(h.runner.commands.empty());  // no start testing: pMARS never runs
  // The work screen.
  EXPECT_EQ(row(3), " KESTRUNE 2.7");
  EXPECT_EQ(h.screen().cell(3, 2).fg, kRed);
  EXPECT_EQ(row(5), " Creating new warrior population...");
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(h.screen().rowText(12).substr(0, 29), " Working on warrior 4 , 4    ");
}

// Without a screen (kestrune evolve) the creation takes its answer and its stop as inputs: no key
// is asked for, and a stop between warriors takes the restart path at the cell it reached.
TEST_F(StartingPopulation, TheAnswerAndTheStopAreInputs) {
  struct Told : CreationListener {
    std::vector<std::string> events;
    void asking(bool fresh) override { events.push_back(fresh ? "asking fresh" : "asking"); }
    void begun(bool fresh) override { events.push_back(fresh ? "begun fresh" : "begun"); }
    void workingOn(Cell c) override { events.push_back("working on " + cellCode(c.x, c.y)); }
    void stopping() override { events.push_back("stopping"); }
  };
  int looks = 0;
  const CreationInputs inputs{[] { return true; }, [&] { return ++looks == 3; }};
  Told told;
  try {
    createStartingPopulation(h.app, inputs, told);
    ADD_FAILURE() << "the stop did not end the creation";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.lines(), std::vector<std::string>{"Writing restart file..."});
    EXPECT_EQ(end.status(), kExitCreationStopped);
  }
  EXPECT_EQ(told.events,
            (std::vector<std::string>{"asking fresh", "begun fresh", "working on Aa", "working on Ab", "stopping"}));
  EXPECT_EQ(h.console.polls, 0);
  EXPECT_EQ(warriorFiles(), (std::set<std::string>{"Aa"}));  // the one being made is deleted
  EXPECT_EQ(readFile("warcode/restart.dat"), restartFileLine(Cell{1, 2}) + "\r\n");
}

// The creation leaves the rest of the start-up (the population file, the evaluation flag) to the
// step it answers.
TEST_F(StartingPopulation, DeclinedOrDoneTheRestOfTheStartUpIsTheNextStep) {
  for (const char* answer : {"n", "y"}) {
    TempDir fresh;
    makeDirectory("warcode");
    writeFileAtomic("warcode/kestrune.dat", " 12 \r\n 99 \r\n");
    h.app.settings.startDensity = 0;
    h.app.settings.startTesting = 0;
    h.app.settings.birthTesting = 0;
    h.app.run.iteration = 0;
    h.console.type(answer);
    EXPECT_EQ(runCreationScreen(h.app), Next::FinishStartUp) << answer;
    EXPECT_EQ(h.app.run.iteration, 0) << answer;  // not read yet
    EXPECT_EQ(runStep(h.app, Next::FinishStartUp), Next::MainScreen) << answer;
    EXPECT_EQ(h.app.run.iteration, answer[0] == 'y' ? 0 : 12) << answer;
  }
}

TEST_F(StartingPopulation, QuestionScreenAndDeclining) {
  makeDirectory("warcode");
  writeFileAtomic("warcode/kestrune.dat", " 12 \r\n 99 \r\n");
  h.console.type("N");
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  EXPECT_EQ(row(3), " KESTRUNE 2.7");
  EXPECT_EQ(row(5), " Create starting population? (Y/N)");
  EXPECT_TRUE(warriorFiles().empty());
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 12 \r\n 99 \r\n");  // unchanged, and read
  EXPECT_EQ(h.app.run.iteration, 12);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 99);
  EXPECT_EQ(h.random.draws, 0);
}

TEST_F(StartingPopulation, DecliningWithBothTestingFlagsSetsEvaluation) {
  h.app.settings.startTesting = 1;
  h.app.settings.birthTesting = 1;
  h.console.type("n");
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  EXPECT_TRUE(h.app.run.evaluationEnabled);
  EXPECT_FALSE(canOpenForReading("test.war"));  // declined before the test warrior is made
}

TEST_F(StartingPopulation, DensityZeroFillsNothingButWritesThePopulationFile) {
  h.app.settings.startDensity = 0;
  h.console.type("y");
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  EXPECT_TRUE(warriorFiles().empty());
  EXPECT_EQ(h.random.draws, 16);  // one density draw per cell
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 0 \r\n 95 \r\n");
}

TEST_F(StartingPopulation, ContinuationJumpsOnceToTheRestartCell) {
  useGrid(6);
  h.app.settings.startDensity = 1;
  makeDirectory("warcode");
  // Warriors of the earlier run, before the restart cell: kept as they are.
  const std::vector<std::string> kept = {"Aa", "Bf", "Cd"};
  for (const std::string& code : kept) writeLinesAtomic("warcode/" + code + ".red", {"old " + code});
  h.app.run.restartColumn = 3;
  h.app.run.restartRow = 5;
  h.console.type("y");
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  std::set<std::string> expected(kept.begin(), kept.end());
  for (int x = 3; x <= 6; ++x)
    for (int y = (x == 3 ? 5 : 1); y <= 6; ++y) expected.insert(cellCode(x, y));
  EXPECT_EQ(warriorFiles(), expected);
  for (const std::string& code : kept) EXPECT_EQ(readFile("warcode/" + code + ".red"), "old " + code + "\r\n");
  EXPECT_EQ(h.app.run.restartColumn, 1);
  EXPECT_EQ(h.app.run.restartRow, 1);
  EXPECT_EQ(row(5), " Continuing warrior creation...");
}

TEST_F(StartingPopulation, ContinuationQuestion) {
  h.app.run.restartColumn = 2;
  h.console.type("n");
  runCreationScreen(h.app);
  EXPECT_EQ(row(5), " Continue creating starting population? (Y/N)");
}

TEST_F(StartingPopulation, WarningLinesWithStartTesting) {
  h.app.settings.startTesting = 1;
  h.app.settings.testWarriorFile = "nodir/test.war";  // cannot be written: the creation fails at once
  h.console.type("y");
  EXPECT_EQ(endsWith(), std::vector<std::string>{"Writing restart file..."});
  EXPECT_EQ(row(7), " Testing each warrior for operation, can take awhile!");
  EXPECT_EQ(row(8), " Avoid the keyboard - pmars goes debug without a prompt.");
  EXPECT_EQ(row(9), " To continue, backspace key(s) then press \"c\" and enter.");
  EXPECT_EQ(row(10), " Control-c to quit, will restart on next run.");
  // No warrior had been started; the restart file names the first cell, so the next start asks
  // again.
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             1 \r\n");
  EXPECT_TRUE(warriorFiles().empty());
}

TEST(RestartFileLine, ColumnFromPositionOneRowFromPositionFifteen) {
  EXPECT_EQ(restartFileLine(Cell{3, 17}), " 3             17 ");
  EXPECT_EQ(restartFileLine(Cell{21, 1}), " 21            1 ");
  EXPECT_EQ(restartFileLine(Cell{3, 17}).size(), 18u);
}

TEST_F(StartingPopulation, CtrlCBetweenWarriorsWritesTheRestartFile) {
  useGrid(21);
  h.app.run.restartColumn = 3;
  h.app.run.restartRow = 17;
  h.console.type("y");
  // Poll 1 comes before the warrior of (3, 17), poll 2 before the next cell.
  ctrlCAtPoll(2);
  EXPECT_EQ(endsWith(), std::vector<std::string>{"Writing restart file..."});
  EXPECT_EQ(readFile("warcode/restart.dat"), " 3             17 \r\n");
  // The warrior of the cell in progress is deleted; no population file is written.
  EXPECT_TRUE(warriorFiles().empty());
  EXPECT_FALSE(canOpenForReading("warcode/kestrune.dat"));
  // The line is written two lines below the work line.
  EXPECT_EQ(row(14), "Writing restart file...");
}

// A terminal that goes away (its window closed) stops the creation as Ctrl-C does, and the program
// ends as by SIGHUP: the restart file names the cell in progress. At the question nothing on disk
// has changed, and the next start asks again. A SIGTERM or SIGINT that reaches the program ends it
// the same way, by that signal (once it ended at once, with no restart file written).
TEST(StartingPopulationSignals, ALostTerminalOrASignalStopsTheCreationAndEndsByIt) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    {
      TempDir dir;
      Harness h;
      h.app.settings.gridSize = 4;
      h.app.settings.startDensity = 1;
      setRunValues(h.app.run, h.app.settings);
      h.random.fallback = 0.5;
      h.console.type("y");
      h.console.onPoll = [&h, sig]() -> std::optional<Key> {
        if (h.console.polls == 3) fakes::FakeConsole::throwEnding(sig);
        return std::nullopt;
      };
      try {
        runCreationScreen(h.app);
        ADD_FAILURE() << "the creation went on after signal " << sig;
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.endingSignal(), sig);
        EXPECT_EQ(end.status(), 128 + sig);
        EXPECT_EQ(end.lines(), std::vector<std::string>{"Writing restart file..."}) << sig;
      }
      std::set<std::string> names;
      for (const std::string& f : listDirectory("warcode"))
        if (f.size() == 6 && f.substr(2) == ".red") names.insert(f.substr(0, 2));
      EXPECT_EQ(names, std::set<std::string>{"Aa"}) << sig;
      EXPECT_EQ(readFile("warcode/restart.dat"), " 1             2 \r\n") << sig;
    }
    TempDir other;
    Harness asked;
    asked.console.lostAfterKeys = true;
    asked.console.signalAfterKeys = sig;
    try {
      runCreationScreen(asked.app);
      ADD_FAILURE() << "the question went on after signal " << sig;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.endingSignal(), sig);
      EXPECT_EQ(end.status(), 128 + sig);
      EXPECT_TRUE(end.lines().empty());
    }
    EXPECT_TRUE(listDirectory(".").empty()) << sig;
  }
}

TEST_F(StartingPopulation, CtrlCKeepsTheWarriorsMadeBefore) {
  h.console.type("y");
  ctrlCAtPoll(3);  // before (1, 3): (1, 1) and (1, 2) are made
  endsWith();
  EXPECT_EQ(warriorFiles(), std::set<std::string>{"Aa"});
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             2 \r\n");
}

TEST_F(StartingPopulation, CtrlCBeforeAnyWarriorKeepsTheStartingPoint) {
  h.console.type("y");
  ctrlCAtPoll(1);
  EXPECT_EQ(endsWith(), std::vector<std::string>{"Writing restart file..."});
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             1 \r\n");

  // A continuation stopped before its first warrior keeps its position.
  Harness again;
  again.app.settings.gridSize = 4;
  setRunValues(again.app.run, again.app.settings);
  again.app.run.restartColumn = 3;
  again.app.run.restartRow = 2;
  again.console.type("y");
  again.console.onPoll = [] { return std::optional<Key>(Key::character(kCtrlC)); };
  EXPECT_THROW(runCreationScreen(again.app), ProgramEnd);
  EXPECT_EQ(readFile("warcode/restart.dat"), " 3             2 \r\n");
}

TEST_F(StartingPopulation, CtrlCAtTheQuestionIsIgnoredLikeAnyOtherKey) {
  for (const char* answer : {"n", "y"}) {
    TempDir fresh;
    h.console.press(Key::character(kCtrlC));
    h.console.type(answer);
    EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen) << answer;
    EXPECT_TRUE(isDirectory("warcode")) << answer;
    EXPECT_FALSE(canOpenForReading("warcode/restart.dat")) << answer;
    EXPECT_EQ(warriorFiles().size(), answer[0] == 'y' ? 16u : 0u) << answer;
  }
}

// The program can end while the question waits (a signal, a closed terminal; here the scripted keys
// run out): nothing has changed on disk, so the next start asks again.
TEST_F(StartingPopulation, NothingChangesOnDiskBeforeTheAnswer) {
  h.console.press(Key::character(kCtrlC));
  endsWith();
  EXPECT_FALSE(isDirectory("warcode"));

  makeDirectory("warcode");
  writeFileAtomic("warcode/restart.dat", " 2             3 \r\n");
  h.app.run.restartColumn = 2;
  h.app.run.restartRow = 3;
  endsWith();
  EXPECT_EQ(row(5), " Continue creating starting population? (Y/N)");
  EXPECT_EQ(readFile("warcode/restart.dat"), " 2             3 \r\n");
}

TEST_F(StartingPopulation, TheRestartFileGoesOnceDeclinedOrDone) {
  for (const char* answer : {"n", "y"}) {
    TempDir fresh;
    makeDirectory("warcode");
    writeFileAtomic("warcode/restart.dat", " 4             4 \r\n");
    h.app.run.restartColumn = 4;
    h.app.run.restartRow = 4;
    h.console.type(answer);
    EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen) << answer;
    EXPECT_FALSE(canOpenForReading("warcode/restart.dat")) << answer;
    EXPECT_EQ(warriorFiles().size(), answer[0] == 'y' ? 1u : 0u) << answer;  // (4, 4) alone
  }
}

TEST_F(StartingPopulation, AWarriorThatCannotBeWrittenNorDeletedEndsTheCreation) {
  makeDirectory("warcode");
  makeDirectory("warcode/Aa.red");  // neither written over nor deleted
  h.console.type("y");
  // The second line tells of the cell left as it was.
  EXPECT_EQ(endsWith(), (std::vector<std::string>{"Writing restart file...",
                                                  "warcode/Aa.red could not be deleted: is a directory"}));
  EXPECT_TRUE(isDirectory("warcode/Aa.red"));
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             1 \r\n");
}

namespace {

// A start test as pMARS reports it (5 rounds), for a first score given per 100 rounds.
std::string startTestReport(const std::string& name, int score) {
  return name + " by Anonymous scores " + std::to_string(score * 5 / 100) +
         "\ntest by Anonymous scores 0\nResults: 1 0 0\n";
}

class StartTesting : public StartingPopulation {
 protected:
  // The score each start test's run reports, by run; runs past the end report nothing.
  std::vector<int> scores;

  void SetUp() override {
    StartingPopulation::SetUp();
    h.app.settings.startTesting = 1;
    h.runner.onRun = [this](const Command& c) {
      std::size_t n = h.runner.commands.size();
      std::string line = c.line();
      std::string name = line.substr(line.find("warcode/") + 8, 2);
      if (n <= scores.size()) writeFileAtomic(kScoreFile, startTestReport(name + name, scores[n - 1]));
    };
    h.console.type("y");
  }
};

}  // namespace

TEST_F(StartTesting, EveryWarriorIsTestedUntilItReachesTheRequiredScore) {
  scores.assign(17, 300);
  scores[0] = 200;  // the first attempt at Aa falls short of 300
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  ASSERT_EQ(h.runner.commands.size(), 17u);
  EXPECT_EQ(h.runner.commands[0].line(), "pmars -b -r 5 -s 8000 -c 80000 -p 8000 warcode/Aa.red test.war>score$.out");
  EXPECT_EQ(h.runner.commands[1].line(), h.runner.commands[0].line());
  EXPECT_EQ(h.runner.commands[2].line(), "pmars -b -r 5 -s 8000 -c 80000 -p 8000 warcode/Ab.red test.war>score$.out");
  EXPECT_EQ(warriorFiles().size(), 16u);
  // The test warrior was written before the first warrior.
  EXPECT_EQ(readFile("test.war"), ";assert 1\r\njmp 0\r\n");
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 0 \r\n 95 \r\n");
  EXPECT_FALSE(h.app.run.evaluationEnabled);  // birth testing is off
}

TEST_F(StartTesting, WithRequiredScoreZeroEveryFirstAttemptStays) {
  h.app.settings.requiredTestScore = 0;
  h.app.settings.birthTesting = 1;
  scores.assign(16, 0);
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  EXPECT_EQ(h.runner.commands.size(), 16u);
  EXPECT_TRUE(h.app.run.evaluationEnabled);  // a tested population: newborns are tested at once
}

TEST_F(StartTesting, AStartTestWithoutScoreTakesTheRestartPath) {
  scores = {300, 300};  // Aa and Ab pass; the run for Ac is stopped with Ctrl-C
  EXPECT_EQ(endsWith(), std::vector<std::string>{"Writing restart file..."});
  EXPECT_EQ(warriorFiles(), (std::set<std::string>{"Aa", "Ab"}));
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             3 \r\n");
  EXPECT_FALSE(canOpenForReading("warcode/kestrune.dat"));
}

namespace {

// Stands for the end of the process (killed, power lost): nothing of the program runs after it.
struct ProcessDied {};

bool isWarriorPath(const std::string& path) { return path.size() == 14 && path.compare(10, 4, ".red") == 0; }

// A console that keeps the screen as it stood at every wait for a key.
class WatchingConsole : public kestrune::fakes::FakeConsole {
 public:
  std::vector<std::string> screens;
  Key waitKey() override {
    screens.push_back(screen().dump());
    return FakeConsole::waitKey();
  }
};

// The next start of the program after a creation died: the real start-up with its question.
struct NextStart {
  WatchingConsole console;
  kestrune::fakes::ScriptedRandom random;
  kestrune::fakes::RecordingRunner runner;
  kestrune::fakes::FixedClock clock;
  kestrune::fakes::FakeRunPool pool;
  Platform platform{console, random, runner, clock, pool};
  std::vector<std::string> warriorsWritten;  // in order

  // Runs the program with the answer `answer` to the question and Q on the main screen.
  void run(char answer) {
    random.fallback = 0.5;
    console.type(std::string{answer, 'q'});
    console.onPoll = [] { return std::optional<Key>(); };  // the creation's key checks see nothing
    kestrune::fakes::FileFaults watch;
    watch.beforeEachNaming([this](const std::string& path) {
      if (isWarriorPath(path)) warriorsWritten.push_back(path.substr(8, 2));
    });
    EXPECT_EQ(runProgram(platform), ProgramOutcome{});
  }
  bool asked(const std::string& question) const {
    return !console.screens.empty() && console.screens[0].find(question) != std::string::npos;
  }
};

}  // namespace

// While a creation runs, the restart file names the cell being made at every warrior write, and it
// goes only after the population file is written.
TEST_F(StartingPopulation, TheRestartFileFollowsTheCreation) {
  std::vector<std::string> seen;
  kestrune::fakes::FileFaults watch;
  watch.beforeEachNaming([&](const std::string& path) {
    if (isWarriorPath(path) || path == "warcode/kestrune.dat")
      seen.push_back(path.substr(8, 2) + readFile("warcode/restart.dat").value_or("none"));
  });
  h.console.type("y");
  EXPECT_EQ(createThenFinishStartUp(), Next::MainScreen);
  ASSERT_EQ(seen.size(), 17u);
  for (int i = 0; i < 16; ++i) {
    const Cell c{1 + i / 4, 1 + i % 4};
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], cellCode(c.x, c.y) + restartFileLine(c) + "\r\n");
  }
  EXPECT_EQ(seen[16], "ke" + restartFileLine(Cell{4, 4}) + "\r\n");
  EXPECT_FALSE(canOpenForReading("warcode/restart.dat"));
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 0 \r\n 95 \r\n");
}

// A creation that dies while writing a warrior is offered to be continued at the next start, at that
// warrior's cell; the warriors made before stay.
TEST_F(StartingPopulation, ACreationThatDiesIsContinuedAtTheCellItWasMaking) {
  useGrid(21);  // the grid of the next start's built-in settings
  h.console.type("y");
  {
    kestrune::fakes::FileFaults kill;
    kill.failWritesWhere([](const std::string&, const std::string& data) -> int {
      if (data.find(";name BcBc") != std::string::npos) throw ProcessDied{};
      return 0;
    });
    EXPECT_THROW(runCreationScreen(h.app), ProcessDied);
  }
  EXPECT_EQ(readFile("warcode/restart.dat"), " 2             3 \r\n");
  EXPECT_EQ(warriorFiles().size(), 23u);  // column A and Ba, Bb
  const std::string aa = readFile("warcode/Aa.red").value();

  NextStart next;
  next.run('y');
  EXPECT_TRUE(next.asked(" Continue creating starting population? (Y/N)"));
  ASSERT_FALSE(next.warriorsWritten.empty());
  EXPECT_EQ(next.warriorsWritten[0], "Bc");
  EXPECT_EQ(readFile("warcode/Aa.red"), aa);
  EXPECT_EQ(warriorFiles().size(), 441u);
  EXPECT_FALSE(canOpenForReading("warcode/restart.dat"));
}

// The warrior that was under test when the creation died never passed its test: a continuation
// starts that cell empty, even when its new draw leaves it so.
TEST_F(StartTesting, AContinuationEmptiesTheCellWhoseTestWasCutShort) {
  useGrid(21);
  h.runner.onRun = [this](const Command& c) {
    if (c.line().find("warcode/Ac.red") != std::string::npos) throw ProcessDied{};
    writeFileAtomic(kScoreFile, startTestReport("AaAa", 300));
  };
  EXPECT_THROW(runCreationScreen(h.app), ProcessDied);
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             3 \r\n");
  EXPECT_TRUE(canOpenForReading("warcode/Ac.red"));  // written, never tested

  NextStart next;
  next.random.values = {0.9};  // the draw for Ac leaves it empty; every other cell is made
  next.run('y');
  EXPECT_FALSE(canOpenForReading("warcode/Ac.red"));
  ASSERT_FALSE(next.warriorsWritten.empty());
  EXPECT_EQ(next.warriorsWritten[0], "Ad");
  EXPECT_TRUE(canOpenForReading("warcode/Ab.red"));
}

// A disk that fills up during a creation: neither a warrior nor the restart file can be written any
// more, and still the next start offers to go on, from the last cell whose position was written.
TEST_F(StartingPopulation, ACreationOnAFullDiskIsContinuedAtTheNextStart) {
  useGrid(21);
  h.console.type("y");
  int writes = 0;
  {
    kestrune::fakes::FileFaults full;
    full.failWritesWhere(
        [&, here = std::filesystem::current_path().string() + "/"](const std::string& path, const std::string&) {
          if (path.rfind(here, 0) != 0 || path.find(kWorkdirLockFile) != std::string::npos) return 0;
          return ++writes > 8 ? ENOSPC : 0;
        });
    // The line after says why, as the other endings do.
    EXPECT_EQ(endsWith(),
              (std::vector<std::string>{"Writing restart file...",
                                        "The creation stopped: warcode/restart.dat: No space left on device"}));
  }
  // Writes 1 to 8: the first position (that of Aa), the warrior of Aa, then the position and the
  // warrior of Ab to Ad. The position of Ae fails; the restart path deletes Ad, the warrior it
  // started last, and cannot write its position: the one on disk names Ad all the same.
  EXPECT_EQ(readFile("warcode/restart.dat"), " 1             4 \r\n");
  EXPECT_EQ(warriorFiles(), (std::set<std::string>{"Aa", "Ab", "Ac"}));

  NextStart next;
  next.run('y');
  EXPECT_TRUE(next.asked(" Continue creating starting population? (Y/N)"));
  ASSERT_FALSE(next.warriorsWritten.empty());
  EXPECT_EQ(next.warriorsWritten[0], "Ad");
}

// Declining gives the position up: the next start shows the main screen.
TEST_F(StartingPopulation, DecliningAContinuationRemovesTheRestartFile) {
  makeDirectory("warcode");
  writeFileAtomic("warcode/restart.dat", " 3             17 \r\n");
  NextStart next;
  next.run('n');
  EXPECT_TRUE(next.asked(" Continue creating starting population? (Y/N)"));
  EXPECT_FALSE(canOpenForReading("warcode/restart.dat"));
  EXPECT_TRUE(next.warriorsWritten.empty());
}
