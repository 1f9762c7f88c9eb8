#include "platform/processes/ProcessPool.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Fakes.h"
#include "support/Processes.h"

using namespace kestrune;
using kestrune::processes::untilFile;

namespace {

Command shell(const std::string& script) { return Command().text("/bin/sh -c ").argument(script); }

RunResult waitFor(ProcessPool& pool) {
  for (int i = 0; i < 1000; ++i) {
    if (auto r = pool.waitAny(100)) return *r;
  }
  ADD_FAILURE() << "no run ended";
  return {};
}

}  // namespace

TEST(ProcessPool, CapturesEachRunsOutputAndErrors) {
  ProcessPool pool(4);
  std::map<std::uint64_t, std::string> expected;
  for (int i = 0; i < 4; ++i) {
    std::string text = "run " + std::to_string(i);
    expected[pool.start(shell("sleep 0.0" + std::to_string(4 - i) + "; echo '" + text + "'; echo oops >&2"))] =
        text + "\n";
  }
  EXPECT_EQ(pool.active(), 4);
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 4; ++i) {
    RunResult r = waitFor(pool);
    EXPECT_EQ(r.output, expected[r.ticket]);
    EXPECT_EQ(r.errorTail, "oops\n");
    EXPECT_FALSE(r.cancelled);
    seen.insert(r.ticket);
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(pool.active(), 0);
  EXPECT_FALSE(pool.waitAny(0));
}

TEST(ProcessPool, OutputRedirectionIsCapturedNotWritten) {
  char tmpl[] = "/tmp/kestrune-pool-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  std::string out = std::string(tmpl) + "/score.out";
  ProcessPool pool(1);
  pool.start(Command().fragment("echo").text(" hello").output(out));
  EXPECT_EQ(waitFor(pool).output, "hello\n");
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
  ::rmdir(tmpl);
}

TEST(ProcessPool, ProgramThatCannotStartStillAnswers) {
  ProcessPool pool(2);
  std::uint64_t t = pool.start(Command().fragment("kestrune-no-such-program-xyz").text(" a b"));
  RunResult r = waitFor(pool);
  EXPECT_EQ(r.ticket, t);
  EXPECT_EQ(r.output, "");
  EXPECT_NE(r.errorTail.find("not found"), std::string::npos);
  std::uint64_t t2 = pool.start(Command());  // names no program
  EXPECT_EQ(waitFor(pool).ticket, t2);
}

// A program that cannot be run, named by its path, is answered with the reason and leaves no child.
TEST(ProcessPool, AProgramFileThatCannotBeRunLeavesNoChild) {
  for (int jobs : {1, 3}) {
    ProcessPool pool(jobs);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/nonexistent-kestrune-dir/pmars", ": not found"},
        {"/etc/passwd", std::string(": ") + std::strerror(EACCES)},
    };
    for (const auto& [program, why] : cases) {
      SCOPED_TRACE(program + " at jobs " + std::to_string(jobs));
      const std::uint64_t t = pool.start(Command().fragment(program).text(" a b"));
      const RunResult r = waitFor(pool);
      EXPECT_EQ(r.ticket, t);
      EXPECT_NE(r.errorTail.find(program + why), std::string::npos) << r.errorTail;
      siginfo_t info{};
      const int rc = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
      EXPECT_TRUE((rc < 0 && errno == ECHILD) || (rc == 0 && info.si_pid == 0)) << "a child is left";
    }
  }
}

namespace {
void ignoreSignal(int) {}

// The bit of a signal in a mask of /proc/PID/status.
bool inMask(const std::string& status, const std::string& field, int sig) {
  const std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}
}  // namespace

