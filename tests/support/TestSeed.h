// The seed of a randomised test: KESTRUNE_TEST_SEED when set, else a fresh one. It is printed
// either way, so that a failing run can be replayed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace kestrune::fakes {

inline std::uint64_t testSeed(const char* test) {
  const char* given = std::getenv("KESTRUNE_TEST_SEED");
  const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  std::printf("%s: KESTRUNE_TEST_SEED=%llu\n", test, static_cast<unsigned long long>(seed));
  return seed;
}

}  // namespace kestrune::fakes
