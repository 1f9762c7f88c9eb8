#pragma once
// The program's one stream of random numbers: uniform draws u in [0, 1).
#include <cstdint>
#include <random>

namespace kestrune {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void seed(std::uint64_t value) = 0;
  // A uniform draw in [0, 1); never 1.
  virtual double next() = 0;
  // Picks an entry number 1..count from a list of count entries: 1 + floor(u * count), never above
  // count. A count below 1 gives 1.
  int pick(int count);
};

class MersenneRandom final : public RandomSource {
 public:
  void seed(std::uint64_t value) override { engine_.seed(value); }
  double next() override;

 private:
  std::mt19937_64 engine_{0};
};

}  // namespace kestrune