// Whatever the program does with its signals, a run starts in a process group of its own, with
// nothing blocked and the signals that end or stop it at their defaults; one the user's shell had
// ignored (other than those) stays ignored.
TEST(ProcessPool, ARunStartsInAGroupOfItsOwnWithTheSignalsAtTheirDefaults) {
  struct sigaction handled {
  }, ignored{}, oldTerm{}, oldPipe{}, oldUsr2{};
  handled.sa_handler = ignoreSignal;
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &handled, &oldTerm);
  ::sigaction(SIGPIPE, &ignored, &oldPipe);
  ::sigaction(SIGUSR2, &ignored, &oldUsr2);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
  for (int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    ProcessPool pool(jobs);
    pool.start(Command().fragment("cat").text(" /proc/self/status"));
    const std::string status = waitFor(pool).output;
    EXPECT_FALSE(inMask(status, "SigBlk", SIGUSR1)) << status;
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
    EXPECT_FALSE(inMask(status, "SigIgn", SIGPIPE));
    EXPECT_FALSE(inMask(status, "SigIgn", SIGTERM));
    EXPECT_TRUE(inMask(status, "SigIgn", SIGUSR2));
    EXPECT_FALSE(inMask(status, "SigCgt", SIGTERM));
    pool.start(Command().fragment("cat").text(" /proc/self/stat"));
    // "pid (cat) state ppid pgrp ..."
    std::istringstream stat(waitFor(pool).output);
    long pid = 0, ppid = 0, group = 0;
    std::string name, state;
    stat >> pid >> name >> state >> ppid >> group;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(group, pid);
    EXPECT_EQ(ppid, ::getpid());
  }
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGUSR2, &oldUsr2, nullptr);
}

namespace {

// Sets an environment variable for as long as it lives.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvironmentVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  void set(const std::string& value) { ::setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void writeScript(const std::string& path, const std::string& says, mode_t mode) {
  std::ofstream(path) << "#!/bin/sh\necho " << says << "\n";
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

}  // namespace

// A program named without a directory is looked for along PATH as posix_spawnp looks: a file that
// may not be run is passed over (and named as the reason when nothing else is found), and one found
// before but gone since is looked for again.
TEST(ProcessPool, AProgramIsLookedForAlongPath) {
  fakes::TempDir dir;
  const std::string first = dir.path().string() + "/first";
  const std::string second = dir.path().string() + "/second";
  ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(second.c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  EnvironmentVariable searched("PATH", first + ":" + second + ":" + (path ? path : "/bin:/usr/bin"));
  const std::string name = "kestrune-pool-test-program";
  for (int capacity : {1, 3}) {
    SCOPED_TRACE(capacity);
    ProcessPool pool(capacity);
    auto run = [&] {
      const std::uint64_t t = pool.start(Command().fragment(name));
      RunResult r = waitFor(pool);
      EXPECT_EQ(r.ticket, t);
      return r;
    };
    writeScript(first + "/" + name, "first", 0644);
    writeScript(second + "/" + name, "second", 0755);
    EXPECT_EQ(run().output, "second\n");
    // The file found is gone; an earlier directory has one now.
    ASSERT_EQ(::unlink((second + "/" + name).c_str()), 0);
    ASSERT_EQ(::chmod((first + "/" + name).c_str(), 0755), 0);
    EXPECT_EQ(run().output, "first\n");
    EXPECT_EQ(run().output, "first\n");
    // Nothing that may be run.
    ASSERT_EQ(::chmod((first + "/" + name).c_str(), 0644), 0);
    RunResult r = run();
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorTail, name + ": " + std::strerror(EACCES) + "\n");
    ASSERT_EQ(::unlink((first + "/" + name).c_str()), 0);
    EXPECT_EQ(run().errorTail, name + ": not found\n");
    EXPECT_EQ(processes::childrenLeftRunning(), std::vector<pid_t>{});
  }
}

TEST(ProcessPool, ErrorOutputKeepsABoundedTail) {
  ProcessPool pool(1);
  // 8 MB of error output, then a last line that must survive.
  pool.start(shell("head -c 8000000 /dev/zero | tr '\\0' x >&2; echo LAST >&2; echo done"));
  RunResult r = waitFor(pool);
  EXPECT_EQ(r.output, "done\n");
  EXPECT_LE(r.errorTail.size(), RunPool::kErrorTailBytes);
  EXPECT_EQ(r.errorTail.substr(r.errorTail.size() - 5), "LAST\n");
}

