// The working directory's safety: one Kestrune per directory, temporary files no person would name,
// writes that survive a power loss where it matters, a defaults file behind a link, and endings that
// say what really happened, with an exit status for each.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "app/Program.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "evolution/Grid.h"
#include "evolution/StartingPopulation.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "platform/files/WorkdirLock.h"
#include "support/Evolve.h"
#include "support/Fakes.h"
#include "support/FileFaults.h"
#include "ui/CreationScreen.h"

using namespace kestrune;
using kestrune::fakes::baseName;
using kestrune::fakes::FileFaults;
using kestrune::fakes::Harness;
using kestrune::fakes::RefusedUnnamedFiles;
using kestrune::fakes::TempDir;
using kestrune::fakes::UnnamedFileStep;
namespace fs = std::filesystem;

extern char** environ;

namespace {

using Lines = std::vector<std::string>;

constexpr int kCtrlC = 3;

void writeWarrior(const std::string& cell, const std::string& name, bool withEnd = true) {
  Lines lines{";Kestrune Warrior", ";name " + name, ";assert 1", "mov.i  $ 0   , $ 1   "};
  if (withEnd) lines.push_back("end");
  writeLinesAtomic("warcode/" + cell + ".red", lines);
}

// A process that takes the lock of the working directory, reports on a pipe, and holds the lock
// until `release` is called (or it is killed).
class LockHolder {
 public:
  LockHolder() {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      char c = 'n';
      try {
        WorkdirLock lock = WorkdirLock::acquire(".");
        c = 'y';
        if (::write(ready[1], &c, 1) != 1) ::_exit(3);
        ::read(hold[0], &c, 1);  // until the test closes its end
        ::_exit(0);
      } catch (...) {
        if (::write(ready[1], &c, 1) != 1) ::_exit(3);
        ::_exit(2);
      }
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char c = 0;
    locked_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    release();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool locked() const { return locked_; }
  void release() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
  }
  void kill() { ::kill(pid_, SIGKILL); }
  void wait() {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool locked_ = false;
};

}  // namespace

// ---- One Kestrune per working directory ----

TEST(WorkdirLock, ASecondInstanceIsTurnedAwayWithTheHoldersPid) {
  TempDir dir;
  LockHolder holder;
  ASSERT_TRUE(holder.locked());
  try {
    WorkdirLock::acquire(".");
    FAIL() << "a second lock of the directory was given";
  } catch (const WorkdirBusy& busy) {
    EXPECT_EQ(busy.holder(), holder.pid());
    const std::string line = busy.what();
    EXPECT_NE(line.find(fs::canonical(dir.path()).string()), std::string::npos) << line;
    EXPECT_NE(line.find("(PID " + std::to_string(holder.pid()) + ")"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // Nothing but the lock file is there: the refused instance made nothing.
  EXPECT_EQ(listDirectory("."), Lines{kWorkdirLockFile});
  // Once the holder ends, the directory is free again.
  holder.release();
  holder.wait();
  EXPECT_NO_THROW(WorkdirLock::acquire("."));
}

TEST(WorkdirLock, TwoLocksInOneProcessAlsoExcludeEachOther) {
  TempDir dir;
  WorkdirLock first = WorkdirLock::acquire(".");
  EXPECT_TRUE(WorkdirLock::isHeld("."));
  try {
    WorkdirLock::acquire(dir.path().string());
    FAIL() << "the same directory under another name was locked twice";
  } catch (const WorkdirBusy& busy) {
    EXPECT_EQ(busy.holder(), ::getpid());
  }
  WorkdirLock moved = std::move(first);
  EXPECT_TRUE(WorkdirLock::isHeld("."));
  { WorkdirLock gone = std::move(moved); }
  EXPECT_FALSE(WorkdirLock::isHeld("."));
  EXPECT_NO_THROW(WorkdirLock::acquire("."));
}

TEST(WorkdirLock, ALockLeftByAKilledProcessNeverBlocks) {
  TempDir dir;
  LockHolder holder;
  ASSERT_TRUE(holder.locked());
  const pid_t dead = holder.pid();
  holder.kill();
  holder.wait();
  EXPECT_EQ(readFile(kWorkdirLockFile), std::to_string(dead) + "\n");  // the file stays behind
  WorkdirLock lock = WorkdirLock::acquire(".");
  EXPECT_EQ(readFile(kWorkdirLockFile), std::to_string(::getpid()) + "\n");
}

// A simulator started while the lock is held must not keep it after the program has ended.
TEST(WorkdirLock, ChildProcessesDoNotInheritTheLock) {
  TempDir dir;
  pid_t child = -1;
  {
    WorkdirLock lock = WorkdirLock::acquire(".");
    char sleepArg0[] = "sleep";
    char sleepArg1[] = "30";
    char* argv[] = {sleepArg0, sleepArg1, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_NO_THROW(WorkdirLock::acquire(".")) << "the child kept the lock";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(WorkdirLock, ALinkOrADirectoryUnderTheLockFileNameIsRefused) {
  TempDir dir;
  writeFileAtomic("outside.txt", "keep me\n");
  fs::create_symlink("outside.txt", kWorkdirLockFile);
  EXPECT_THROW(WorkdirLock::acquire("."), WorkdirLockError);
  EXPECT_EQ(readFile("outside.txt"), "keep me\n");
  fs::remove(kWorkdirLockFile);
  fs::create_directory(kWorkdirLockFile);
  EXPECT_THROW(WorkdirLock::acquire("."), WorkdirLockError);
}

// ---- Temporary files ----

// The names of the program's own temporary files, and of files a person might keep beside them.
TEST(TemporaryFiles, OnlyTheProgramsOwnNamesCountAsUnfinishedWrites) {
  for (const char* name : {".kestrune-tmp-123-Ab3xQz.partial", ".kestrune-tmp-9-000000.partial"})
    EXPECT_TRUE(isUnfinishedWriteName(name)) << name;
  for (const char* name :
       {".kestrune-backup", ".kestrune-notes1", ".kestrune-Ab3xQz", ".kestrune-tmp-12-abc.partial",
        ".kestrune-tmp--Ab3xQz.partial", ".kestrune-tmp-1x-Ab3xQz.partial", ".kestrune-tmp-12-Ab3xQz.partial.bak",
        ".kestrune-tmp-12-Ab_xQz.partial", "kestrune-tmp-12-Ab3xQz.partial", ".kestrune-tmp-12-Ab3xQz.partia"})
    EXPECT_FALSE(isUnfinishedWriteName(name)) << name;

  // Every write that names a temporary file names it that way, beside its target: a file replaced,
  // and a new file where the system makes no unnamed files. Any other new file is linked in from
  // its unnamed file, with no name of its own before its real one.
  TempDir dir;
  FileFaults faults;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Aa.red", "x\n");
  writeFileAtomic("warcode/Aa.red", "y\n");
  {
    RefusedUnnamedFiles refused([](const std::string&, UnnamedFileStep) { return EOPNOTSUPP; });
    writeFileAtomic("warcode/Bb.red", "z\n");
  }
  const Lines calls = faults.syncCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].rfind("link /proc/self/fd/", 0), 0u) << calls[0];
  EXPECT_EQ(calls[0].substr(calls[0].find(' ', 5) + 1), "warcode/Aa.red") << calls[0];
  for (const auto& [call, target] : {std::pair{calls[1], "warcode/Aa.red"}, std::pair{calls[2], "warcode/Bb.red"}}) {
    ASSERT_EQ(call.rfind("rename ", 0), 0u) << call;
    const std::string from = call.substr(7, call.find(' ', 7) - 7);
    EXPECT_EQ(call.substr(7 + from.size() + 1), target) << call;
    EXPECT_EQ(from.substr(0, 8), "warcode/");
    EXPECT_TRUE(isUnfinishedWriteName(baseName(from))) << from;
    EXPECT_NE(from.find("-" + std::to_string(::getpid()) + "-"), std::string::npos) << from;
  }
  EXPECT_EQ(listDirectory("warcode"), (Lines{"Aa.red", "Bb.red"}));
}

// The user's own files that merely look like temporary files stay, and so does anything that is
// not a regular file; only what a cut-short write of this program left goes.
TEST(TemporaryFiles, StartUpRemovesOnlyWhatUnfinishedWritesLeftWhileHoldingTheLock) {
  TempDir dir;
  makeDirectory("warcode");
  writeWarrior("Aa", "AaAa");
  const Lines ours{".kestrune-tmp-4711-Ab3xQz.partial", "warcode/.kestrune-tmp-1-000000.partial"};
  const Lines theirs{".kestrune-backup", "warcode/.kestrune-notes1", ".kestrune-Ab3xQz",
                     "warcode/.kestrune-tmp-12-Ab3xQz.partial.bak"};
  for (const auto& name : ours) writeFileAtomic(name, "half a warrior");
  for (const auto& name : theirs) writeFileAtomic(name, "someone else's");
  makeDirectory("warcode/.kestrune-tmp-2-dirdir.partial");
  fs::create_symlink("Aa.red", "warcode/.kestrune-tmp-3-linkln.partial");
  const std::set<std::string> before = [] {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(".")) names.insert(e.path().lexically_relative(".").string());
    return names;
  }();

  // Without the lock nothing is removed: another Kestrune may be writing.
  {
    Harness h;
    EXPECT_EQ(startUp(h.app), Next::MainScreen);
    for (const auto& name : ours) EXPECT_TRUE(fs::exists(name)) << name;
  }
  WorkdirLock lock = WorkdirLock::acquire(".");
  Harness h;
  EXPECT_EQ(startUp(h.app), Next::MainScreen);
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(name)) << name;
  for (const auto& name : theirs) EXPECT_EQ(readFile(name), "someone else's") << name;
  EXPECT_TRUE(fs::is_directory("warcode/.kestrune-tmp-2-dirdir.partial"));
  EXPECT_TRUE(fs::is_symlink("warcode/.kestrune-tmp-3-linkln.partial"));
  std::set<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(".")) after.insert(e.path().lexically_relative(".").string());
  std::set<std::string> expected = before;
  for (const auto& name : ours) expected.erase(name);
  expected.insert(kWorkdirLockFile);
  EXPECT_EQ(after, expected);
}

// ---- Writes that survive a power loss ----

namespace {

// The calls of one durable write of `target` within `calls`: the temporary file flushed, renamed
// over the target, then its directory flushed.
void expectDurableWrite(const Lines& calls, const std::string& target, const std::string& directory) {
  auto rename = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.rfind("rename ", 0) == 0 && c.size() > target.size() && c.substr(c.size() - target.size()) == target;
  });
  ASSERT_NE(rename, calls.end()) << target << " was not written";
  const std::string temp = rename->substr(7, rename->find(' ', 7) - 7);
  ASSERT_NE(rename, calls.begin()) << target;
  ASSERT_NE(rename + 1, calls.end()) << target;
  EXPECT_EQ(*(rename - 1), "fsync " + (fs::current_path() / temp).string()) << target;
  const fs::path flushed = directory == "." ? fs::current_path() : fs::current_path() / directory;
  EXPECT_EQ(*(rename + 1), "fsync " + flushed.string()) << target;
}

}  // namespace

