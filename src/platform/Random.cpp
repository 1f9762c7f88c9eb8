#include "platform/Random.h"

#include <cmath>

namespace kestrune {

int RandomSource::pick(int count) {
  if (count < 1) return 1;
  int n = 1 + static_cast<int>(std::floor(next() * count));
  return n > count ? count : (n < 1 ? 1 : n);
}

double MersenneRandom::next() {
  // 53 random bits give a double in [0, 1) exactly.
  return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace kestrune
