// A warrior directory holding things the program never writes: a directory, links, a FIFO, an
// unreadable file, an empty file, a very long line and binary bytes under warrior names. Every such
// cell counts as empty (or, for a link to a readable warrior, as that warrior), nothing hangs, and
// nothing outside the working directory is written or deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/Program.h"
#include "base/Failures.h"
#include "evolution/Grid.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "simulator/Benchmark.h"
#include "simulator/Simulator.h"
#include "support/Evolve.h"
#include "support/Fakes.h"
#include "ui/BenchmarkScreen.h"
#include "ui/GridScreen.h"
#include "ui/MainScreen.h"
#include "ui/RunErrorOutput.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

std::string warriorText(const std::string& name) {
  return joinLines({";Kestrune Warrior", ";name " + name, ";assert 1", "jmp.b  $ 0   , $ 0   ", "end"});
}

// Every file under `dir` with its content (links as their target), to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) {
      files[e.path().string()] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[e.path().string()] = readFile(e.path().string()).value_or("?");
    } else {
      files[e.path().string()] = "(other)";
    }
  }
  return files;
}

class HostileWorkdir : public ::testing::Test {
 protected:
  TempDir work;
  fs::path outside;

  void SetUp() override {
    char tmpl[] = "/tmp/kestrune-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    outside = tmpl;
    put(outside / "outside.red", warriorText("ZzZz"));
    put(outside / "secret.txt", "not a warrior\n");

    makeDirectory("warcode");
    fs::create_directory("warcode/Aa.red");  // a directory
    put("warcode/Aa.red/inner.red", warriorText("AaAa"));
    fs::create_symlink(outside / "outside.red", "warcode/Ab.red");  // a link to a warrior outside
    ASSERT_EQ(::mkfifo("warcode/Ac.red", 0644), 0);                 // a FIFO
    put("warcode/Ad.red", warriorText("AdAd"));                     // unreadable (for all but root)
    ::chmod("warcode/Ad.red", 0);
    fs::create_symlink("Ae.red", "warcode/Ae.red");    // a link to itself: open fails
    put("warcode/Af.red", "");                         // zero bytes
    put("warcode/Ag.red", std::string(1000000, 'x'));  // a million characters, one line
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    put("warcode/Ah.red", binary + binary);                         // binary bytes
    fs::create_symlink(outside / "missing.red", "warcode/Ai.red");  // a dangling link
    put("warcode/Aj.red", warriorText("AjAj"));                     // one sound warrior
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outside, ec);
  }
};

}  // namespace

TEST_F(HostileWorkdir, ReadersTreatEveryHostileCellAsEmpty) {
  for (const char* name : {"Aa", "Ac", "Ae", "Af", "Ag", "Ai"}) {
    std::string path = std::string("warcode/") + name + ".red";
    EXPECT_FALSE(readWarriorName(path).has_value()) << name;
    EXPECT_FALSE(readLineageCode(path).has_value()) << name;
    EXPECT_FALSE(readInstructionLines(path).has_value()) << name;
  }
  // The tools open only regular files: the empty file and the long line are files like any other.
  for (const char* name : {"Aa", "Ac", "Ae", "Ai"})
    EXPECT_FALSE(canOpenForReading(std::string("warcode/") + name + ".red")) << name;
  EXPECT_TRUE(canOpenForReading("warcode/Af.red"));
  EXPECT_TRUE(canOpenForReading("warcode/Ag.red"));
  // A link to a readable warrior is that warrior (the file exists and its name can be read).
  EXPECT_EQ(readWarriorName("warcode/Ab.red"), "ZzZz");
  EXPECT_EQ(readWarriorName("warcode/Aj.red"), "AjAj");
  // Binary bytes hold no "end" line: never reproduced.
  EXPECT_FALSE(readInstructionLines("warcode/Ah.red").has_value());
}

TEST_F(HostileWorkdir, GridShowsHostileCellsBlankWithoutHanging) {
  Harness h;
  h.app.settings.gridSize = 10;
  drawGridScreen(h.app);
  for (int y : {1, 3, 5, 6, 7, 9}) EXPECT_EQ(h.app.gridCache.at(1, y), "  ") << "row " << y;
  EXPECT_EQ(h.app.gridCache.at(1, 2), "Zz");
  EXPECT_EQ(h.app.gridCache.at(1, 10), "Aj");
  if (::geteuid() != 0) {
    EXPECT_EQ(h.app.gridCache.at(1, 4), "  ");
  }
}

// Root reads every file whatever its mode: the unreadable file is checked by a child process that
// has given up root.
TEST_F(HostileWorkdir, UnreadableFileCountsAsEmpty) {
  if (::geteuid() != 0) {
    EXPECT_FALSE(readWarriorName("warcode/Ad.red").has_value());
    return;
  }
  ::chmod(work.path().c_str(), 0755);
  ::chmod("warcode", 0755);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (readWarriorName("warcode/Ad.red").has_value()) ::_exit(1);
    if (canOpenForReading("warcode/Ad.red")) ::_exit(2);
    if (readWarriorName("warcode/Aj.red") != "AjAj") ::_exit(4);  // a readable one still reads
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: name read, 2: opened, 3: could not drop root, 4: sound file unread";
}

