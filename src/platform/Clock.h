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

}  // namespace kestrune
