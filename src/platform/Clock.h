#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrune {

// Milliseconds of the monotonic clock, for waits with a deadline. Async-signal-safe (a signal
// handler may wait with it).
inline long long nowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Clock {
 public:
  virtual ~Clock() = default;
  // A seed for the random stream, taken from the time of day.
  virtual std::uint64_t timeSeed() = 0;
  // The time the screen's refreshes are paced by.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

class SystemClock final : public Clock {
 public:
  std::uint64_t timeSeed() override {
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }
};

// A clock whose seed is given (kestrune --seed N): every start and restart draws the same stream.
class FixedSeedClock final : public Clock {
 public:
  explicit FixedSeedClock(std::uint64_t seed) : seed_(seed) {}
  std::uint64_t timeSeed() override { return seed_; }

 private:
  std::uint64_t seed_;
};

// The clock of a run: the given seed's (kestrune --seed N), or the time of day's without one.
class ChosenClock {
 public:
  explicit ChosenClock(std::optional<std::uint64_t> seed) {
    if (seed) seeded_.emplace(*seed);
  }
  ChosenClock(const ChosenClock&) = delete;
  ChosenClock& operator=(const ChosenClock&) = delete;

  Clock& get() { return seeded_ ? static_cast<Clock&>(*seeded_) : system_; }

 private:
  SystemClock system_;
  std::optional<FixedSeedClock> seeded_;
};

}  // namespace kestrune
