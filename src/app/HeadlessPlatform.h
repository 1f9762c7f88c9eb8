#pragma once
// The platform of a command without a screen (rank, import): the settings are read through an App
// whose console draws nowhere (HeadlessConsole), whose runner runs nothing (every run goes through
// the pool), and whose random stream and clock are never asked (nothing is drawn at random).
#include <cstdint>

#include "base/App.h"
#include "platform/terminal/HeadlessConsole.h"

namespace kestrune {

class HeadlessPlatform {
 public:
  explicit HeadlessPlatform(RunPool& pool) : platform{console_, random_, runner_, clock_, pool} {}
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

 private:
  class NoRunner final : public CommandRunner {
   public:
    void run(const Command&) override {}
  };
  class NoRandom final : public RandomSource {
   public:
    void seed(std::uint64_t) override {}
    double next() override { return 0; }
  };
  class NoClock final : public Clock {
   public:
    std::uint64_t timeSeed() override { return 0; }
  };

  HeadlessConsole console_;
  NoRandom random_;
  NoRunner runner_;
  NoClock clock_;

 public:
  Platform platform;
};

}  // namespace kestrune
