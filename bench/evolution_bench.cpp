// The evolution loop with the real pMARS.
//
// 1. Throughput: a fixed population on a full 21x21 grid (no warrior is ever removed, so every
//    iteration is a battle and the population stays as it is) evolves for N iterations through the
//    program's runner. Each battle is started again straight after it in a bare posix_spawn and
//    through /bin/sh -c, timed apart. Prints iterations per second and the ratios (targets: evolution
//    >= 0.95 of the bare rate, and >= 1.3 x the rate through the shell), the rate of the runner's
//    runs alone, the time the loop spends between two runs, and the loop's own cost per iteration
//    with battles that start nothing.
// 2. Endurance: a run of at least 20 000 iterations with removals and births (short battles), with
//    the open file descriptors and the resident memory after the first 500 iterations and at the
//    end, and the entries the run left in its working directory.
//
// The screen model is drawn as in the program; no terminal renders it.
//
//   bench_evolution_bench [iterations per throughput run, default 300] [endurance iterations, default 20000]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "evolution/Evolution.h"
#include "frame/App.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFile.h"
#include "platform/Files.h"
#include "platform/ProcessPool.h"
#include "platform/ProcessRunner.h"
#include "simulator/Simulator.h"

extern char** environ;

using namespace kestrune;
using Steady = std::chrono::steady_clock;

namespace {

// A console without a terminal: it finds a key once the run has reached its iteration target.
class HeadlessConsole : public Console {
 public:
  const App* app = nullptr;
  double stopAt = 0;
  void refresh() override {}
  Key waitKey() override { return Key::character(' '); }
  std::optional<Key> pollKey() override {
    if (app && app->run.iteration >= stopAt) return Key::character(' ');
    return std::nullopt;
  }
  void suspend() override {}
  void resume() override {}
};

class FixedClock : public Clock {
 public:
  std::uint64_t timeSeed() override { return 20240601; }
};

void spawnDirect(const LaunchPlan& plan) {
  int out = ::open(plan.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  posix_spawn_file_actions_t fa;
  ::posix_spawn_file_actions_init(&fa);
  ::posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
  // Error output goes aside, as the runner keeps it off the screen.
  ::posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& w : plan.argv) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
    }
  }
  ::posix_spawn_file_actions_destroy(&fa);
  ::close(out);
}

// The program's runner, counting the commands it is given. With `replay` set, every battle is also
// started again straight after, in a bare posix_spawn and through /bin/sh -c (in turns of either
// order), and the time those take is kept apart: so the three ways run the same battles side by side.
class ReplayingRunner : public CommandRunner {
 public:
  explicit ReplayingRunner(Console& console) : inner_(console) {}
  std::size_t commands = 0;
  bool replay = false;
  double bareSeconds = 0, shellSeconds = 0, runnerSeconds = 0, gapSeconds = 0;
  void run(const Command& c) override {
    ++commands;
    auto start = std::chrono::steady_clock::now();
    if (lastEnd_.time_since_epoch().count() != 0) gapSeconds += std::chrono::duration<double>(start - lastEnd_).count();
    inner_.run(c);
    runnerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!replay) return;
    const bool bareFirst = order_() % 2 == 0;
    for (int way = 0; way < 2; ++way) {
      auto t0 = std::chrono::steady_clock::now();
      if ((way == 0) == bareFirst) {
        spawnDirect(planLaunch(c));
        bareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      } else {
        if (std::system(c.line().c_str()) < 0) std::perror("system");
        shellSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
    }
    lastEnd_ = std::chrono::steady_clock::now();
  }

 private:
  ProcessRunner inner_;
  std::mt19937 order_{11};
  std::chrono::steady_clock::time_point lastEnd_{};
};

// Stands in for pMARS: writes a fixed report into the score file and starts nothing.
class ScoreWritingRunner : public CommandRunner {
 public:
  void run(const Command&) override {
    writeFileAtomic(kScoreFile, "AaAa by Anonymous scores 10\nBbBb by Anonymous scores 10\nResults: 0 0 10\n");
  }
};

