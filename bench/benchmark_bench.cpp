// Wall time of the benchmark on the run pool with the real pMARS, at one job and at every CPU:
//   B: one warrior against 100 opponent files (the whole of B, report included), 20 rounds;
//   rank: a 21x21 population against 20 opponent files, 20 rounds (8820 battles: about three minutes
//   a sample at one job).
// The two numbers of jobs take turns (the order alternates from sample to sample); prints
// min/median/max seconds and the ratio of the medians (target: every CPU >= 6 x one job).
//
//   bench_benchmark_bench [samples of B, default 5] [samples of rank, default 1; 0 skips it]
//
// Starting a run costs the program a few hundred microseconds on an idle machine, while the child
// is set up and execs; on a machine whose CPUs are all busy it waits for the child to be scheduled,
// which can take milliseconds and then bounds how many short battles run at once.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/App.h"
#include "base/Settings.h"
#include "genome/WarriorFile.h"
#include "platform/Cpus.h"
#include "platform/processes/ProcessPool.h"
#include "platform/terminal/HeadlessConsole.h"
#include "simulator/Benchmark.h"
#include "simulator/Ranking.h"
#include "ui/BenchmarkScreen.h"

using namespace kestrune;
using Wall = std::chrono::steady_clock;

namespace {

class NullRunner : public CommandRunner {
 public:
  void run(const Command&) override {}
};

class NullRandom : public RandomSource {
 public:
  void seed(std::uint64_t) override {}
  double next() override { return 0; }
};

class NullClock : public kestrune::Clock {
 public:
  std::uint64_t timeSeed() override { return 0; }
};

// The kinds of warrior the files are made of, in the program's fixed column layout: battles between
// them last from a few cycles (a random warrior that kills itself) to the whole 80000 (two imps).
enum class Kind { Imp, Sitter, Dwarf, Random };

void writeWarrior(const std::string& path, const std::string& name, Kind kind, std::mt19937& rng) {
  std::vector<std::string> lines;
  switch (kind) {
    case Kind::Imp: lines = {"mov.i  $   0 , $   1 "}; break;
    case Kind::Sitter: lines = {"jmp.b  $   0 , $   0 "}; break;
    case Kind::Dwarf:
      lines = {"add.ab #   4 , $   3 ", "mov.i  $   2 , @   2 ", "jmp.b  $  -2 , $   0 ", "dat.f  #   0 , #   0 "};
      break;
    case Kind::Random: {
      const char* ops[] = {"dat", "mov", "spl", "jmz", "jmn", "jmp", "djn", "add", "sub", "cmp", "slt", "sne"};
      const char* mods[] = {"a ", "b ", "ab", "ba", "f ", "x ", "i "};
      const char* modes = "#$@*<>{}";
      std::uniform_int_distribution<int> op(0, 11), mod(0, 6), mode(0, 7), num(-100, 100);
      for (int i = 0; i < 25; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s.%s %c%4d , %c%4d ", ops[op(rng)], mods[mod(rng)], modes[mode(rng)], num(rng),
                      modes[mode(rng)], num(rng));
        lines.push_back(buf);
      }
      break;
    }
  }
  std::ofstream f(path, std::ios::binary);
  f << ";Kestrune Warrior\r\n;name " << name << "\r\n;assert 1\r\n";
  for (const auto& l : lines) f << l << "\r\n";
  f << "end\r\n";
}

Kind kindOf(int i) { return static_cast<Kind>(i % 4); }

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

double seconds(const std::function<void()>& work) {
  auto t0 = Wall::now();
  work();
  return std::chrono::duration<double>(Wall::now() - t0).count();
}

// Times `work(jobs)` at one job and at `all`, alternating which goes first.
void compare(const char* what, int samples, int all, const std::function<void(int)>& work) {
  std::vector<double> one, many;
  for (int i = 0; i < samples; ++i) {
    if (i % 2 == 0) {
      one.push_back(seconds([&] { work(1); }));
      many.push_back(seconds([&] { work(all); }));
    } else {
      many.push_back(seconds([&] { work(all); }));
      one.push_back(seconds([&] { work(1); }));
    }
  }
  Spread a = spread(one), b = spread(many);
  std::printf("%s, %d samples each\n", what, samples);
  std::printf("  jobs 1:   min %.3f  median %.3f  max %.3f s\n", a.min, a.median, a.max);
  std::printf("  jobs %-3d min %.3f  median %.3f  max %.3f s\n", all, b.min, b.median, b.max);
  std::printf("  jobs 1 / jobs %d (medians): %.2f  (target >= 6)\n", all, a.median / b.median);
}

}  // namespace

int main(int argc, char** argv) {
  const int benchSamples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int rankSamples = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1;
  const int all = usableCpus();

  auto dir = std::filesystem::temp_directory_path() / ("kestrune-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "warcode");
  std::filesystem::create_directories(dir / "hundred");
  std::filesystem::create_directories(dir / "twenty");
  std::filesystem::current_path(dir);

  Settings settings;
  setBuiltInDefaults(settings);
  std::mt19937 rng(20241223);
  for (int i = 0; i < 100; ++i) writeWarrior("hundred/o" + std::to_string(100 + i) + ".red", "OpOp", kindOf(i), rng);
  for (int i = 0; i < 20; ++i) writeWarrior("twenty/o" + std::to_string(10 + i) + ".red", "OpOp", kindOf(i), rng);
  for (int x = 1; x <= 21; ++x)
    for (int y = 1; y <= 21; ++y)
      writeWarrior(warriorPath(settings, x, y), cellCode(x, y) + cellCode(x, y), kindOf(x * 3 + y), rng);
  writeWarrior(warriorPath(settings, 1, 1), "AaAa", Kind::Dwarf, rng);

  HeadlessConsole console;
  NullRunner runner;
  NullRandom random;
  NullClock clock;
  int failures = 0;

  settings.benchmarkMask = "hundred/*.red";
  compare("B: one warrior against 100 opponent files", benchSamples, all, [&](int jobs) {
    ProcessPool pool(jobs);
    Platform platform{console, random, runner, clock, pool};
    App app(platform);
    app.settings = settings;
    benchmarkWarrior(app, "warcode/AA.RED");
    if (app.screen.dump().find("Adjusted Score:") == std::string::npos) ++failures;
  });

  if (rankSamples > 0) {
    settings.benchmarkMask = "twenty/*.red";
    const std::vector<std::string> opponents = benchmarkOpponents(settings.benchmarkMask);
    compare("rank: a 21x21 population against 20 opponent files, 20 rounds", rankSamples, all, [&](int jobs) {
      ProcessPool pool(jobs);
      std::vector<RankEntry> entries = populationWarriors(settings);
      if (!benchmarkWarriors(settings, entries, opponents, pool, {}, {}) || entries.size() != 441) ++failures;
      for (const auto& e : entries)
        if (!e.adjusted) ++failures;
      sortRanking(entries);
    });
  }

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  if (failures > 0) {
    std::printf("FAILED: %d benchmarks gave no scores\n", failures);
    return 1;
  }
  return 0;
}
