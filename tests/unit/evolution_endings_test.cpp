// How an evolution's files stand whichever way it ends. Nothing of an attempt not yet applied is
// ever seen under a warrior's name: a newborn written ahead of its turn has a hidden name that says
// so, a warrior set aside ahead of its turn one that names its cell. So the next start, which puts
// the set-aside warriors back and deletes the rest, brings warcode/ to the files of a whole number
// of iterations, after a kill at any moment as after a directory that can no longer be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/Program.h"
#include "evolution/Engine.h"
#include "evolution/Grid.h"
#include "evolution/StoreFilesInternal.h"
#include "evolution/WarriorStore.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "platform/files/WorkdirLock.h"
#include "simulator/Simulator.h"
#include "support/DrawnPopulation.h"
#include "support/Fakes.h"
#include "support/FileFaults.h"
#include "support/TestSeed.h"

using namespace kestrune;
using kestrune::fakes::FakeRunPool;
using kestrune::fakes::FileFaults;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;
using kestrune::fakes::testSeed;

namespace {

using Files = std::map<std::string, std::string>;

std::string hidden(const std::string& six) { return std::string(kTempFilePrefix) + "4242-" + six + kTempFileSuffix; }

// Every entry of the working directory and of warcode/ (the lock and the defaults aside).
Files everything() {
  Files all;
  for (const std::string& name : listDirectory("."))
    if (isUnfinishedWriteName(name)) all[name] = readFile(name).value_or("<unreadable>");
  for (const std::string& name : listDirectory("warcode"))
    all["warcode/" + name] = readFile("warcode/" + name).value_or("<unreadable>");
  return all;
}

// The warriors of warcode/.
Files warriors() {
  Files all;
  for (const std::string& name : listDirectory("warcode"))
    if (name.size() == 6 && name.substr(2) == ".red") all[name] = readFile("warcode/" + name).value_or("<unreadable>");
  return all;
}

// What the next start makes of `left`: the files written into a fresh directory, and the start's
// clearing up done there.
Files afterTheNextStart(const Settings& s, const Files& left) {
  TempDir there;
  makeDirectory("warcode");
  for (const auto& [name, text] : left) writeFileAtomic(name, text);
  WarriorStore::recover(s);
  return warriors();
}

// A stand-in simulator whose scores follow from the two files' contents.
std::string standIn(const Command& c) {
  std::vector<std::string> paths;
  for (const CommandPiece& p : c.pieces)
    if (p.kind == CommandPiece::Kind::Argument) paths.push_back(p.text);
  const std::uint64_t x = fakes::mix(fakes::contentHash(paths.at(0)) * 31 + fakes::contentHash(paths.at(1)));
  const int a = 1 + static_cast<int>((x >> 8) % 30);
  const int b = 1 + static_cast<int>((x >> 16) % 30);
  const bool test = c.line().find(" -r 5 ") != std::string::npos;
  return "First by A scores " + std::to_string(test ? a / 3 : a) + "\nSecond by B scores " +
         std::to_string(test ? b / 3 : b) + "\nResults: 1 2 3\n";
}

// An evolution of the population in the directory with the seed, on a stand-in pool of `jobs`.
struct EngineRun {
  EngineRun(const Settings& s, std::uint64_t seed, int jobs) : settings(s), pool(jobs) {
    setRunValues(run, s);
    random.seed(seed);
  }
  // The runs end in an order drawn from `orderSeed`.
  EngineRun(const Settings& s, std::uint64_t seed, int jobs, std::uint64_t orderSeed) : EngineRun(s, seed, jobs) {
    pool.order = FakeRunPool::Order::Shuffled;
    pool.reseed(orderSeed);
  }
  EvolutionOutcome operator()(double iterations, const std::vector<EngineListener*>& listeners = {}) {
    EngineInputs inputs{settings, run, random, pool};
    EngineControl control;
    return runEngine(inputs, control, listeners, EvolutionLimits{iterations});
  }
  const Settings& settings;
  RunState run;
  MersenneRandom random;
  FakeRunPool pool;
};

// The files after each counted iteration (the first: before any), from one attempt at a time.
struct Counted final : EngineListener {
  std::vector<Files> states;
  void status(const RunState&) override { states.push_back(warriors()); }
};

// The warriors after every whole number of iterations (none included) of the population in the
// directory, one attempt at a time with the seed, up to `iterations`; the directory is then as it
// was.
std::set<Files> wholeIterations(const Settings& s, std::uint64_t seed, double iterations) {
  const Files start = everything();
  Counted reference;
  EngineRun one(s, seed, 1);
  one.pool.act = standIn;
  one(iterations, {&reference});
  for (const auto& [name, text] : everything()) removeFile(name);
  for (const auto& [name, text] : start) writeFileAtomic(name, text);
  return std::set<Files>(reference.states.begin(), reference.states.end());
}

}  // namespace

