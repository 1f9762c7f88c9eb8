#pragma once
// For tests of whole evolutions against a stand-in simulator: a population drawn from a seed, and
// the hashes a stand-in draws its scores from (a battle fought on a file in another state gives
// other scores).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFile.h"
#include "platform/Random.h"
#include "platform/files/Files.h"

namespace kestrune::fakes {

inline std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

inline std::uint64_t textHash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  return h;
}

inline std::uint64_t contentHash(const std::string& path) { return textHash(readFile(path).value_or("<missing>")); }

// A starting population drawn from the seed: about `density` of the cells hold a warrior. The test
// warrior too.
inline void writeDrawnPopulation(const Settings& s, std::uint64_t seed, double density = 0.6) {
  makeDirectory(s.warriorDir);
  writeLinesAtomic(s.testWarriorFile, {";assert 1", "jmp 0"});
  MersenneRandom r;
  r.seed(seed);
  for (int x = 1; x <= s.grid(); ++x)
    for (int y = 1; y <= s.grid(); ++y) {
      if (r.next() >= density) continue;
      const int n = r.pick(8);
      const double localChance = newLocalChance(s, r);
      std::vector<std::string> lines;
      writeWarriorHeader(lines, cellCode(x, y) + cellCode(x, y));
      for (int i = 1; i <= n; ++i) lines.push_back(generateLine(s, r, localChance, i, n));
      lines.push_back("end");
      writeLinesAtomic(warriorPath(s, x, y), lines);
    }
}

}  // namespace kestrune::fakes
