// What more than one bench does alike: timing, the spread of its samples, and the starting
// population it evolves. Each bench is one .cpp; this header is shared among them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Program.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "base/Settings.h"
#include "evolution/StartingPopulation.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/terminal/HeadlessConsole.h"

namespace kestrune::bench {

// Seconds since t.
inline double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The least, the middle (the upper of the two for an even count) and the greatest of the samples.
struct Stats {
  double min = 0, median = 0, max = 0;
};
inline Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}
// "min / median / max" with the decimals given.
inline std::string show(const Stats& s, int decimals) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.*f / %.*f / %.*f", decimals, s.min, decimals, s.median, decimals, s.max);
  return buf;
}

// kestrune.def of the settings and warcode/ with a starting population made from the seed, with
// `jobs` runs at a time, in the working directory.
inline void makeStartingPopulation(const Settings& settings, std::uint64_t seed, int jobs) {
  writeLinesAtomic("kestrune.def", defaultsFileLines(settings));
  HeadlessConsole console;
  MersenneRandom random;
  FixedSeedClock clock(seed);
  ProcessRunner runner(console);
  ProcessPool pool(jobs);
  Platform platform{console, random, runner, clock, pool};
  App app(platform);
  if (startUp(app) != Next::CreatePopulation) throw std::runtime_error("no creation at the start");
  CreationListener quiet;
  createStartingPopulation(app, CreationInputs{[] { return true; }, {}}, quiet);
}

}  // namespace kestrune::bench
