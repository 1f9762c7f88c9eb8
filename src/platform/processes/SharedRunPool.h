#pragma once
// One run pool for two users: a first one (the evolution) that uses it through this object exactly
// as it would the pool itself, and side work (the hall's benchmark runs) that queues commands here.
// While side work waits or runs it holds up to `sideLimit` places of the pool: the first user is
// shown them as taken (active() counts them), so it leaves them free, and the side runs are started
// whenever the first user waits. A side run that ends during such a wait ends the wait with nothing,
// so that the first user can take the place again if the side work has nothing more to start. The
// first user sees no more than an ordinary pool does: its own runs, started and ended as it asks;
// results reach it in whatever order the runs end, as always.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/processes/RunPool.h"

namespace kestrune {

class SharedRunPool final : public RunPool {
 public:
  SharedRunPool(RunPool& pool, int sideLimit);

  int capacity() const override { return pool_.capacity(); }
  // The first user's runs and the places the side work holds.
  int active() const override;
  std::uint64_t start(const Command& command) override;
  std::optional<RunResult> waitAny(int timeoutMs, int wakeFd = -1) override;
  // Ends every run, the side runs too: the side work's queue is emptied and what it had running is
  // lost (sideLost() tells how many).
  void cancelAll() override;

  // The side work. `tag` comes back with the result.
  void queueSide(std::uint64_t tag, Command command);
  // The side runs that have ended since the last call, in the order they ended.
  std::vector<std::pair<std::uint64_t, RunResult>> takeSideResults();
  bool hasSideResults() const { return !sideDone_.empty(); }
  // Side runs queued or running.
  std::size_t sidePending() const { return sideQueue_.size() + sideRunning_.size(); }
  // Side runs and the first user's runs started so far, and side runs lost to cancelAll.
  std::uint64_t sideStarted() const { return sideStarted_; }
  std::uint64_t ownStarted() const { return ownStarted_; }
  std::uint64_t sideLost() const { return sideLost_; }

 private:
  int sideHeld() const;
  void startSide();

  RunPool& pool_;
  int sideLimit_;
  int own_ = 0;
  std::deque<std::pair<std::uint64_t, Command>> sideQueue_;
  std::unordered_map<std::uint64_t, std::uint64_t> sideRunning_;  // ticket -> tag
  std::vector<std::pair<std::uint64_t, RunResult>> sideDone_;
  std::uint64_t sideStarted_ = 0, ownStarted_ = 0, sideLost_ = 0;
};

}  // namespace kestrune
