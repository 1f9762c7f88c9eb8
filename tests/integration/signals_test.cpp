// A signal that ends the program ends the outside programs it runs first: the command runner's
// child and every run of the pool, also a run that ignores the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Signals.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "support/Fakes.h"
#include "support/Processes.h"
#include "ui/RunErrorOutput.h"

using namespace kestrune;

namespace {

Command shell(const std::string& script) { return Command().text("/bin/sh -c ").argument(script); }

pid_t pidIn(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Whether the process has ended. The test is the subreaper of what the program leaves behind, so an
// orphan that ended is reaped here at once. The children of these tests sleep for 30 s: the wait is
// well within that, and far beyond what a loaded machine takes to end them.
bool gone(pid_t pid, int tenthsOfASecond = 150) {
  for (int i = 0; i < tenthsOfASecond * 10; ++i) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && ::kill(pid, 0) != 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Stands in for the program: a quiet battle on the runner while the pool has two runs going, one
// of which ignores SIGTERM and SIGHUP. Never returns.
[[noreturn]] void actTheProgram() {
  signals::installEndingHandlers(nullptr);
  ProcessPool pool(2);
  pool.start(shell("echo $$ >pool1.pid; exec sleep 30"));
  pool.start(shell("trap '' TERM HUP; echo $$ >pool2.pid; while :; do sleep 1; done"));
  fakes::FakeConsole console;
  ProcessRunner runner(console, runErrorOutputOn(console.screen()));
  runner.run(Command().fragment("sh -c 'echo $$ >runner.pid; exec sleep 30'").output("battle.out"));
  ::_exit(99);  // the battle ended by itself: the signal was never handled
}

bool fileExists(const char* path) { return ::access(path, F_OK) == 0; }

}  // namespace

TEST(EndingSignals, EndEveryRunningChildBeforeTheProgram) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fakes::TempDir dir;
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) actTheProgram();
    for (int i = 0; i < 2000 && !(pidIn("pool1.pid") && pidIn("pool2.pid") && pidIn("runner.pid")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t children[] = {pidIn("pool1.pid"), pidIn("pool2.pid"), pidIn("runner.pid")};
    for (pid_t c : children) ASSERT_GT(c, 0);

    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));  // not the children's 30 s
    for (pid_t c : children) EXPECT_TRUE(gone(c)) << "child " << c << " outlived the program";
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The same while the pool is busy starting runs on its spawner threads: a run started at the moment
// of the signal is ended too, and no run starts after it.
TEST(EndingSignals, EndTheRunsBeingStartedToo) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    fakes::TempDir dir;
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      signals::installEndingHandlers(nullptr);
      ProcessPool pool(64);
      // Every fourth run stays (until the signal); the others end at once, so that starts go on.
      for (int i = 0;; ++i) {
        while (pool.active() < pool.capacity())
          pool.start(i++ % 4 == 0 ? shell("echo $$ >>runs.pid; exec sleep 30") : Command().fragment("true"));
        pool.waitAny(-1);
      }
    }
    auto lines = [] {
      std::ifstream in("runs.pid");
      std::vector<pid_t> pids;
      for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
      return pids;
    };
    for (int i = 0; i < 10000 && lines().size() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(lines().size(), 5u);
    ASSERT_EQ(::kill(program, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    for (pid_t c : lines()) EXPECT_TRUE(gone(c)) << "run " << c << " outlived the program";
    EXPECT_EQ(processes::childrenLeftRunning(), std::vector<pid_t>{});
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// For the commands without a screen: the first signal only asks for a stop (and wakes a poll), a
// second one ends the program, its runs first.
TEST(StopOnSignals, TheFirstSignalAsksTheSecondEnds) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  fakes::TempDir dir;
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    signals::StopOnSignals stop;
    ProcessPool pool(1);
    pool.start(shell("echo $$ >run.pid; exec sleep 30"));
    while (!pidIn("run.pid")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::raise(SIGTERM);
    char byte = 0;
    if (!signals::StopOnSignals::requested() || signals::StopOnSignals::signal() != SIGTERM ||
        ::read(stop.wakeFd(), &byte, 1) != 1)
      ::_exit(98);
    std::ofstream("asked") << "yes";
    for (;;) ::pause();  // until the second signal
  }
  for (int i = 0; i < 2000 && !fileExists("asked"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fileExists("asked"));
  const pid_t run = pidIn("run.pid");
  EXPECT_FALSE(gone(run, 2));  // the first signal ended nothing
  ASSERT_EQ(::kill(program, SIGHUP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
  EXPECT_TRUE(gone(run));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A signal the program was started with ignored (SIGINT for a background job of a shell without job
// control) stays ignored, by the stop requests and the ending handlers alike; SIGTERM still stops.
TEST(StopOnSignals, ASignalIgnoredFromTheStartStaysIgnored) {
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::signal(SIGINT, SIG_IGN);
    {
      signals::StopOnSignals stop;
      ::raise(SIGINT);
      if (signals::StopOnSignals::requested()) ::_exit(97);
      ::raise(SIGTERM);
      if (signals::StopOnSignals::signal() != SIGTERM) ::_exit(96);
    }
    signals::installEndingHandlers(nullptr);
    ::raise(SIGINT);
    ::_exit(0);  // still here: SIGINT ended nothing
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
