#include "platform/Random.h"

#include <cmath>

namespace kestrune {

namespace {

// A draw-for-draw view of another stream.
class SharedStream final : public RandomSource {
 public:
  explicit SharedStream(RandomSource& base) : base_(base) {}
  void seed(std::uint64_t) override {}
  double next() override { return base_.next(); }

 private:
  RandomSource& base_;
};

// SplitMix64's finaliser: neighbouring inputs give unrelated outputs.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

int RandomSource::pick(int count) {
  if (count < 1) return 1;
  int n = 1 + static_cast<int>(std::floor(next() * count));
  return n > count ? count : (n < 1 ? 1 : n);
}

std::unique_ptr<RandomSource> RandomSource::attemptStream(std::uint64_t) {
  return std::make_unique<SharedStream>(*this);
}

double MersenneRandom::next() {
  // 53 random bits give a double in [0, 1) exactly.
  return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0);
}

std::unique_ptr<RandomSource> MersenneRandom::attemptStream(std::uint64_t n) {
  auto stream = std::make_unique<MersenneRandom>();
  // The attempt streams are apart from the program's main stream (which the same seed starts) and
  // from one another.
  stream->seed(mix(mix(seed_ ^ 0x6b657374'72756e65ULL) + 0x9e3779b97f4a7c15ULL * (n + 1)));
  return stream;
}

}  // namespace kestrune