TEST(HiddenFiles, TheirNamesSayWhatTheyAre) {
  TempDir dir;
  makeDirectory("warcode");
  StoreFiles files;
  writeFileAtomic("warcode/Cb.red", "warrior");
  std::optional<SetAsideFile> aside = files.setAside("warcode/Cb.red", "Cb+");
  ASSERT_TRUE(aside);
  EXPECT_EQ(hiddenTag(fakes::baseName(aside->aside)), "Cb+");
  EXPECT_TRUE(isUnfinishedWriteName(fakes::baseName(aside->aside)));
  EXPECT_FALSE(canOpenForReading("warcode/Cb.red"));
  // Let go of, it becomes a spare with no tag: nothing would put it back.
  files.letGoOf(*aside);
  for (const auto& [name, text] : everything()) EXPECT_EQ(hiddenTag(fakes::baseName(name)), "") << name;
  // A newborn ahead of its turn goes into that spare, under the spare's name, then takes its name.
  const std::string newborn = files.writeHidden("warcode/Db.red", "newborn", "Db-");
  EXPECT_EQ(hiddenTag(fakes::baseName(newborn)), "");
  EXPECT_EQ(everything(), (Files{{newborn, "newborn"}}));
  files.revealHidden(newborn, "warcode/Db.red", true);  // a run may still open the hidden name
  EXPECT_EQ(everything(), (Files{{newborn, "newborn"}, {"warcode/Db.red", "newborn"}}));
  removeFile(newborn);
  const std::string again = files.writeHidden("warcode/Eb.red", "second", "Eb-");  // no spare: a new file
  EXPECT_EQ(hiddenTag(fakes::baseName(again)), "Eb-");
  const std::string retagged = files.retagHidden(again, "Eb+", false);
  EXPECT_EQ(hiddenTag(fakes::baseName(retagged)), "Eb+");
  EXPECT_EQ(everything(), (Files{{retagged, "second"}, {"warcode/Db.red", "newborn"}}));
  // Names of other files are no tagged names.
  for (const char* six : {"abcdef", "Ab+cde", "A+bcde", "Ab-0zZ", "Ab=cde", "A=bcde"})
    EXPECT_EQ(hiddenTag(hidden(six)), std::string("+-=").find(six[2]) != std::string::npos ? std::string(six, 3) : "")
        << six;
  // A file given up together with another names it.
  EXPECT_EQ(givenUpPartner("warcode/" + hidden("Ab=cde")), hidden("Ab+cde"));
  EXPECT_EQ(givenUpPartner(hidden("Ab+cde")), "");
  files.dropSpares();
}