TEST(DurableWrites, PopulationRestartAndDefaultsFilesAreFlushedAroundTheirRename) {
  TempDir dir;
  makeDirectory("warcode");
  {
    Harness h;
    FileFaults faults;
    savePopulationFile(h.app);
    expectDurableWrite(faults.syncCalls(), "warcode/kestrune.dat", "warcode");
    EXPECT_EQ(faults.syncCalls().size(), 3u);
  }
  {
    Harness h;
    FileFaults faults;
    saveDefaults(h.app);
    expectDurableWrite(faults.syncCalls(), "kestrune.def", ".");
    EXPECT_EQ(faults.syncCalls().size(), 3u);
  }
  {
    // A creation stopped by Ctrl-C before its third cell: the restart files.
    Harness h;
    h.app.settings.gridSize = 4;
    h.app.settings.startDensity = 1;
    setRunValues(h.app.run, h.app.settings);
    h.random.fallback = 0.5;
    h.console.type("y");
    h.console.onPoll = [&h]() -> std::optional<Key> {
      if (h.console.polls == 3) return Key::character(kCtrlC);
      return std::nullopt;
    };
    FileFaults faults;
    EXPECT_THROW(runCreationScreen(h.app), ProgramEnd);
    const Lines calls = faults.syncCalls();
    expectDurableWrite(calls, "warcode/restart.dat", "warcode");
    // The first restart file of the creation and the last are flushed; the moves from cell to cell
    // and the warriors written on the way are not.
    int restarts = 0;
    int flushes = 0;
    for (const std::string& c : calls) {
      if (c.rfind("fsync", 0) == 0) ++flushes;
      if (c.rfind("rename", 0) == 0 && c.find("/restart.dat") != std::string::npos) ++restarts;
    }
    EXPECT_EQ(restarts, 3);  // cell (1, 1) begun, (1, 2) begun, the restart path
    EXPECT_EQ(flushes, 4);
    const auto last = std::find_if(calls.rbegin(), calls.rend(),
                                   [](const std::string& c) { return c.find("/restart.dat") != std::string::npos; });
    ASSERT_NE(last, calls.rend());
    EXPECT_EQ((last - 1)->rfind("fsync", 0), 0u);
  }
}

