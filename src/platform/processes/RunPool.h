#pragma once
// Many quiet runs of outside programs at once: the battles of an evolution, the runs of a benchmark
// or a ranking. Results come back in the order the runs end; callers that need a fixed order (every
// caller does: a seed must give the same files at any number of jobs) apply them by ticket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/Command.h"

namespace kestrune {

// What one quiet run left behind.
struct RunResult {
  std::uint64_t ticket = 0;
  std::string output;      // everything the run wrote on its standard output
  std::string errorTail;   // the last RunPool::kErrorTailBytes bytes, at most, of its error output
  bool cancelled = false;  // ended by cancelAll(): the output is not to be used
};

class RunPool {
 public:
  static constexpr std::size_t kErrorTailBytes = 64 * 1024;

  virtual ~RunPool() = default;

  // The most runs that go on at once (at least 1): the --jobs of the program.
  virtual int capacity() const = 0;
  // Runs started and not yet answered by waitAny.
  virtual int active() const = 0;

  // Starts the command with standard input from /dev/null and standard output captured in memory:
  // the command's own output redirection is not carried out, the captured text is what would have
  // gone there. The run has a process group of its own, so keys typed at the terminal never reach
  // it. Inserted file names are resolved as the command runner resolves them (letter case, a
  // leading dash). Call only while active() < capacity(). Answers the run's ticket (1, 2, 3, ... in
  // the order of the calls); a program that cannot be started still gives a result through
  // waitAny, with an empty output and the reason in errorTail.
  virtual std::uint64_t start(const Command& command) = 0;

  // Waits for a run to end, at most timeoutMs milliseconds (negative: no limit; 0: only looks).
  // Returns early, with nothing, when wakeFd (if not negative) becomes readable: a key at the
  // terminal. Answers the run that ended, or nothing.
  virtual std::optional<RunResult> waitAny(int timeoutMs, int wakeFd = -1) = 0;

  // Ends every active run (its whole process group: SIGTERM, then SIGKILL after a short wait) and
  // reaps it. Their results are dropped; waitAny answers none of them afterwards.
  virtual void cancelAll() = 0;
};

// Runs every command on the pool, at most capacity() at once, and answers their results in the
// order of the commands. `progress(done, total)` is called after each run ends. `stop` is asked
// between waits (at least every 50 ms); when it answers true every active run is cancelled and
// nothing is answered. Either callback may be empty.
std::optional<std::vector<RunResult>> runInOrder(RunPool& pool, const std::vector<Command>& commands,
                                                 const std::function<void(std::size_t, std::size_t)>& progress,
                                                 const std::function<bool()>& stop, int wakeFd = -1);

// The same, and `ended(index, result)` is called as each run ends, in the order the runs end, with
// the index of its command (before `progress`). For a caller that shows results as they come in.
std::optional<std::vector<RunResult>> runInOrderWatching(
    RunPool& pool, const std::vector<Command>& commands,
    const std::function<void(std::size_t index, const RunResult& result)>& ended,
    const std::function<void(std::size_t, std::size_t)>& progress, const std::function<bool()>& stop, int wakeFd = -1);

}  // namespace kestrune