TEST(HiddenFiles, TheNextStartPutsBackWhatWasSetAsideAndDeletesTheRest) {
  TempDir dir;
  Harness h;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Aa.red", "in its cell");
  writeFileAtomic(hidden("Ba+001"), "set aside from Ba");
  writeFileAtomic("warcode/" + hidden("Db+002"), "set aside from Db, beside the warriors");
  writeFileAtomic(hidden("Aa+003"), "set aside from Aa, whose cell is taken");
  writeFileAtomic(hidden("Ca-004"), "a newborn not applied");
  writeFileAtomic(hidden("00abcd"), "a spare");
  writeFileAtomic(hidden("Zz+005"), "no cell of the grid");
  // Deleted together: the one marked '=' names the other, which is not put back.
  writeFileAtomic(hidden("Cb+006"), "deleted together with Dc");
  writeFileAtomic("warcode/" + hidden("Cb=006"), "deleted together with Cb");
  writeFileAtomic(hidden("Ac=007"), "its partner already gone");
  writeFileAtomic(hidden("Ac+00a"), "set aside from Ac");
  WorkdirLock lock = WorkdirLock::acquire(".");
  startUp(h.app);
  EXPECT_EQ(warriors(), (Files{{"Aa.red", "in its cell"},
                               {"Ac.red", "set aside from Ac"},
                               {"Ba.red", "set aside from Ba"},
                               {"Db.red", "set aside from Db, beside the warriors"}}));
  for (const auto& [name, text] : everything()) EXPECT_FALSE(isUnfinishedWriteName(fakes::baseName(name))) << name;
}

// A file moves between a warrior's name and a hidden one by a second name made and the first one
// deleted. A kill between the two leaves one file under both names; the next start leaves it under
// the warrior's name alone, whichever way it was going.
TEST(HiddenFiles, AKillHalfWayThroughAMoveLeavesTheWarriorInItsCell) {
  for (const char* six : {"Ba+001", "Ba-002", "00abcd"}) {
    TempDir dir;
    Harness h;
    makeDirectory("warcode");
    writeFileAtomic("warcode/Ba.red", "the warrior");
    ASSERT_EQ(::link("warcode/Ba.red", hidden(six).c_str()), 0);
    WorkdirLock lock = WorkdirLock::acquire(".");
    startUp(h.app);
    EXPECT_EQ(everything(), (Files{{"warcode/Ba.red", "the warrior"}})) << six;
    struct stat st {};
    ASSERT_EQ(::stat("warcode/Ba.red", &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << six;
  }
}

TEST(HiddenFiles, AWarriorThatCannotGoBackYetStaysForTheStartAfter) {
  TempDir dir;
  Harness h;
  makeDirectory("warcode");
  writeFileAtomic(hidden("Ba+001"), "set aside from Ba");
  {
    FileFaults faults;
    faults.failMovesInto("warcode/", EROFS);
    EXPECT_EQ(putBackSetAsideWarriors(h.app.settings), (std::set<std::string>{hidden("Ba+001")}));
  }
  WorkdirLock lock = WorkdirLock::acquire(".");
  startUp(h.app);
  EXPECT_EQ(readFile("warcode/Ba.red"), "set aside from Ba");
}

// A warrior deleted together with another that the start cannot delete is not put back either: both
// stay hidden, and the start after deletes them.
TEST(HiddenFiles, AWarriorDeletedTogetherThatCannotBeDeletedYetIsNotPutBack) {
  TempDir dir;
  Harness h;
  makeDirectory("warcode");
  writeFileAtomic(hidden("Cb+006"), "deleted together with Dc");
  writeFileAtomic(hidden("Cb=006"), "deleted together with Cb");
  {
    FileFaults faults;
    faults.failUnlinks("Cb+006", EACCES);
    EXPECT_EQ(putBackSetAsideWarriors(h.app.settings), (std::set<std::string>{hidden("Cb+006"), hidden("Cb=006")}));
  }
  EXPECT_EQ(warriors(), Files{});
  WorkdirLock lock = WorkdirLock::acquire(".");
  startUp(h.app);
  EXPECT_EQ(warriors(), Files{});
  EXPECT_EQ(everything(), Files{});
}

// A kill at any moment of an evolution with many jobs: at every start of a run (runs ending in any
// order) and before every change of a name (a rename, a link, a delete: between the two of a battle
// that removes both its warriors, say) what a kill would leave is taken, and the next start must make
// of it the files of some whole number of iterations of the same seed, as one attempt at a time makes
// them.
TEST(EvolutionEndings, AKillAtAnyMomentLeavesTheNextStartAWholeNumberOfIterations) {
  const std::uint64_t seed = testSeed("kill");
  std::mt19937_64 draw(seed);
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    Settings s;
    setBuiltInDefaults(s);
    s.gridSize = static_cast<float>(4 + draw() % 5);
    s.birthTesting = static_cast<float>(draw() % 2);
    s.delayBeforeTesting = static_cast<float>(draw() % 30);
    s.requiredTestScore = 40;
    s.removeTieRate = 0.5f;
    s.alwaysRemoveLosers = static_cast<float>(draw() % 2);
    s.scoreAdjustInterval = static_cast<float>(draw() % 2 ? 1000 : 7);
    const int jobs = 2 + static_cast<int>(draw() % 7);
    const double iterations = 120;
    const std::uint64_t evolutionSeed = draw();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": grid " +
                 std::to_string(s.grid()) + ", jobs " + std::to_string(jobs) + ", birth testing " +
                 std::to_string(s.birthTesting));
    fakes::writeDrawnPopulation(s, evolutionSeed);
    const std::set<Files> whole = wholeIterations(s, evolutionSeed, iterations);

    // The same with many jobs, from the same files.
    std::vector<Files> kills;
    EngineRun many(s, evolutionSeed, jobs, draw());
    auto kill = [&] {
      Files left = everything();
      if (kills.empty() || kills.back() != left) kills.push_back(std::move(left));
    };
    many.pool.act = [&](const Command& c) {
      kill();
      return standIn(c);
    };
    {
      FileFaults faults;
      faults.beforeEachNameChange(kill);
      many(iterations);
    }
    ASSERT_FALSE(kills.empty());
    for (std::size_t k = 0; k < kills.size(); ++k) {
      // (a warrior under its name is never one of an attempt not applied)
      ASSERT_TRUE(whole.count(afterTheNextStart(s, kills[k])) != 0)
          << "a kill at moment " << k << " of " << kills.size();
    }
  }
}

