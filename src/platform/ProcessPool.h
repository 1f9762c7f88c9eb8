#pragma once
// The real run pool: every run is a child process started directly (or through /bin/sh when the
// user's command fragments hold shell syntax, as the command runner decides), with its standard
// output and error output on pipes read here.
//
// The start. start() makes the run's pipes and starts its process on the calling thread without
// waiting for the exec (platform/Spawn.h): the child runs on a stack of the run's own until then, so
// the thread that waits for the runs is never held up by a start, and no other thread is needed.
// The process is recorded with the signal handling (platform/Signals.h) before anything else can
// happen. Whether the exec was done is known once the child has been reaped: a program that could
// not be run is answered then, as a failed run (no output, the reason in errorTail), as is a command
// that names no program or a start that failed outright (at once). Everything runs on the thread
// that owns the pool.
//
// The wait. The pool keeps one epoll instance with the pipes of every run, each added once, when the
// run is started, and armed for one report at a time (so that a pipe closed here while a child being
// started still holds a copy of it reports nothing more). A pipe is read once per report: the report
// tells that something is there, or, with the writers gone, that a read which leaves the pipe empty
// was the last. A run whose pipes are both done has usually ended; one that has not (it closed its
// output early, or is still on its way out) is waited for through a pidfd, opened only then, among
// the others. The caller's wake descriptor is armed at each wait.
#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/RunPool.h"
#include "platform/Spawn.h"

namespace kestrune {

class ProcessPool final : public RunPool {
 public:
  // The most output kept of one run: a score line is a few hundred bytes; a simulator gone wrong
  // must not fill the memory.
  static constexpr std::size_t kMostOutputBytes = 1024 * 1024;

  explicit ProcessPool(int capacity);
  ~ProcessPool() override;  // cancels what still runs
  ProcessPool(const ProcessPool&) = delete;
  ProcessPool& operator=(const ProcessPool&) = delete;

  int capacity() const override { return capacity_; }
  // Runs going and ended but not yet answered.
  int active() const override { return static_cast<int>(runs_.size() + ready_.size()); }
  std::uint64_t start(const Command& command) override;
  std::optional<RunResult> waitAny(int timeoutMs, int wakeFd = -1) override;
  void cancelAll() override;

  // The process groups of the runs going. (A signal that ends the program reaches them without
  // this: every run is watched from its start, see platform/Signals.h.)
  std::vector<pid_t> processGroups() const;

 private:
  // A descriptor in the pool's epoll instance; `armed` while it may still report (each report
  // disarms it until it is armed again).
  struct Watched {
    int fd = -1;
    bool armed = false;
  };
  struct Run {
    std::uint64_t ticket = 0;
    std::string program;  // the first word, for the message when it cannot be run
    bool bare = false;    // the program was looked for along PATH
    pid_t pid = -1;
    // What the child reads until its exec: kept, unchanged, until it has been reaped.
    std::unique_ptr<ChildStart> child;
    Watched out;  // the pipes, until each is done
    Watched err;
    Watched end;         // the pidfd of a run whose pipes are done before it has ended
    bool ended = false;  // the pidfd has told that the process ended
    bool reaped = false;
    std::string output;
    std::string errors;
  };

  // Adds a descriptor to the epoll instance (or arms it again), for one report.
  bool watch(Watched& w, std::uint64_t ticket, int what, bool again);
  // Closes a watched descriptor (taking it out of the epoll instance first while it may report).
  void release(Watched& w);
  // Reads once what one of a run's pipes holds, after a report `events`; false when it is done.
  bool take(int fd, std::uint32_t events, std::string& into, std::size_t keepHead, std::size_t keepTail);
  // Waits through a pidfd for a run whose pipes are done; false where that cannot be done.
  bool watchEnd(Run& run);
  // Answers a run that has ended and whose pipes are done, if there is one.
  std::optional<RunResult> finishEnded();
  // Reaps the run (if not yet), closes what is left of it and answers its result.
  RunResult finish(Run& run);
  Run* findRun(std::uint64_t ticket);
  std::unique_ptr<ChildStart> takeChildStart();

  // The file a program name without a '/' names on PATH, looked up once (an exec along PATH tries
  // every directory before it in each child); empty when it is not found.
  const std::string& programFile(const std::string& name);
  // Where an exec along PATH looks for a program name without a '/', in turn.
  const std::vector<std::string>& pathCandidates(const std::string& name);

  int capacity_;
  std::uint64_t lastTicket_ = 0;
  std::unordered_map<std::string, std::string> programFiles_;
  std::unordered_map<std::string, std::vector<std::string>> candidates_;
  std::vector<Run> runs_;
  std::deque<RunResult> ready_;  // runs answered at their start (no program, or no start)
  std::vector<std::unique_ptr<ChildStart>> spareStarts_;
  int epollFd_ = -1;  // made at the first start
  std::vector<char> readBuffer_;
};

}  // namespace kestrune