// Something a run leaves behind that goes on writing to the run's error output (a process in the
// background, its output sent elsewhere) reaches no later run: the pipe it writes to is given up,
// and it finds it closed.
TEST(ProcessPool, ErrorsWrittenAfterARunHasEndedReachNoLaterRun) {
  fakes::TempDir dir;
  namespace fs = std::filesystem;
  // Waits (30 s at most) until what was left behind has made the file.
  auto waitForFile = [](const char* name) {
    for (int i = 0; i < 3000 && !fs::exists(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(name)) << name;
  };
  for (int capacity : {1, 3}) {
    SCOPED_TRACE(capacity);
    for (const char* f : {"go", "go2", "wrote", "tried", "survived"}) fs::remove(f);
    ProcessPool pool(capacity);
    // Each write is made by a process of its own, which a closed pipe may end (SIGPIPE): what was left
    // behind goes on and says when it has written.
    pool.start(shell("(exec >/dev/null; " + untilFile("go", 30) + "(echo late >&2); touch wrote; " +
                     untilFile("go2", 30) + "(echo again >&2) && touch survived; touch tried) & echo done"));
    RunResult r = waitFor(pool);
    EXPECT_EQ(r.output, "done\n");
    EXPECT_EQ(r.errorTail, "");
    std::ofstream("go").put('x');
    waitForFile("wrote");
    pool.start(shell("echo mine >&2; echo b"));
    r = waitFor(pool);
    EXPECT_EQ(r.output, "b\n");
    EXPECT_EQ(r.errorTail, "mine\n");
    std::ofstream("go2").put('x');
    waitForFile("tried");
    EXPECT_FALSE(fs::exists("survived"));  // its write found the pipe closed
  }
}

// A run is done when its process has ended and its output has been read: something it leaves in
// the background holding its output and error pipes (a simulator's wrapper script) holds up neither
// its answer nor the runs after it.
TEST(ProcessPool, ARunIsDoneWhenItsProcessHasEndedThoughItsPipesAreStillHeld) {
  fakes::TempDir dir;
  // What was left behind ends when the file appears, even after a failed check.
  struct Release {
    ~Release() { std::ofstream("release").put('x'); }
  };
  for (int capacity : {1, 3}) {
    SCOPED_TRACE(capacity);
    std::filesystem::remove("release");
    Release release;
    ProcessPool pool(capacity);
    // What stays behind waits (up to 60 s) for the file to appear, with both pipes open.
    const std::string left = "(" + untilFile("release") + ") & ";
    std::map<std::uint64_t, std::string> expected;
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      // The last one writes more than a pipe holds before it ends.
      const std::string out = i == 3 ? "head -c 200000 /dev/zero | tr '\\0' z; " : "echo score " + n + "; ";
      expected[pool.start(shell(left + out + "echo warn " + n + " >&2"))] = n;
    }
    for (int i = 0; i < 4; ++i) {
      const std::optional<RunResult> r = pool.waitAny(20000);
      ASSERT_TRUE(r.has_value()) << "no answer while what a run left behind holds its pipes";
      ASSERT_TRUE(expected.count(r->ticket));
      const std::string n = expected[r->ticket];
      EXPECT_EQ(r->output, n == "3" ? std::string(200000, 'z') : "score " + n + "\n");
      EXPECT_EQ(r->errorTail, "warn " + n + "\n");
      expected.erase(r->ticket);
    }
    EXPECT_EQ(pool.active(), 0);
    const std::uint64_t next = pool.start(shell("echo next"));
    const RunResult r = waitFor(pool);
    EXPECT_EQ(r.ticket, next);
    EXPECT_EQ(r.output, "next\n");
  }
}

TEST(ProcessPool, CancelEndsWholeProcessGroups) {
  fakes::TempDir dir;
  ProcessPool pool(3);
  for (int i = 0; i < 3; ++i) pool.start(shell("sleep 30 & echo $! >>started; sleep 30; echo never"));
  // Each run has started what it starts in the background.
  auto started = [] {
    std::ifstream in("started");
    int n = 0;
    for (long pid = 0; in >> pid;) ++n;
    return n;
  };
  // (The waits below are bounded far beyond what a loaded machine takes, and within the 30 s of
  // the runs' sleeps, so that what outlived the cancel is still there to be found.)
  for (int i = 0; i < 2000 && started() < 3; ++i) EXPECT_FALSE(pool.waitAny(10));
  ASSERT_EQ(started(), 3);
  // A wait takes in the starts the spawners have reported.
  for (int i = 0; i < 2000 && pool.processGroups().size() < 3; ++i) EXPECT_FALSE(pool.waitAny(10));
  std::vector<pid_t> groups = pool.processGroups();
  ASSERT_EQ(groups.size(), 3u);
  auto t0 = std::chrono::steady_clock::now();
  pool.cancelAll();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));  // not the runs' 30 s
  EXPECT_EQ(pool.active(), 0);
  // What the runs started was handed to init, which reaps it a moment later.
  for (pid_t g : groups) {
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
      gone = ::kill(-g, 0) != 0;
      if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "group " << g << " still has processes";
  }
  EXPECT_FALSE(pool.waitAny(0));
}