// On the main screen the tool keys do nothing on a cell whose file cannot be opened; on the link
// to a warrior outside, Delete removes the link and never the file it points to.
TEST_F(HostileWorkdir, ToolsLeaveOutsideFilesAlone) {
  auto before = snapshot(outside);
  Harness h;
  h.app.settings.gridSize = 10;
  setRunValues(h.app.run, h.app.settings);
  const Key down = Key::scan(kScanDown);
  // Aa (directory): L R B D do nothing.
  h.console.type("lrbd");
  // Ab (link): D and y.
  h.console.press(down);
  h.console.type("dy");
  try {
    for (int i = 0; i < 4; ++i) showMainScreen(h.app);
  } catch (const fakes::KeysExhausted&) {
  }
  // Ac (FIFO), Ae (link loop), Ai (dangling link): each tool key does nothing, and nothing hangs.
  for (int row : {3, 5, 9}) {
    h.app.run.selectedRow = row;
    h.console.type("lrbd");
    try {
      showMainScreen(h.app);
    } catch (const fakes::KeysExhausted&) {
    }
  }
  EXPECT_TRUE(h.runner.commands.empty());
  EXPECT_FALSE(fs::is_symlink("warcode/Ab.red"));
  EXPECT_FALSE(fs::exists("warcode/Ab.red"));
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_TRUE(fs::is_directory("warcode/Aa.red"));
  EXPECT_TRUE(fs::is_fifo("warcode/Ac.red"));
}

// A child written into a cell that holds a FIFO or a dangling link replaces the entry itself: the
// link's target outside is never created.
TEST_F(HostileWorkdir, ReproductionReplacesAFifoOrALinkAndNeverWritesThrough) {
  put("warcode/Bc.red", warriorText("BcBc"));  // the parents, right of the FIFO and of the link
  put("warcode/Bi.red", warriorText("BiBi"));
  auto before = snapshot(outside);
  Harness h;
  h.random.fallback = 0.5;
  EXPECT_EQ(fakes::evolveOnce(h, Cell{2, 3}, Cell{1, 3}), Next::MainScreen);
  EXPECT_EQ(fakes::evolveOnce(h, Cell{2, 9}, Cell{1, 9}), Next::MainScreen);
  EXPECT_EQ(readWarriorName("warcode/Ac.red"), "BcAc");
  EXPECT_EQ(readWarriorName("warcode/Ai.red"), "BiAi");
  for (const char* path : {"warcode/Ac.red", "warcode/Ai.red"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    EXPECT_TRUE(readInstructionLines(path).has_value()) << path;
  }
  EXPECT_FALSE(fs::exists(outside / "missing.red"));
  EXPECT_EQ(snapshot(outside), before);
}

// A directory under a warrior's name cannot be written: the program ends naming the child and the
// cause; the parent and the directory stay whole.
TEST_F(HostileWorkdir, ReproductionIntoADirectoryKeepsTheParentAndEnds) {
  put("warcode/Ba.red", warriorText("BaBa"));  // the parent, right of the directory
  Harness h;
  h.random.fallback = 0.5;
  try {
    fakes::evolveOnce(h, Cell{2, 1}, Cell{1, 1});
    ADD_FAILURE() << "the reproduction went on";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.lines(), std::vector<std::string>{"Repro error, cannot write BaAa: is a directory; BaBa kept"});
  }
  EXPECT_TRUE(readInstructionLines("warcode/Ba.red").has_value());
  EXPECT_TRUE(fs::is_regular_file("warcode/Aa.red/inner.red"));
}

// The warrior behind a link fights and can lose: its removal deletes the link, not the file outside.
TEST_F(HostileWorkdir, RemovingALinkedWarriorRemovesOnlyTheLink) {
  put("warcode/Bb.red", warriorText("BbBb"));  // right of the link, and the winner
  auto before = snapshot(outside);
  Harness h;
  h.random.fallback = 0.5;
  h.pool.act = [](const Command&) {
    return std::string("BbBb by Anonymous scores 30\nZzZz by Anonymous scores 0\nResults: 10 0 0\n");
  };
  EXPECT_EQ(fakes::evolveOnce(h, Cell{2, 2}, Cell{1, 2}), Next::MainScreen);
  EXPECT_EQ(h.pool.commands.size(), 1u);
  EXPECT_EQ(h.app.run.iteration, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status("warcode/Ab.red")));
  EXPECT_TRUE(readInstructionLines("warcode/Bb.red").has_value());
  EXPECT_EQ(snapshot(outside), before);
}

