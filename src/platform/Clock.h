#pragma once
#include <chrono>
#include <cstdint>

namespace kestrune {

class Clock {
 public:
  virtual ~Clock() = default;
  // A seed for the random stream, taken from the time of day.
  virtual std::uint64_t timeSeed() = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t timeSeed() override {
    return static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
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

}  // namespace kestrune