// A warcode/ that becomes read-only in the middle: the first failure is told, what can be put back
// is, and what cannot stays aside under names that say where it belongs; the next start (the
// directory writable again) then leaves the files of a whole number of iterations.
TEST(EvolutionEndings, AWarriorDirectoryThatBecomesReadOnlyLosesNoWarrior) {
  const std::uint64_t seed = testSeed("read-only");
  std::mt19937_64 draw(seed);
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    Settings s;
    setBuiltInDefaults(s);
    s.gridSize = 6;
    s.birthTesting = static_cast<float>(round % 2);
    s.delayBeforeTesting = 0;
    s.requiredTestScore = 40;
    s.scoreAdjustInterval = 1000;
    const std::uint64_t evolutionSeed = draw();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    fakes::writeDrawnPopulation(s, evolutionSeed);
    const std::set<Files> whole = wholeIterations(s, evolutionSeed, 200);

    const std::size_t readOnlyAt = 5 + draw() % 40;
    std::size_t runs = 0;
    EvolutionOutcome outcome;
    Files left;
    {
      FileFaults faults;
      EngineRun many(s, evolutionSeed, 15, draw());
      many.pool.act = [&](const Command& c) {
        if (++runs == readOnlyAt) {
          faults.failMovesInto("warcode/", EROFS);
          faults.failUnlinks("warcode/", EROFS);
        }
        return standIn(c);
      };
      std::string failure;
      try {
        outcome = many(200);
        failure = outcome.fileFailure;
        EXPECT_EQ(outcome.end, EvolutionEnd::BattleFailed);
      } catch (const ChildWriteFailure& f) {
        failure = f.error.what();  // a newborn that could not be written where its turn had come
      }
      left = everything();
      // What failed first: a warrior's file, not the population file.
      EXPECT_NE(failure.find("warcode/"), std::string::npos) << failure;
      EXPECT_NE(failure.find("Read-only file system"), std::string::npos) << failure;
    }
    ASSERT_TRUE(whole.count(afterTheNextStart(s, left)) != 0) << outcome.leftAside << " left aside";
  }
}
