// Endurance of a long evolution as the program runs it: start-up from a defaults file, the creation
// of a starting population, then the evolution with battles, removals, births and (after the delay)
// birth tests, through the program's command runner and pMARS. A population that dies out is
// created anew, as the user would. Every few thousand iterations it prints the open file
// descriptors, the resident memory, the entries of the working directory and of warcode/, the
// temporary files and the child processes left; at the end the ratios to the level reached after
// the first 500 iterations. Fails (exit 1) when descriptors, temporary files, entries of the working
// directory or child processes are left over, or memory more than doubles.
//
//   bench_endurance [iterations, default 2000] [real|fake, default real] [grid side, default 21]
//
// "fake" stands a quick script in for pMARS (random scores). bench/endurance.sh runs the long
// version (50 000 iterations).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/Program.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "ui/CreationScreen.h"
#include "ui/Evolution.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// No terminal: the creation question is answered yes, and during the evolution a key is found once
// the run has reached `stopAt` iterations.
class ScriptedConsole : public Console {
 public:
  const App* app = nullptr;
  bool evolving = false;
  double stopAt = 0;
  void refresh() override {}
  Key waitKey() override { return Key::character('y'); }
  std::optional<Key> pollKey() override {
    if (evolving && app && app->run.iteration >= stopAt) return Key::character(' ');
    return std::nullopt;
  }
  void suspend() override {}
  void resume() override {}
};

class FixedClock : public Clock {
 public:
  std::uint64_t timeSeed() override { return 1234567; }
};

int countEntries(const fs::path& dir, const std::string& prefix = "") {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (prefix.empty() || e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

int openDescriptors() { return countEntries("/proc/self/fd") - 1; }  // less the listing's own

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Processes whose parent is this one (live or not yet reaped).
int childProcesses() {
  const std::string self = std::to_string(::getpid());
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && std::to_string(ppid) == self) ++n;
  }
  return n;
}

struct Sample {
  double iteration = 0;
  int fds = 0;
  long rss = 0;
  int workdirEntries = 0;
  int warriorFiles = 0;
  int temps = 0;
  int children = 0;
  double seconds = 0;
};

Sample sample(const App& app, std::chrono::steady_clock::time_point start) {
  Sample s;
  s.iteration = app.run.iteration;
  s.fds = openDescriptors();
  s.rss = residentKiB();
  s.workdirEntries = countEntries(".");
  s.warriorFiles = countEntries("warcode") - (fs::exists("warcode/kestrune.dat") ? 1 : 0);
  s.temps = countEntries(".", kTempFilePrefix) + countEntries("warcode", kTempFilePrefix);
  s.children = childProcesses();
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s;
}

void print(const char* label, const Sample& s, double total) {
  std::printf("%-7s %9.0f %5d %9ld %8d %8d %6d %9d %9.1f %8.2f\n", label, s.iteration, s.fds, s.rss, s.workdirEntries,
              s.warriorFiles, s.temps, s.children, s.seconds, s.iteration > 0 ? s.iteration / total : 0.0);
}

