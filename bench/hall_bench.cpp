// What the hall of the strongest costs an evolution, with the real pMARS: a 21x21 starting
// population (built-in settings, pMARS as "pmars -b -f") evolves for T seconds at every CPU, once
// with a hall (a round every S seconds, 20 kept, against 10 opponent files of 20 rounds) and once
// without, alternating which goes first, from copies of the same start. Printed, never asserted:
// - the share of the pool's runs that the hall's rounds took during the evolution, and with its
//   last round at the end;
// - iterations a second with and without the hall (min / median / max) and their ratio;
// - the rounds done and the warriors scored.
//
//   bench_hall_bench [--quick]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/Program.h"
#include "base/Settings.h"
#include "evolution/Engine.h"
#include "evolution/Hall.h"
#include "platform/Cpus.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/SharedRunPool.h"

#include "bench_support.h"

using namespace kestrune;
using namespace kestrune::bench;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kSeed = 20261226;

Settings benchSettings() {
  Settings s;
  setBuiltInDefaults(s);
  s.pmarsBaseCommand = "pmars -b -f";
  s.benchmarkMask = "opponents/*.red";
  return s;
}

// Ten opponents of a few kinds, in the program's fixed column layout.
void writeOpponents() {
  fs::create_directories("opponents");
  const std::vector<std::vector<std::string>> kinds = {
      {"mov.i  $   0 , $   1 "},
      {"add.ab #   4 , $   3 ", "mov.i  $   2 , @   2 ", "jmp.b  $  -2 , $   0 ", "dat.f  #   0 , #   0 "},
      {"spl.b  $   0 , $   0 ", "mov.i  $   0 , $   1 "},
      {"jmp.b  $   0 , $   0 "},
  };
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 10; ++i) {
    std::ofstream f("opponents/o" + std::to_string(i) + ".red", std::ios::binary);
    f << ";Kestrune Warrior\r\n;name OpO" << i << "\r\n;assert 1\r\n";
    for (const std::string& l : kinds[static_cast<std::size_t>(i) % kinds.size()]) f << l << "\r\n";
    for (int k = 0; k < i; ++k) f << "dat.f  # " << rng() % 100 << " , #   0 \r\n";  // each a code of its own
    f << "end\r\n";
  }
}

// kestrune.def, the opponents and warcode/ with a starting population, in the working directory.
void makeStart() {
  writeOpponents();
  bench::makeStartingPopulation(benchSettings(), kSeed, usableCpus());
}

class StopAfter final : public EngineControl {
 public:
  explicit StopAfter(double seconds) : seconds_(seconds), start_(Steady::now()) {}
  bool stopRequested() override { return since(start_) >= seconds_; }
  double elapsed() const { return since(start_); }

 private:
  double seconds_;
  Steady::time_point start_;
};

struct Sample {
  double iterationsPerSecond = 0;
  std::uint64_t ownRuns = 0, hallRuns = 0, lastRoundRuns = 0;
  int rounds = 0;
  std::uint64_t scored = 0;
};

Sample evolve(const fs::path& start, const fs::path& dir, bool withHall, double seconds, double every, int jobs) {
  fs::remove_all(dir);
  fs::copy(start, dir, fs::copy_options::recursive);
  fs::current_path(dir);
  const Settings s = benchSettings();
  RunState run;
  setRunValues(run, s);
  MersenneRandom random;
  random.seed(kSeed);
  ProcessPool pool(jobs);
  SharedRunPool shared(pool, jobs / 2);
  Sample out;
  StopAfter control(seconds);
  EngineInputs inputs{s, run, random, withHall ? static_cast<RunPool&>(shared) : pool};
  if (withHall) {
    Hall hall("hall", kDefaultHallSize, s);
    double next = every;
    HallRounds rounds(
        hall, s, shared,
        [&] {
          if (control.elapsed() < next) return false;
          next = control.elapsed() + every;
          return true;
        },
        [](const std::string& line) { std::printf("  %s\n", line.c_str()); });
    HallListener listener(rounds);
    runEngine(inputs, control, {&listener});
    out.iterationsPerSecond = run.iteration / control.elapsed();
    const std::uint64_t before = rounds.scored();
    rounds.finish(run, pool, {}, -1);
    out.lastRoundRuns = (rounds.scored() - before) * hall.opponents().size();
    out.rounds = rounds.rounds();
    out.scored = rounds.scored();
    out.ownRuns = shared.ownStarted();
    out.hallRuns = shared.sideStarted();
  } else {
    runEngine(inputs, control, {});
    out.iterationsPerSecond = run.iteration / control.elapsed();
  }
  fs::current_path(dir.parent_path());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const double seconds = quick ? 12 : 40;
  const double every = quick ? 4 : 10;
  const int samples = 3;
  const int jobs = usableCpus();
  const fs::path top = fs::temp_directory_path() / ("kestrune-hall-bench-" + std::to_string(::getpid()));
  const fs::path start = top / "start";
  fs::create_directories(start);
  fs::current_path(start);
  makeStart();
  fs::current_path(top);

  std::printf(
      "a 21x21 evolution of %.0f s at jobs %d, pmars -b -f, seed %llu; the hall: a round every %.0f s, "
      "10 opponents, 20 rounds, %d kept%s\n",
      seconds, jobs, static_cast<unsigned long long>(kSeed), every, kDefaultHallSize, quick ? " (quick)" : "");
  std::vector<double> with, without, share, shareWithLast;
  for (int i = 0; i < samples; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool hallTurn = (turn == 0) == (i % 2 == 0);
      const Sample r = evolve(start, top / "run", hallTurn, seconds, every, jobs);
      if (!hallTurn) {
        without.push_back(r.iterationsPerSecond);
        continue;
      }
      with.push_back(r.iterationsPerSecond);
      share.push_back(100.0 * static_cast<double>(r.hallRuns) / static_cast<double>(r.hallRuns + r.ownRuns));
      shareWithLast.push_back(100.0 * static_cast<double>(r.hallRuns + r.lastRoundRuns) /
                              static_cast<double>(r.hallRuns + r.lastRoundRuns + r.ownRuns));
      std::printf(
          "  with the hall: %d rounds, %llu warriors scored, %llu of %llu runs during the evolution, "
          "%llu in the last round\n",
          r.rounds, static_cast<unsigned long long>(r.scored), static_cast<unsigned long long>(r.hallRuns),
          static_cast<unsigned long long>(r.hallRuns + r.ownRuns), static_cast<unsigned long long>(r.lastRoundRuns));
      std::fflush(stdout);
    }
  }
  std::printf("the hall's share of the runs during the evolution: %s %%\n", show(stats(share), 1).c_str());
  std::printf("the hall's share of the runs with its last round:  %s %%\n", show(stats(shareWithLast), 1).c_str());
  std::printf("iterations/s without the hall: %s\n", show(stats(without), 1).c_str());
  std::printf("iterations/s with the hall:    %s\n", show(stats(with), 1).c_str());
  std::printf("with / without (medians): %.2f\n", stats(with).median / stats(without).median);
  std::error_code ec;
  fs::remove_all(top, ec);
  return 0;
}
