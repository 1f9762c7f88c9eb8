// The random streams: the main stream, and the attempts' own streams that let the evolution run its
// attempts in any order and still draw the same numbers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/Random.h"

using namespace kestrune;

namespace {

constexpr double kTwoTo53 = 9007199254740992.0;

std::vector<double> draws(RandomSource& r, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(r.next());
  return v;
}

// The attempt streams are xoshiro256** with a state filled by SplitMix64: its first outputs from
// seed 0 (worked out apart from this code), as 53-bit doubles.
TEST(StreamRandom, DrawsXoshiro256StarStarFromASplitMixSeed) {
  StreamRandom r;
  r.seed(0);
  const std::array<std::uint64_t, 4> top53{5415695640260286ULL, 6735350249106120ULL, 927921571702396ULL,
                                           3752300831360421ULL};
  for (std::uint64_t bits : top53) EXPECT_EQ(r.next(), static_cast<double>(bits) / kTwoTo53);
  StreamRandom fresh;  // a new one is seeded as with 0
  r.seed(0);
  EXPECT_EQ(draws(fresh, 50), draws(r, 50));
}

TEST(StreamRandom, DrawsStayInTheUnitIntervalAndSpreadEvenly) {
  StreamRandom r;
  r.seed(12345);
  constexpr int kBuckets = 16;
  constexpr int kDraws = 160000;
  std::array<int, kBuckets> counts{};
  for (int i = 0; i < kDraws; ++i) {
    const double u = r.next();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    ++counts[static_cast<std::size_t>(u * kBuckets)];
  }
  // 10000 expected per bucket, standard deviation about 97: a faulty generator is far outside.
  for (int c : counts) EXPECT_NEAR(c, kDraws / kBuckets, 600);
}

// The main stream stays the 64-bit Mersenne Twister of its seed, whatever attempt streams are taken.
TEST(MersenneRandom, TheMainStreamIsTheMersenneTwisterOfItsSeed) {
  MersenneRandom r;
  r.seed(77);
  std::mt19937_64 reference(77);
  for (int i = 0; i < 20; ++i) {
    if (i == 5) (void)r.attemptStream(3)->next();
    EXPECT_EQ(r.next(), static_cast<double>(reference() >> 11) / kTwoTo53) << "draw " << i;
  }
}

// An attempt's stream follows from the seed and the attempt's number alone, the same whether it is
// made in place or allocated, and apart from the other attempts' streams and the main stream.
TEST(MersenneRandom, AttemptStreamsFollowFromTheSeedAndTheNumberAlone) {
  MersenneRandom a;
  a.seed(2024);
  MersenneRandom b;
  b.seed(2024);
  draws(b, 7);  // the main stream's position plays no part
  ASSERT_TRUE(a.independentStreams());
  for (std::uint64_t n : {0ULL, 1ULL, 2ULL, 1000000ULL}) {
    StreamRandom inPlace;
    ASSERT_TRUE(a.seedAttemptStream(n, inPlace));
    const std::vector<double> own = draws(inPlace, 30);
    EXPECT_EQ(draws(*b.attemptStream(n), 30), own) << "attempt " << n;
    EXPECT_NE(draws(*a.attemptStream(n + 1), 30), own) << "attempt " << n;
  }
  MersenneRandom other;
  other.seed(2025);
  EXPECT_NE(draws(*other.attemptStream(0), 30), draws(*a.attemptStream(0), 30));
  MersenneRandom main;
  main.seed(2024);
  EXPECT_NE(draws(*a.attemptStream(0), 30), draws(main, 30));
}

// Neighbouring attempt numbers give unrelated streams: the first draws of consecutive attempts, which
// pick the actor cell, spread evenly and do not follow one another.
TEST(MersenneRandom, ConsecutiveAttemptsDrawUnrelatedNumbers) {
  MersenneRandom r;
  r.seed(5);
  constexpr int kAttempts = 40000;
  constexpr int kBuckets = 8;
  std::array<int, kBuckets> counts{};
  std::array<std::array<int, kBuckets>, kBuckets> pairs{};
  int previous = -1;
  for (int n = 0; n < kAttempts; ++n) {
    StreamRandom s;
    r.seedAttemptStream(static_cast<std::uint64_t>(n), s);
    const int bucket = static_cast<int>(s.next() * kBuckets);
    ++counts[static_cast<std::size_t>(bucket)];
    if (previous >= 0) ++pairs[static_cast<std::size_t>(previous)][static_cast<std::size_t>(bucket)];
    previous = bucket;
  }
  for (int c : counts) EXPECT_NEAR(c, kAttempts / kBuckets, 400);  // sd about 66
  for (const auto& row : pairs)
    for (int c : row) EXPECT_NEAR(c, kAttempts / (kBuckets * kBuckets), 150);  // sd about 25
}

}  // namespace
