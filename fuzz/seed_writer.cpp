// Writes files the program itself writes, as fuzz seeds: `seed_writer defaults DIR` writes defaults
// files for the built-in settings and a few variants, `seed_writer warriors DIR` warriors of random
// lines as a starting population has them.
#include <cstdio>
#include <fstream>
#include <string>

#include "base/DefaultsFile.h"
#include "base/Settings.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

void put(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

void writeDefaults(const std::string& dir) {
  Settings s;
  setBuiltInDefaults(s);
  put(dir + "/builtin.def", joinLines(defaultsFileLines(s)));

  Settings noModifiers = s;
  noModifiers.modifierList.count = 0;
  noModifiers.modifierList.entries.clear();
  noModifiers.gridSize = 4.5f;
  noModifiers.coreSize = 55440;
  noModifiers.maxCycles = 1e7f;
  noModifiers.scoreAdjustInterval = -200;
  put(dir + "/no-modifiers.def", joinLines(defaultsFileLines(noModifiers)));

  Settings padded = s;
  padded.modifierList.entries = {"a ", "b ", "ab", "ba", "f ", "x ", "i "};
  padded.addressModeList.entries = {" ", "#", "$", "@", "*", "<", ">", "{", "}"};
  padded.addressModeList.count = 9;
  padded.benchmarkMask = "warriors/*.red";
  padded.testWarriorFile = "My Test.war";
  padded.graphicsModeParm = "";
  padded.startTesting = 1;
  padded.birthTesting = 1;
  padded.localNumberChance = 0.333333f;
  put(dir + "/padded.def", joinLines(defaultsFileLines(padded)));

  // The first 18 lines only: the rest keeps the built-in defaults.
  auto lines = defaultsFileLines(s);
  lines.resize(18);
  put(dir + "/short.def", joinLines(lines));
}

// Warriors as a starting population writes them: random lines from the built-in vocabulary.
void writeWarriors(const std::string& dir) {
  fakes::Harness h;
  MersenneRandom random;
  random.seed(20240601);
  Platform platform{h.console, random, h.runner, h.clock, h.pool};
  App app{platform};
  setBuiltInDefaults(app.settings);
  for (int n : {1, 2, 5, 25}) {
    int x = n % 21 + 1, y = (n * 7) % 21 + 1;
    double localChance = newLocalChance(app.settings, app.random);
    std::vector<std::string> lines;
    writeWarriorHeader(lines, cellCode(x, y) + cellCode(x, y));
    for (int i = 1; i <= n; ++i) lines.push_back(generateLine(app.settings, app.random, localChance, i, n));
    lines.push_back("end");
    put(dir + "/" + cellCode(x, y) + ".red", joinLines(lines));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seed_writer defaults|warriors DIR\n");
    return 2;
  }
  std::string what = argv[1];
  if (what == "defaults")
    writeDefaults(argv[2]);
  else if (what == "warriors")
    writeWarriors(argv[2]);
  else {
    std::fprintf(stderr, "seed_writer: unknown seed kind %s\n", argv[1]);
    return 2;
  }
  return 0;
}
