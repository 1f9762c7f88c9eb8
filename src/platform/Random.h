#pragma once
// The program's one stream of random numbers: uniform draws u in [0, 1).
#include <cstdint>
#include <memory>
#include <random>

namespace kestrune {

class StreamRandom;

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void seed(std::uint64_t value) = 0;
  // A uniform draw in [0, 1); never 1.
  virtual double next() = 0;
  // Picks an entry number 1..count from a list of count entries: 1 + floor(u * count), never above
  // count. A count below 1 gives 1.
  int pick(int count);

  // The stream of attempt `n` of the evolution. A source with independent streams answers a stream
  // of its own for every n, derived from the seed and n alone, so that attempts can draw in any
  // order and still draw the same numbers. Any other source (a scripted one in tests) answers a view
  // of this one stream: its attempts must then draw one after the other.
  virtual std::unique_ptr<RandomSource> attemptStream(std::uint64_t n);
  virtual bool independentStreams() const { return false; }
  // The same stream of attempt `n` set into `stream`, with nothing allocated, for a source with
  // independent streams; false (and `stream` untouched) for any other.
  virtual bool seedAttemptStream(std::uint64_t /*n*/, StreamRandom& /*stream*/) const { return false; }
  // Keys the attempt streams of a source with independent streams by `key` as well as by the seed:
  // the iteration count a run starts from, so that a run that goes on from a saved population draws
  // streams of its own instead of those of the run before (whose attempts were numbered from 0 too).
  // Key 0 (a fresh population) leaves the streams as the seed alone gives them. Kept across seed().
  virtual void keyAttemptStreams(std::uint64_t /*key*/) {}
};

// A small, fast generator for the many short streams of the attempts: xoshiro256**, its state
// filled from the seed by SplitMix64.
class StreamRandom final : public RandomSource {
 public:
  StreamRandom() { seed(0); }
  void seed(std::uint64_t value) override;
  double next() override;

 private:
  std::uint64_t state_[4];
};

class MersenneRandom final : public RandomSource {
 public:
  void seed(std::uint64_t value) override {
    seed_ = value;
    engine_.seed(value);
  }
  double next() override;
  // Attempt streams are StreamRandom generators, seeded from this one's seed and the attempt number.
  std::unique_ptr<RandomSource> attemptStream(std::uint64_t n) override;
  bool independentStreams() const override { return true; }
  bool seedAttemptStream(std::uint64_t n, StreamRandom& stream) const override;
  void keyAttemptStreams(std::uint64_t key) override { key_ = key; }

 private:
  std::uint64_t seed_ = 0;
  std::uint64_t key_ = 0;
  std::mt19937_64 engine_{0};
};

}  // namespace kestrune
