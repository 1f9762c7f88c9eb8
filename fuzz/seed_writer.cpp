// Writes files the program itself writes, as fuzz seeds: `seed_writer defaults DIR` writes defaults
// files for the built-in settings and a few variants.
#include <cstdio>
#include <fstream>
#include <string>

#include "frame/DefaultsFile.h"
#include "frame/Settings.h"
#include "platform/Files.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seed_writer defaults DIR\n");
    return 2;
  }
  std::string what = argv[1];
  if (what == "defaults") writeDefaults(argv[2]);
  else {
    std::fprintf(stderr, "seed_writer: unknown seed kind %s\n", argv[1]);
    return 2;
  }
  return 0;
}