double seconds(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A full grid of warriors as the starting population has them.
void writePopulation(App& app) {
  makeDirectory(app.settings.warriorDir);
  const int side = app.settings.grid();
  for (int x = 1; x <= side; ++x)
    for (int y = 1; y <= side; ++y) {
      std::vector<std::string> lines;
      writeWarriorHeader(lines, cellCode(x, y) + cellCode(x, y));
      double localChance = newLocalChance(app);
      int n = 1 + static_cast<int>(app.random.next() * app.settings.maxWarriorLength);
      for (int i = 1; i <= n; ++i) lines.push_back(generateLine(app, localChance, i, n));
      lines.push_back("end");
      writeLinesAtomic(warriorPath(app.settings, x, y), lines);
    }
}

struct Run {
  HeadlessConsole console;
  MersenneRandom random;
  FixedClock clock;
  ReplayingRunner runner{console};
  ProcessPool pool{1};
  Platform platform{console, random, runner, clock, pool};
  App app{platform};

  Run() {
    setBuiltInDefaults(app.settings);
    setRunValues(app.run, app.settings);
    random.seed(7);
    console.app = &app;
  }
  // Evolves until the iteration count reaches `target` (again after a battle failure).
  void evolveTo(double target) {
    console.stopAt = target;
    while (app.run.iteration < target) runEvolution(app);
  }
};

void throughput(int iterations) {
  Run r;
  // Nobody is ever removed: every neighbour is occupied, so every iteration is a battle.
  r.app.settings.alwaysRemoveLosers = 0;
  r.app.settings.minSurvivalScore = 0;
  r.app.settings.maxSurvivalScore = 0;
  r.app.settings.removeTieRate = 0;
  setRunValues(r.app.run, r.app.settings);
  writePopulation(r.app);
  r.evolveTo(20);  // warm-up
  std::vector<double> evolution, bare, shell, runnerAlone, between;
  r.runner.replay = true;
  for (int rep = 0; rep < 5; ++rep) {
    r.runner.commands = 0;
    r.runner.bareSeconds = r.runner.shellSeconds = r.runner.runnerSeconds = 0;
    auto t0 = Steady::now();
    r.evolveTo(r.app.run.iteration + iterations);
    const double total = seconds(t0);
    const double battles = static_cast<double>(r.runner.commands);
    evolution.push_back(iterations / (total - r.runner.bareSeconds - r.runner.shellSeconds));
    bare.push_back(battles / r.runner.bareSeconds);
    shell.push_back(battles / r.runner.shellSeconds);
    runnerAlone.push_back(battles / r.runner.runnerSeconds);
    between.push_back(r.runner.gapSeconds * 1e6 / battles);
    r.runner.gapSeconds = 0;
  }
  const double e = median(evolution), b = median(bare), s = median(shell);
  std::printf("throughput, 21x21 fixed population, %d battles per run, 5 runs (medians):\n", iterations);
  std::printf("  evolution:                  %8.1f iterations/s\n", e);
  std::printf("  (a) bare posix_spawn loop:  %8.1f battles/s\n", b);
  std::printf("  (b) /bin/sh -c loop:        %8.1f battles/s\n", s);
  std::printf("  the runner's runs alone:     %8.1f battles/s\n", median(runnerAlone));
  std::printf("  the loop between two runs:  %8.1f us per battle\n", median(between));
  std::printf("  evolution / (a):            %8.3f  (target >= 0.95)\n", e / b);
  std::printf("  evolution / (b):            %8.3f  (target >= 1.3)\n", e / s);
}

// The loop's own cost: the same fixed population with battles that start nothing.
void overhead(int iterations) {
  HeadlessConsole console;
  MersenneRandom random;
  FixedClock clock;
  ScoreWritingRunner runner;
  ProcessPool pool{1};
  Platform platform{console, random, runner, clock, pool};
  App app{platform};
  setBuiltInDefaults(app.settings);
  app.settings.alwaysRemoveLosers = 0;
  app.settings.minSurvivalScore = 0;
  app.settings.maxSurvivalScore = 0;
  app.settings.removeTieRate = 0;
  setRunValues(app.run, app.settings);
  random.seed(7);
  console.app = &app;
  writePopulation(app);
  console.stopAt = iterations;
  auto t0 = Steady::now();
  while (app.run.iteration < iterations) runEvolution(app);
  std::printf("  the loop's own cost:         %8.1f us per iteration (battles that start nothing)\n",
              seconds(t0) * 1e6 / iterations);
}

void endurance(int iterations) {
  Run r;
  // Short battles, losers removed, births into the emptied cells; no threshold empties the grid.
  r.app.settings.roundsPerBattle = 1;
  r.app.settings.maxCycles = 2000;
  r.app.settings.minSurvivalScore = 0;
  r.app.settings.maxSurvivalScore = 0;
  setRunValues(r.app.run, r.app.settings);
  writePopulation(r.app);
  r.evolveTo(500);
  const int fdsStart = openDescriptors();
  const long rssStart = residentKiB();
  auto t0 = Steady::now();
  r.evolveTo(iterations);
  const double took = seconds(t0);
  const int fdsEnd = openDescriptors();
  const long rssEnd = residentKiB();
  int warriors = 0;
  std::vector<std::string> other;
  for (const std::string& n : listDirectory(r.app.settings.warriorDir)) {
    if (n.size() == 6 && n.substr(2) == ".red") ++warriors;
    else other.push_back(r.app.settings.warriorDir + "/" + n);
  }
  for (const std::string& n : listDirectory(".")) {
    if (n != r.app.settings.warriorDir) other.push_back(n);
  }
  std::printf("endurance, %d iterations (%zu battles, %.1f s):\n", iterations, r.runner.commands, took);
  std::printf("  open descriptors:           %d after 500 iterations, %d at the end\n", fdsStart, fdsEnd);
  std::printf("  resident memory:            %ld KiB after 500 iterations, %ld KiB at the end\n", rssStart, rssEnd);
  std::printf("  warriors on the grid:       %d\n", warriors);
  std::printf("  other entries left:         %s", other.empty() ? "none" : "");
  for (const std::string& n : other) std::printf("%s ", n.c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int long_run = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 20000;
  const auto top = std::filesystem::temp_directory_path() / ("kestrune-evolution-bench-" + std::to_string(::getpid()));
  for (int part = 0; part < 3; ++part) {
    const auto dir = top / std::to_string(part);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    if (part == 0) throughput(iterations);
    else if (part == 1) overhead(5000);
    else endurance(long_run);
    std::fflush(stdout);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(top);
  return 0;
}
