#include "platform/ProcessPool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

using namespace kestrune;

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

TEST(ProcessPool, ErrorOutputKeepsABoundedTail) {
  ProcessPool pool(1);
  // 8 MB of error output, then a last line that must survive.
  pool.start(shell("head -c 8000000 /dev/zero | tr '\\0' x >&2; echo LAST >&2; echo done"));
  RunResult r = waitFor(pool);
  EXPECT_EQ(r.output, "done\n");
  EXPECT_LE(r.errorTail.size(), RunPool::kErrorTailBytes);
  EXPECT_EQ(r.errorTail.substr(r.errorTail.size() - 5), "LAST\n");
}

TEST(ProcessPool, CancelEndsWholeProcessGroups) {
  ProcessPool pool(3);
  for (int i = 0; i < 3; ++i) pool.start(shell("sleep 30 & sleep 30; echo never"));
  EXPECT_FALSE(pool.waitAny(50));
  std::vector<pid_t> groups = pool.processGroups();
  ASSERT_EQ(groups.size(), 3u);
  auto t0 = std::chrono::steady_clock::now();
  pool.cancelAll();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(pool.active(), 0);
  // What the runs started was handed to init, which reaps it a moment later.
  for (pid_t g : groups) {
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = ::kill(-g, 0) != 0;
      if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "group " << g << " still has processes";
  }
  EXPECT_FALSE(pool.waitAny(0));
}

TEST(ProcessPool, WakesForAKeyWithoutLosingARun) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ProcessPool pool(1);
  std::uint64_t t = pool.start(shell("sleep 0.3; echo late"));
  ASSERT_EQ(::write(fds[1], "k", 1), 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.waitAny(5000, fds[0]));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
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
  auto t0 = std::chrono::steady_clock::now();
  std::optional<RunResult> r;
  while (!r && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) r = pool.waitAny(1000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ticket, quick);
  EXPECT_EQ(r->output, "quick\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  // A timeout is kept while the writer goes on.
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.waitAny(200).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  pool.cancelAll();
}

TEST(ProcessPool, ARunThatClosesItsOutputEarlyHoldsUpNoOther) {
  ProcessPool pool(2);
  std::uint64_t lingering = pool.start(shell("exec >&- 2>&-; sleep 1"));
  std::uint64_t quick = pool.start(shell("sleep 0.1; echo quick"));
  RunResult first = waitFor(pool);
  EXPECT_EQ(first.ticket, quick);
  EXPECT_EQ(first.output, "quick\n");
  EXPECT_EQ(waitFor(pool).ticket, lingering);
  EXPECT_EQ(pool.active(), 0);
}