namespace {

// pMARS's place taken by a script that notes every argument it gets, one per line, in args.txt,
// and reports a battle.
std::string writeRecorder() {
  std::string path = (fs::current_path() / "recorder").string();
  put(path,
      "#!/bin/sh\n"
      "for a; do printf '%s\\n' \"$a\"; done >>args.txt\n"
      "echo 'x by y scores 30'; echo 'z by y scores 3'; echo 'Results: 1 2 3'\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::vector<std::string> recordedArguments() { return splitLines(readFile("args.txt").value_or("")); }

std::string benchmarkScreen(Harness& h) {
  h.console.onPoll = [] { return std::optional<Key>(); };  // no key while the runs go on
  h.console.press(Key::character(' '));
  benchmarkWarrior(h.app, "warcode/Aj.red");
  return h.screen().dump();
}

}  // namespace

TEST_F(HostileWorkdir, BenchmarkMaskMatchingNoFileOrADirectory) {
  fs::create_directory("bench");
  fs::create_directory("bench/sub.red");
  for (const char* mask : {"nothing*.red", "bench", "bench/", "bench/*.red", "warcode/Aa.red"}) {
    Harness h;
    h.app.settings.benchmarkMask = mask;
    std::string screen = benchmarkScreen(h);
    EXPECT_TRUE(h.pool.commands.empty()) << mask;
    EXPECT_NE(screen.find("No scores, check test directory"), std::string::npos) << mask << "\n" << screen;
  }
}

TEST_F(HostileWorkdir, BenchmarkOfFiveHundredOpponents) {
  fs::create_directory("many");
  for (int i = 0; i < 500; ++i) put("many/w" + std::to_string(1000 + i) + ".red", "jmp 0\n");
  Harness h;
  h.app.settings.benchmarkMask = "many/*.red";
  h.pool.setCapacity(8);
  h.pool.order = fakes::FakeRunPool::Order::Shuffled;
  h.pool.act = [](const Command& c) {
    return "AjAj by x scores 30\n" + c.pieces.back().text + " by y scores 3\nResults: 1 2 3\n";
  };
  std::string screen = benchmarkScreen(h);
  ASSERT_EQ(h.pool.commands.size(), 500u);
  EXPECT_EQ(h.pool.commands.front().pieces.back().text, "many/w1000.red");
  EXPECT_EQ(h.pool.commands.back().pieces.back().text, "many/w1499.red");
  EXPECT_NE(screen.find("Adjusted Score: 150   (press any key)"), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists("temp$tst.out"));
}

// Names with blanks, quotes, "$", ";" and a leading "-" reach pMARS as exactly the names, each one
// argument; nothing they spell is run.
TEST_F(HostileWorkdir, NamesWithShellCharactersAreSingleArguments) {
  const std::string recorder = writeRecorder();
  const std::string dir = "we'ird $HOME; x";
  fs::create_directory(dir);
  const std::vector<std::string> names = {"-a.red", "b \"q\".red", "c;touch pwned.red", "$(touch pwned2).red"};
  for (const auto& n : names) put(dir + "/" + n, "jmp 0\n");
  put("-top.red", "jmp 0\n");

  fakes::FakeConsole console;
  ProcessRunner runner(console, runErrorOutputOn(console.screen()));
  fakes::ScriptedRandom random;
  fakes::FixedClock clock;
  ProcessPool pool(2);
  Platform platform{console, random, runner, clock, pool};
  App app{platform};
  setBuiltInDefaults(app.settings);
  setRunValues(app.run, app.settings);
  app.settings.testPmarsCommand = recorder;
  app.settings.benchmarkMask = dir + "/*.red";
  console.onPoll = [] { return std::optional<Key>(); };  // no key while the runs go on
  console.press(Key::character(' '));
  benchmarkWarrior(app, "warcode/Aj.red");
  std::vector<std::string> args = recordedArguments();
  for (const auto& n : names) EXPECT_NE(std::find(args.begin(), args.end(), dir + "/" + n), args.end()) << n;

  fs::remove("args.txt");
  app.settings.benchmarkMask = "*.red";
  console.press(Key::character(' '));
  benchmarkWarrior(app, "warcode/Aj.red");
  args = recordedArguments();
  EXPECT_NE(std::find(args.begin(), args.end(), "./-top.red"), args.end());

  // The test warrior file of a birth test, typed with the same characters.
  fs::remove("args.txt");
  app.settings.pmarsBaseCommand = recorder + " -b";
  app.settings.testWarriorFile = "-t ';$x\".war";
  put(app.settings.testWarriorFile, ";assert 1\njmp 0\n");
  auto scores = runScoredBattle(app, ScoredRunKind::BirthTest, "warcode/Aj.red", app.settings.testWarriorFile);
  EXPECT_TRUE(scores.has_value());
  args = recordedArguments();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "warcode/Aj.red");
  EXPECT_EQ(args.back(), "./-t ';$x\".war");

  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
}
