// Time per reproduction of a 25-line parent with the default settings, against a plain copy of the
// same file (read, then written the same safe way) as the floor set by the file system.
#include <chrono>
#include <cstdio>

#include "../tests/support/Fakes.h"
#include "genome/LineGenerator.h"
#include "genome/Reproduction.h"
#include "platform/files/Files.h"

using namespace kestrune;

namespace {

template <typename F>
double microsecondsPerRun(int runs, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f(i);
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / runs;
}

}  // namespace

int main() {
  fakes::TempDir dir;
  fakes::Harness h;
  MersenneRandom random;
  random.seed(1);
  Platform platform{h.console, random, h.runner, h.clock, h.pool};
  App app(platform);
  setBuiltInDefaults(app.settings);
  setRunValues(app.run, app.settings);
  makeDirectory("warcode");

  const Cell parent{1, 1};
  std::vector<std::string> lines;
  writeWarriorHeader(lines, "AaAa");
  double localChance = newLocalChance(app.settings, app.random);
  for (int i = 1; i <= 25; ++i) lines.push_back(generateLine(app.settings, app.random, localChance, i, 25));
  lines.push_back("end");
  const std::string parentPath = warriorPath(app.settings, parent);
  writeLinesAtomic(parentPath, lines);

  const int runs = 5000;
  double reproduce = microsecondsPerRun(runs, [&](int i) {
    // The child as the evolution makes it: copied with mutation, then written whole.
    const Cell child{2 + i % 20, 2};
    std::optional<ChildCopy> copy = copyChild(app.settings, app.random, parentPath, "AaAa", child);
    if (copy) writeLinesAtomic(warriorPath(app.settings, child), copy->lines);
  });
  double copy = microsecondsPerRun(runs, [&](int i) {
    auto text = readFile(parentPath);
    writeLinesAtomic(warriorPath(app.settings, Cell{2 + i % 20, 3}), splitLines(text.value_or("")));
  });
  std::printf("reproduction of a 25-line parent: %.1f us; plain copy of the file: %.1f us; ratio %.2f\n", reproduce,
              copy, reproduce / copy);
  return 0;
}