TEST(DurableWrites, WarriorFilesOfTheEvolutionAreNotFlushed) {
  TempDir dir;
  makeDirectory("warcode");
  writeWarrior("Cb", "CbCb");
  Harness h;
  h.random.fallback = 0.99;
  FileFaults faults;
  EXPECT_EQ(fakes::evolveOnce(h, Cell{3, 2}, Cell{4, 3}), Next::MainScreen);
  EXPECT_EQ(readWarriorName("warcode/Dc.red"), "CbDc");
  // The child is linked in from its unnamed file, and nothing is flushed.
  const Lines calls = faults.syncCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("link ", 0), 0u) << calls[0];
  EXPECT_EQ(baseName(calls[0]), "Dc.red") << calls[0];
}

// A warrior file that a power loss leaves empty or cut short is an empty cell, or at least never a
// parent: whatever part of a written warrior is left, it is either read as the whole warrior or not
// copied at all.
TEST(DurableWrites, AWarriorFileCutShortIsNeverTakenForAWholeWarrior) {
  TempDir dir;
  makeDirectory("warcode");
  writeWarrior("Ab", "AbAb");
  const std::string whole = *readFile("warcode/Ab.red");
  const Lines body = *readInstructionLines("warcode/Ab.red");
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    writeFileAtomic("warcode/Ab.red", whole.substr(0, cut));
    const std::optional<Lines> lines = readInstructionLines("warcode/Ab.red");
    if (lines) {
      EXPECT_EQ(*lines, body) << "cut at " << cut;
    }
    if (cut < whole.find("end")) {
      EXPECT_FALSE(lines) << "cut at " << cut;
    }
  }
  // Empty, or cut inside the first line: an empty cell on the grid.
  for (const std::string& cut : {std::string(), whole.substr(0, 5), whole.substr(0, whole.find('\n') + 1)}) {
    writeFileAtomic("warcode/Ab.red", cut);
    EXPECT_EQ(readWarriorName("warcode/Ab.red"), std::nullopt) << cut;
  }
}

