#pragma once
// The real run pool: every run is a child process started directly (or through /bin/sh when the
// user's command fragments hold shell syntax, as the command runner decides), with its standard
// output and error output on pipes read here.
#include <sys/types.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/RunPool.h"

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
  int active() const override { return static_cast<int>(runs_.size() + ready_.size()); }
  std::uint64_t start(const Command& command) override;
  std::optional<RunResult> waitAny(int timeoutMs, int wakeFd = -1) override;
  void cancelAll() override;

  // The process groups of the runs going on. (A signal that ends the program reaches them without
  // this: every run is watched from its start, see platform/Signals.h.)
  std::vector<pid_t> processGroups() const;

 private:
  struct Run {
    std::uint64_t ticket = 0;
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    int pidFd = -1;  // readable once the process has ended; -1 where the system has none
    bool reaped = false;
    std::string output;
    std::string errors;
  };
  // Reads what is there on one of a run's pipes; false at its end.
  static bool drain(int fd, std::string& into, std::size_t keepHead, std::size_t keepTail);
  RunResult finish(Run& run);

  // The file a program name without a '/' names on PATH, looked up once (an exec along PATH tries
  // every directory before it in each child); empty when it is not found.
  const std::string& programFile(const std::string& name);

  int capacity_;
  std::uint64_t lastTicket_ = 0;
  std::unordered_map<std::string, std::string> programFiles_;
  std::vector<Run> runs_;
  std::deque<RunResult> ready_;  // runs that ended at their start (no program, or not startable)
};

}  // namespace kestrune