bool anyWarrior() {
  for (const auto& name : listDirectory("warcode"))
    if (name.size() == 6 && name.substr(2) == ".red") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each sample shows as it is taken
  const double iterations = argc > 1 ? std::atof(argv[1]) : 2000;
  const bool fake = argc > 2 && std::string(argv[2]) == "fake";
  const int side = argc > 3 ? std::atoi(argv[3]) : 21;

  std::string tmpl = (fs::temp_directory_path() / "kestrune-endurance-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 2;
  const fs::path base = tmpl;
  fs::create_directory(base / "work");
  fs::current_path(base / "work");

  Settings settings;
  setBuiltInDefaults(settings);
  settings.gridSize = static_cast<float>(side);
  settings.birthTesting = 1;
  settings.delayBeforeTesting = 3000;
  if (fake) {
    const fs::path script = base / "fake-pmars";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "while [ $# -gt 2 ]; do shift; done\n"
           "a=$(( $(od -An -N2 -tu2 /dev/urandom) % 31 )); b=$(( $(od -An -N2 -tu2 /dev/urandom) % 31 ))\n"
           "echo \"$1 by Fake scores $a\"; echo \"$2 by Fake scores $b\"; echo 'Results: 1 1 1'\n";
    fs::permissions(script, fs::perms::owner_all);
    settings.pmarsBaseCommand = script.string() + " -b";
  }
  writeLinesAtomic(settings.defaultsFile, defaultsFileLines(settings));

  ScriptedConsole console;
  MersenneRandom random;
  FixedClock clock;
  ProcessRunner runner(console);
  ProcessPool pool{1};
  Platform platform{console, random, runner, clock, pool};
  App app{platform};
  console.app = &app;

  const auto start = std::chrono::steady_clock::now();
  int creations = 0, battleFailures = 0;
  auto create = [&] {
    ++creations;
    app.run.gridCacheValid = false;
    runCreationScreen(app);
  };
  try {
    if (startUp(app) != Next::CreatePopulation) return 2;
    create();
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "the creation ended the program: %s\n", e.lines().empty() ? "" : e.lines()[0].c_str());
    return 1;
  }

  std::printf("%.0f iterations, %s pMARS, grid %d, in %s\n", iterations, fake ? "fake" : "real", side,
              fs::current_path().c_str());
  std::printf("%-7s %9s %5s %9s %8s %8s %6s %9s %9s %8s\n", "", "iteration", "fds", "RSS KiB", "workdir", "warriors",
              "temps", "children", "seconds", "done");
  const Sample first = sample(app, start);
  print("start", first, iterations);

  // The first 500 iterations set the level the rest is held to: the runner keeps one descriptor
  // open from its first run on (for the children's error output), and the score file appears.
  const double chunk = 5000, settle = std::min(500.0, iterations);
  std::optional<Sample> settled;
  int stalls = 0;
  while (app.run.iteration < iterations) {
    const double before = app.run.iteration;
    console.stopAt = before < settle ? settle : std::min(iterations, std::floor(before / chunk) * chunk + chunk);
    console.evolving = true;
    try {
      runEvolution(app);
    } catch (const ProgramEnd& e) {
      std::fprintf(stderr, "the evolution ended the program: %s\n", e.lines().empty() ? "" : e.lines()[0].c_str());
      return 1;
    }
    console.evolving = false;
    if (app.run.iteration >= console.stopAt) {
      Sample now = sample(app, start);
      print(settled ? "" : "settled", now, iterations);
      if (!settled) settled = now;
      stalls = 0;
      continue;
    }
    // Ended early: the population died out, or a battle left no score.
    if (!anyWarrior()) {
      create();
    } else {
      ++battleFailures;
    }
    if (app.run.iteration == before && ++stalls > 100) {
      std::fprintf(stderr, "no progress after %d tries\n", stalls);
      return 1;
    }
  }
  quitProgram(app);
  const Sample last = sample(app, start);
  print("end", last, iterations);

  std::printf("creations %d (the first and after %d extinctions), evolutions stopped by a battle failure %d\n",
              creations, creations - 1, battleFailures);
  const Sample& level = settled ? *settled : first;
  std::printf(
      "ratios end/settled: fds %.2f, RSS %.2f; end/start: working directory entries %.2f; %.0f iterations per second\n",
      static_cast<double>(last.fds) / level.fds, static_cast<double>(last.rss) / level.rss,
      static_cast<double>(last.workdirEntries) / first.workdirEntries, last.iteration / last.seconds);

  bool sound = last.fds <= level.fds && last.temps == 0 && last.children == 0 && last.rss <= 2 * level.rss &&
               last.workdirEntries == first.workdirEntries;
  fs::current_path(base.parent_path());
  fs::remove_all(base);
  if (!sound) std::printf("FAILED: descriptors, temporary files or child processes left over, or memory grew\n");
  return sound ? 0 : 1;
}