// ---- The defaults file behind a link ----

TEST(DefaultsThroughALink, SavingWritesTheLinkedFileAndKeepsTheLink) {
  TempDir dir;
  fs::create_directories("dotfiles/kestrune");
  writeFileAtomic("dotfiles/kestrune/kestrune.def", "old\r\n");
  ::chmod("dotfiles/kestrune/kestrune.def", 0600);
  // A chain: kestrune.def -> dotfiles/current.def -> kestrune/kestrune.def (relative to the link).
  fs::create_symlink("dotfiles/current.def", "kestrune.def");
  fs::create_symlink("kestrune/kestrune.def", "dotfiles/current.def");
  Harness h;
  h.app.settings.gridSize = 9;
  saveDefaults(h.app);
  EXPECT_TRUE(fs::is_symlink("kestrune.def"));
  EXPECT_TRUE(fs::is_symlink("dotfiles/current.def"));
  EXPECT_EQ(readFile("dotfiles/kestrune/kestrune.def"), joinLines(defaultsFileLines(h.app.settings)));
  EXPECT_EQ(fs::status("dotfiles/kestrune/kestrune.def").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left anywhere, and the saved values are read back through the link.
  EXPECT_EQ(listDirectory("dotfiles/kestrune"), Lines{"kestrune.def"});
  EXPECT_EQ(listDirectory("."), (Lines{"dotfiles", "kestrune.def"}));
  Harness fresh;
  loadDefaults(fresh.app);
  EXPECT_EQ(fresh.app.settings.gridSize, 9);

  // Restore defaults removes the file the link leads to; the next save writes it there again.
  restoreDefaults(fresh.app);
  EXPECT_TRUE(fs::is_symlink("kestrune.def"));
  EXPECT_FALSE(fs::exists("dotfiles/kestrune/kestrune.def"));
  saveDefaults(h.app);
  EXPECT_TRUE(fs::is_symlink("kestrune.def"));
  EXPECT_EQ(readFile("dotfiles/kestrune/kestrune.def"), joinLines(defaultsFileLines(h.app.settings)));
}

TEST(DefaultsThroughALink, ALoopOfLinksIsAFailedSaveThatTouchesNothing) {
  TempDir dir;
  fs::create_symlink("b.def", "kestrune.def");
  fs::create_symlink("kestrune.def", "b.def");
  Harness h;
  EXPECT_THROW(saveDefaults(h.app), IoError);
  EXPECT_TRUE(fs::is_symlink("kestrune.def"));
  EXPECT_EQ(listDirectory("."), (Lines{"b.def", "kestrune.def"}));
}

// ---- Endings that say what happened ----

// A full disk when the creation begins: not even its first restart file can be written, and the
// line says so. A disk that fills up later leaves the restart file written when the cell was begun,
// which names the cell: the usual line alone is then the truth.
TEST(HonestEndings, ARestartFileThatCannotBeWrittenIsNamedAsNotWritten) {
  for (const int fullAtPoll : {0, 2}) {
    SCOPED_TRACE(fullAtPoll);
    TempDir dir;
    makeDirectory("warcode");
    Harness h;
    h.app.settings.gridSize = 4;
    h.app.settings.startDensity = 1;
    setRunValues(h.app.run, h.app.settings);
    h.random.fallback = 0.5;
    h.console.type("y");
    FileFaults faults;
    if (fullAtPoll == 0) faults.failWrites("/warcode/");
    // Ctrl-C before the second cell; from then on the disk is full.
    h.console.onPoll = [&]() -> std::optional<Key> {
      if (h.console.polls != 2) return std::nullopt;
      faults.failWrites("/warcode/");
      return Key::character(kCtrlC);
    };
    try {
      runCreationScreen(h.app);
      FAIL() << "the creation went on";
    } catch (const ProgramEnd& end) {
      const Lines expected = fullAtPoll == 0
                                 ? Lines{"Writing restart file...",
                                         "No restart file written: warcode/restart.dat: No space left on device"}
                                 : Lines{"Writing restart file..."};
      EXPECT_EQ(end.lines(), expected);
      EXPECT_EQ(end.status(), kExitCreationStopped);
      EXPECT_NE(h.screen().dump().find(expected.back()), std::string::npos);
    }
    // The warrior under way is gone and no temporary file is left; the restart file names the cell
    // that was being made, when there is one.
    if (fullAtPoll == 0) {
      EXPECT_EQ(listDirectory("warcode"), Lines{});
    } else {
      EXPECT_EQ(listDirectory("warcode"), Lines{"restart.dat"});
      EXPECT_EQ(readFile("warcode/restart.dat"), " 1             1 \r\n");
    }
  }
}

// A directory where nothing can be deleted: the line says which warriors are still there.
TEST(HonestEndings, AReproductionErrorNamesTheWarriorsItCouldNotDelete) {
  struct Case {
    const char* undeletable;  // path part whose unlink fails
    const char* line;
    Lines left;
  };
  const Case cases[] = {
      {"warcode/", "Repro error, could not delete CbCb CbDc: permission denied", {"Cb.red", "Dc.red"}},
      {"Dc.red", "Repro error, deleted CbCb, could not delete CbDc: permission denied", {"Dc.red"}},
      {"Cb.red", "Repro error, deleted CbDc, could not delete CbCb: permission denied", {"Cb.red"}},
      {"nothing", "Repro error, deleting CbCb CbDc", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeDirectory("warcode");
    writeWarrior("Cb", "CbCb", false);  // a parent without its end line: the reproduction fails
    writeFileAtomic("warcode/Dc.red", ";only one line\r\n");
    Harness h;
    h.random.fallback = 0.5;
    FileFaults faults;
    faults.failUnlinks(c.undeletable);
    try {
      fakes::evolveOnce(h, Cell{3, 2}, Cell{4, 3});
      ADD_FAILURE() << "the reproduction went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.lines(), Lines{c.line}) << c.undeletable;
      EXPECT_EQ(end.status(), kExitReproductionError);
    }
    EXPECT_EQ(listDirectory("warcode"), c.left) << c.undeletable;
  }
}

// Every abnormal ending has its own exit status; a quit has 0.
TEST(HonestEndings, EachEndingHasItsExitStatus) {
  {
    TempDir dir;
    Harness h;
    h.console.type("y");
    // Ctrl-C before the first cell of the creation.
    h.console.onPoll = []() -> std::optional<Key> { return Key::character(kCtrlC); };
    EXPECT_EQ(runProgram(h.platform), (ProgramOutcome{{"Writing restart file..."}, kExitCreationStopped}));
  }
  {
    TempDir dir;
    makeDirectory("warcode");
    // The only warrior, and its child cannot be written. (A parent without its end line planted
    // before E keeps the evolution from starting: ForeignWarriors.EPassesOverNothing.)
    writeWarrior("Aa", "AaAa");
    makeDirectory("warcode/Da.red");
    Harness h;
    h.app.settings.gridSize = 4;
    writeLinesAtomic("kestrune.def", defaultsFileLines(h.app.settings));
    h.random.fallback = 0.01;  // always cell Aa, always the empty neighbour to the left
    h.console.type("e");
    const ProgramOutcome outcome = runProgram(h.platform);
    EXPECT_EQ(outcome.status, kExitReproductionError);
    EXPECT_EQ(outcome.lines, Lines{"Repro error, cannot write AaDa: is a directory; AaAa kept"});
  }
  {
    TempDir dir;
    makeDirectory("warcode");
    Harness h;
    h.console.type("q");
    EXPECT_EQ(runProgram(h.platform).status, kExitNormal);
  }
}
