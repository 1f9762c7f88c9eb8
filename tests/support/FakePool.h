#pragma once
// A run pool for tests: no processes. Each started command is recorded and acted out by `act`
// (which answers the run's standard output); the runs end in an order the test chooses, so that a
// caller that must apply results in a fixed order is tested against runs that end in any order.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/processes/RunPool.h"

namespace kestrune::fakes {

class FakeRunPool : public RunPool {
 public:
  enum class Order { AsStarted, Reversed, Shuffled };

  explicit FakeRunPool(int capacity = 1) : capacity_(capacity) {}

  // Answers the standard output of a run of the command. Empty: an empty output.
  std::function<std::string(const Command&)> act;
  // Answers what a run of the command writes on its error output. Empty: nothing.
  std::function<std::string(const Command&)> actErrors;
  Order order = Order::AsStarted;
  std::uint64_t shuffleSeed = 1;
  std::vector<Command> commands;  // every command started, in order
  int cancels = 0;
  int mostActive = 0;  // the most runs that were active at once
  int wakes = 0;       // this many of the next waits that would end a run end with none

  void setCapacity(int c) { capacity_ = c; }
  // Starts the shuffled order afresh from this seed.
  void reseed(std::uint64_t seed) { rng_.seed(seed); }
  int capacity() const override { return capacity_; }
  int active() const override { return static_cast<int>(pending_.size()); }

  std::uint64_t start(const Command& command) override {
    commands.push_back(command);
    RunResult r;
    r.ticket = ++lastTicket_;
    if (act) r.output = act(command);
    if (actErrors) r.errorTail = actErrors(command);
    pending_.push_back(std::move(r));
    mostActive = std::max(mostActive, active());
    return lastTicket_;
  }

  // Runs end only when the pool is full, or when nothing more can be started (a timeout of 0 looks
  // only; any other wait ends one run), so that the order policy has several runs to choose from.
  std::optional<RunResult> waitAny(int timeoutMs, int /*wakeFd*/ = -1) override {
    if (pending_.empty()) return std::nullopt;
    if (timeoutMs == 0 && active() < capacity_) return std::nullopt;
    if (wakes > 0) {
      --wakes;  // as a key typed during the wait would end it
      return std::nullopt;
    }
    std::size_t i = 0;
    switch (order) {
      case Order::AsStarted: i = 0; break;
      case Order::Reversed: i = pending_.size() - 1; break;
      case Order::Shuffled: {
        std::uniform_int_distribution<std::size_t> d(0, pending_.size() - 1);
        i = d(rng_);
        break;
      }
    }
    RunResult r = std::move(pending_[i]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    return r;
  }

  void cancelAll() override {
    ++cancels;
    pending_.clear();
  }

 private:
  int capacity_;
  std::uint64_t lastTicket_ = 0;
  std::deque<RunResult> pending_;
  std::mt19937_64 rng_{shuffleSeed};
};

}  // namespace kestrune::fakes
