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

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// 53 random bits give a double in [0, 1) exactly.
double unitDouble(std::uint64_t bits) { return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace

int RandomSource::pick(int count) {
  if (count < 1) return 1;
  int n = 1 + static_cast<int>(std::floor(next() * count));
  return n > count ? count : (n < 1 ? 1 : n);
}

std::unique_ptr<RandomSource> RandomSource::attemptStream(std::uint64_t) {
  return std::make_unique<SharedStream>(*this);
}

void StreamRandom::seed(std::uint64_t value) {
  // SplitMix64 fills the state; its outputs are never all zero together.
  for (std::uint64_t& word : state_) {
    value += kGolden;
    word = mix(value);
  }
}

double StreamRandom::next() {
  std::uint64_t* s = state_;
  const std::uint64_t result = rotateLeft(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotateLeft(s[3], 45);
  return unitDouble(result);
}

double MersenneRandom::next() { return unitDouble(engine_()); }

bool MersenneRandom::seedAttemptStream(std::uint64_t n, StreamRandom& stream) const {
  // The attempt streams are apart from the program's main stream (which the same seed starts) and
  // from one another.
  // A key other than 0 moves them all to streams apart from those of the seed alone.
  std::uint64_t base = mix(seed_ ^ 0x6b657374'72756e65ULL);
  if (key_ != 0) base = mix(base ^ mix(key_ * kGolden + 0x6974'6572ULL));
  stream.seed(mix(base + kGolden * (n + 1)));
  return true;
}

std::unique_ptr<RandomSource> MersenneRandom::attemptStream(std::uint64_t n) {
  auto stream = std::make_unique<StreamRandom>();
  seedAttemptStream(n, *stream);
  return stream;
}

}  // namespace kestrune
