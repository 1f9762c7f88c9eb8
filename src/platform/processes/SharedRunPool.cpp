/*
 * Shares one pool by counting the first user's runs and keeping the side work in a queue, a
 * ticket-to-tag map and a list of finished results. Queued side commands start only inside
 * waitAny, which also sorts each ended run by its ticket: the first user's is returned, a side
 * run's is kept for takeSideResults.
 */
#include "platform/processes/SharedRunPool.h"

#include <algorithm>

namespace kestrune {

SharedRunPool::SharedRunPool(RunPool& pool, int sideLimit) : pool_(pool), sideLimit_(std::max(1, sideLimit)) {}

int SharedRunPool::sideHeld() const {
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(sideLimit_), sidePending()));
}

// May exceed capacity(): with 4 places all its own and 2 held, this gives 6, so callers must
// compare with `<`.
int SharedRunPool::active() const { return own_ + sideHeld(); }

std::uint64_t SharedRunPool::start(const Command& command) {
  ++own_;
  ++ownStarted_;
  return pool_.start(command);
}

void SharedRunPool::startSide() {
  while (!sideQueue_.empty() && static_cast<int>(sideRunning_.size()) < sideLimit_ &&
         pool_.active() < pool_.capacity()) {
    auto [tag, command] = std::move(sideQueue_.front());
    sideQueue_.pop_front();
    sideRunning_.emplace(pool_.start(command), tag);
    ++sideStarted_;
  }
}

std::optional<RunResult> SharedRunPool::waitAny(int timeoutMs, int wakeFd) {
  startSide();
  // With nothing running, a wait without limit might never return.
  if (pool_.active() == 0) return std::nullopt;
  std::optional<RunResult> r = pool_.waitAny(timeoutMs, wakeFd);
  if (!r) return r;
  auto side = sideRunning_.find(r->ticket);
  if (side == sideRunning_.end()) {
    --own_;
    return r;
  }
  sideDone_.emplace_back(side->second, std::move(*r));
  sideRunning_.erase(side);
  // Refills the freed place before the first user can claim it.
  startSide();
  return std::nullopt;
}

void SharedRunPool::cancelAll() {
  pool_.cancelAll();
  own_ = 0;
  // Counted before the clearing; results already in sideDone_ stay available.
  sideLost_ += sideQueue_.size() + sideRunning_.size();
  sideQueue_.clear();
  sideRunning_.clear();
}

void SharedRunPool::queueSide(std::uint64_t tag, Command command) { sideQueue_.emplace_back(tag, std::move(command)); }

std::vector<std::pair<std::uint64_t, RunResult>> SharedRunPool::takeSideResults() {
  std::vector<std::pair<std::uint64_t, RunResult>> done;
  done.swap(sideDone_);
  return done;
}

}  // namespace kestrune