// The run ends only when the test lets it, so the wait without a timeout can end only by the key.
TEST(ProcessPool, WakesForAKeyWithoutLosingARun) {
  fakes::TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ProcessPool pool(1);
  std::uint64_t t = pool.start(shell(untilFile("release") + "echo late"));
  ASSERT_EQ(::write(fds[1], "k", 1), 1);
  EXPECT_FALSE(pool.waitAny(-1, fds[0]));
  EXPECT_EQ(pool.active(), 1);
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  std::ofstream("release").put('x');
  RunResult r = waitFor(pool);
  EXPECT_EQ(r.ticket, t);
  EXPECT_EQ(r.output, "late\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

// A run that writes its error output without pause must not keep the pool from answering the
// others, nor from looking at the key.
TEST(ProcessPool, ARunThatNeverStopsWritingDoesNotHoldUpTheOthers) {
  ProcessPool pool(2);
  pool.start(shell("exec yes " + std::string(4000, 'x') + " >&2"));
  std::uint64_t quick = pool.start(shell("sleep 0.2; echo quick"));
  // Held up, it would be answered late or never; the bounds are far beyond what a loaded machine
  // takes, so that only a hold-up fails them.
  const auto bound = std::chrono::seconds(30);
  auto t0 = std::chrono::steady_clock::now();
  std::optional<RunResult> r;
  while (!r && std::chrono::steady_clock::now() - t0 < bound) r = pool.waitAny(1000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ticket, quick);
  EXPECT_EQ(r->output, "quick\n");
  // A timeout is kept while the writer goes on.
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.waitAny(200).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, bound);
  pool.cancelAll();
}

// The lingering run goes on until the test has the quick one's answer.
TEST(ProcessPool, ARunThatClosesItsOutputEarlyHoldsUpNoOther) {
  fakes::TempDir dir;
  ProcessPool pool(2);
  std::uint64_t lingering = pool.start(shell("exec >&- 2>&-; " + untilFile("release")));
  std::uint64_t quick = pool.start(shell("sleep 0.1; echo quick"));
  RunResult first = waitFor(pool);
  EXPECT_EQ(first.ticket, quick);
  EXPECT_EQ(first.output, "quick\n");
  std::ofstream("release").put('x');
  EXPECT_EQ(waitFor(pool).ticket, lingering);
  EXPECT_EQ(pool.active(), 0);
}

namespace {

// One run of a table: the command and what it must leave.
struct Expected {
  Command command;
  std::string output;
  std::string errors;
};

// The i-th run of a mix: programs started directly and through the shell, output beyond a pipe's
// buffer, programs that cannot start for several reasons, and a command that names no program.
Expected mixedRun(int i) {
  const std::string n = std::to_string(i);
  switch (i % 7) {
    case 0: return {Command().fragment("printf 'direct %s\\n'").argument(n), "direct " + n + "\n", ""};
    case 1:
      return {Command().text("/bin/sh -c ").argument("echo \"out $0\"; echo \"err $0\" >&2").argument(n),
              "out " + n + "\n", "err " + n + "\n"};
    case 2:
      return {Command().fragment("kestrune-no-such-program-xyz").argument(n), "",
              "kestrune-no-such-program-xyz: not found\n"};
    case 3:
      return {Command().fragment("./kestrune-no-such-dir/prog").argument(n), "",
              "./kestrune-no-such-dir/prog: not found\n"};
    case 4: return {Command().fragment("/dev/null").argument(n), "", "/dev/null: Permission denied\n"};
    case 5: return {Command(), "", ""};
    default:
      return {Command()
                  .text("/bin/sh -c ")
                  .argument("head -c $0 /dev/zero | tr '\\0' y")
                  .argument(std::to_string(70000 + i)),
              std::string(static_cast<std::size_t>(70000 + i), 'y'), ""};
  }
}

}  // namespace

// Many short runs, as many at once as the capacity allows: every result comes back once, under the
// ticket of its command, with its own output and errors, whether the run started or not. With one
// job the runs are started inline, with more on the pool's spawners: the results are the same.
TEST(ProcessPool, ManyShortRunsAnswerUnderTheirOwnTickets) {
  for (int capacity : {1, 8}) {
    SCOPED_TRACE(capacity);
    ProcessPool pool(capacity);
    constexpr int kRuns = 7 * 30;
    std::vector<Expected> expected;
    for (int i = 0; i < kRuns; ++i) expected.push_back(mixedRun(i));
    std::map<std::uint64_t, int> indexOf;
    std::set<std::uint64_t> answered;
    int next = 0;
    while (static_cast<int>(answered.size()) < kRuns) {
      while (next < kRuns && pool.active() < pool.capacity()) {
        const std::uint64_t t = pool.start(expected[next].command);
        EXPECT_EQ(t, static_cast<std::uint64_t>(next + 1));  // 1, 2, 3, ... in the order of the calls
        indexOf[t] = next++;
      }
      EXPECT_LE(pool.active(), capacity);
      std::optional<RunResult> r = pool.waitAny(10000);
      ASSERT_TRUE(r.has_value()) << "no run ended; " << answered.size() << " answered";
      ASSERT_TRUE(indexOf.count(r->ticket)) << "unknown ticket " << r->ticket;
      EXPECT_TRUE(answered.insert(r->ticket).second) << "ticket " << r->ticket << " answered twice";
      const Expected& e = expected[indexOf[r->ticket]];
      SCOPED_TRACE(indexOf[r->ticket]);
      EXPECT_EQ(r->output, e.output);
      EXPECT_EQ(r->errorTail, e.errors);
      EXPECT_FALSE(r->cancelled);
    }
    EXPECT_EQ(pool.active(), 0);
    EXPECT_FALSE(pool.waitAny(0));
    EXPECT_TRUE(pool.processGroups().empty());
  }
}

// Cancelling at any moment of the starts (runs still waiting for a spawner, starts under way, runs
// going), by cancelAll or by the pool's end, leaves no process and no descriptor behind, and
// answers none of the cancelled runs.
TEST(ProcessPool, CancelWhileRunsAreStartingLeavesNothingBehind) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // what the runs start comes here when orphaned
  struct Moment {
    const char* name;
    int lookMs;  // a wait before the cancel; negative: none
    bool byCancelAll;
  };
  const Moment moments[] = {
      {"at once", -1, true},     {"after a look", 0, true},          {"a moment later", 3, true},
      {"once going", 200, true}, {"at once, by the end", -1, false}, {"a moment later, by the end", 3, false}};
  {
    ProcessPool first(1);  // opens the runs' /dev/null, which stays open for the program's life
    first.start(shell("exit 0"));
    waitFor(first);
  }
  const int before = processes::openDescriptors();
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    {
      ProcessPool pool(8);
      for (int round = 0; round < 2; ++round) {
        std::set<std::uint64_t> tickets;
        for (int i = 0; i < 8; ++i)
          tickets.insert(pool.start(i % 4 == 3 ? Command().fragment("kestrune-no-such-program-xyz")
                                               : shell("sleep 30 & sleep 30; echo never")));
        if (m.lookMs >= 0) {
          // A run that cannot start may be answered meanwhile; no other.
          while (std::optional<RunResult> r = pool.waitAny(m.lookMs)) EXPECT_EQ(r->output, "");
        }
        if (!m.byCancelAll) break;
        pool.cancelAll();
        EXPECT_EQ(pool.active(), 0);
        EXPECT_TRUE(pool.processGroups().empty());
        EXPECT_FALSE(pool.waitAny(20));
        EXPECT_EQ(processes::childrenLeftRunning(), std::vector<pid_t>{});
      }
      if (m.byCancelAll) {
        // The pool goes on after a cancel.
        const std::uint64_t t = pool.start(shell("echo again"));
        RunResult r = waitFor(pool);
        EXPECT_EQ(r.ticket, t);
        EXPECT_EQ(r.output, "again\n");
      }
    }
    EXPECT_EQ(processes::childrenLeftRunning(), std::vector<pid_t>{});
    EXPECT_EQ(processes::openDescriptors(), before);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The wake descriptor is the one the caller passes at each wait: one closed and opened again under
// the same number is heard, and one the pool cannot wait on in its own way (a regular file, which
// is always readable) still ends the wait at once.
TEST(ProcessPool, WakesForTheDescriptorPassedAtEachWait) {
  fakes::TempDir dir;
  for (int capacity : {1, 3}) {
    SCOPED_TRACE(capacity);
    ProcessPool pool(capacity);
    const std::uint64_t t = pool.start(shell("sleep 30; echo late"));  // ended by the cancel
    int first[2];
    ASSERT_EQ(::pipe(first), 0);
    EXPECT_FALSE(pool.waitAny(10, first[0]));  // no key: the wait times out
    const int number = first[0];
    ::close(first[0]);
    ::close(first[1]);
    int second[2];
    ASSERT_EQ(::pipe(second), 0);
    if (second[1] == number) {
      // (A spawner closing its end of a run's pipe meanwhile frees a lower number.)
      const int moved = ::fcntl(second[1], F_DUPFD_CLOEXEC, number + 1);
      ASSERT_GE(moved, 0);
      ::close(second[1]);
      second[1] = moved;
    }
    if (second[0] != number) {
      ASSERT_EQ(::dup2(second[0], number), number);
      ::close(second[0]);
    }
    ASSERT_EQ(::write(second[1], "k", 1), 1);
    EXPECT_FALSE(pool.waitAny(-1, number));  // the key, not the run 30 s later
    ::close(number);
    ::close(second[1]);

    const int file = ::open("wake", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    EXPECT_FALSE(pool.waitAny(-1, file));
    ::close(file);
    EXPECT_EQ(pool.active(), 1);
    pool.cancelAll();
    EXPECT_FALSE(pool.waitAny(0));
    (void)t;
  }
}

namespace {

int highestDescriptor() {
  int highest = -1;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(d);
  }
  return highest;
}

}  // namespace

// A start that finds no descriptor free (for the pool's wait, for its output pipe, for an error pipe
// where none is free) fails with the reason, leaves nothing open, and the pool goes on with the next
// run.
TEST(ProcessPool, ARunWithoutDescriptorsFailsAndThePoolGoesOn) {
  {
    ProcessPool first(1);  // opens the runs' /dev/null, which stays open for the program's life
    first.start(shell("exit 0"));
    waitFor(first);
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  enum class Before { Nothing, ARunDone, ARunGoingOn };
  struct Moment {
    Before before;  // a run before: its error pipe is the pool's now, free again or still in use
    int free;       // descriptors left free
    const char* lacking;
  };
  // Too few for the pool's wait, for the output pipe, for an error pipe where none is free.
  const Moment moments[] = {{Before::Nothing, 0, "epoll"},
                            {Before::ARunDone, 0, "pipe"},
                            {Before::ARunDone, 1, "pipe"},
                            {Before::ARunGoingOn, 2, "pipe"},
                            {Before::ARunGoingOn, 3, "pipe"}};
  for (int capacity : {1, 4}) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", " << m.free << " free, before "
                                      << static_cast<int>(m.before));
      const int before = processes::openDescriptors();
      {
        ProcessPool pool(capacity);
        if (m.before == Before::ARunDone) {
          pool.start(shell("exit 0"));
          waitFor(pool);
        } else if (m.before == Before::ARunGoingOn) {
          pool.start(shell("sleep 30"));  // ended by the pool's end
          while (pool.processGroups().empty()) EXPECT_FALSE(pool.waitAny(5));
        }
        const int open = processes::openDescriptors();
        // The limit is on descriptor numbers: the free numbers below the highest one in use are
        // taken first, so that exactly m.free are left.
        const int highest = highestDescriptor();
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < highest;) fillers.push_back(fd);
        if (highestDescriptor() > highest) ::close(highestDescriptor());
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(highest + 1 + m.free);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        const std::uint64_t t = pool.start(shell("echo never"));
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        for (int fd : fillers) ::close(fd);
        RunResult r = waitFor(pool);
        EXPECT_EQ(r.ticket, t);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorTail, m.lacking + std::string(": ") + std::strerror(EMFILE) + "\n");
        EXPECT_EQ(processes::openDescriptors(), open);
        const std::uint64_t next = pool.start(shell("echo again"));
        r = waitFor(pool);
        EXPECT_EQ(r.ticket, next);
        EXPECT_EQ(r.output, "again\n");
      }
      EXPECT_EQ(processes::openDescriptors(), before);
    }
  }
}

// Room for the run's output pipe but none for the watch of its end: its output is still read as it
// comes, however much there is, and the run is answered when it ends.
TEST(ProcessPool, ARunWhoseEndCannotBeWatchedHasAllItsOutputRead) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  ProcessPool pool(1);
  pool.start(shell("exit 0"));  // the error pipe is the pool's now, free again
  waitFor(pool);
  const int highest = highestDescriptor();
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < highest;) fillers.push_back(fd);
  if (highestDescriptor() > highest) ::close(highestDescriptor());
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(highest + 1 + 2);  // the output pipe's two ends
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::uint64_t t = pool.start(shell("head -c 200000 /dev/zero | tr '\\0' y"));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (int fd : fillers) ::close(fd);
  const RunResult r = waitFor(pool);
  EXPECT_EQ(r.ticket, t);
  EXPECT_EQ(r.output, std::string(200000, 'y'));
}
