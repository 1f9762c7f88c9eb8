// The evolution as a user meets it, with the real pMARS, against a bare replay of its own battles.
//
// A 21x21 starting population is made from a seed, with the built-in settings (losers and weak
// warriors removed, newborns in the emptied cells: a changing population) and pMARS run as
// "pmars -b -f" (its fixed series of positions: for a seed the evolution is then the same at every
// run and any --jobs, so its battles can be recorded once and replayed exactly).
//
// 1. The screen program in a pseudo-terminal (80x25, drawn to a terminal this bench reads), at
//    --jobs 1 and at all CPUs: E, a few seconds of evolution, a key, Q. Beside it the same battles
//    replayed bare (posix_spawn of pmars, output to /dev/null, as many at once as the jobs), in
//    alternating order, 3 times each: iterations per second of both and their ratio (min / median /
//    max), and the program's own CPU as a percentage of its children's.
// 2. `kestrune evolve --iterations N` from the same population at --jobs 1, 2, 4, 8 and all CPUs,
//    each beside a bare replay of the same battles at the same concurrency, alternating the order:
//    iterations per second, the ratio to the replay, the speed-up over jobs 1 and the program's own
//    CPU as a percentage of its children's and per iteration. Every --jobs must leave the same files.
// 3. `kestrune evolve` over a longer evolution from the same population (10000 iterations) at
//    --jobs 1, 4 and all CPUs: the program's own CPU against its children's as the population changes.
//
// The targets on a 15-core machine: all CPUs >= 6 x jobs 1, every row >= 0.9 x its bare replay, the
// program's own CPU < 5 % of its children's. Printed, never asserted.
//
//   bench_evolution_bench [--quick]
//   bench_evolution_bench [--quick] [--program KESTRUNE] --against OTHER_KESTRUNE
//
// With --against, only `kestrune evolve --iterations N` at every --jobs of part 2, this build's
// program (or the one --program names) beside the other binary (an earlier build, say), alternating
// their order: the rate of each, their ratio (min / median / max) and the own CPU of each. Both must
// leave the same files.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Program.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "evolution/Engine.h"
#include "evolution/StartingPopulation.h"
#include "genome/WarriorFile.h"
#include "platform/Clock.h"
#include "platform/Cpus.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/terminal/HeadlessConsole.h"

#include "bench_support.h"

extern char** environ;

using namespace kestrune;
using namespace kestrune::bench;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kSeed = 20261223;
const char* const kPmarsCommand = "pmars -b -f";

std::string programOnPath(const std::string& name) {
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// The starting population and the recording of its battles.

Settings benchSettings() {
  Settings s;
  setBuiltInDefaults(s);
  s.pmarsBaseCommand = kPmarsCommand;
  return s;
}

// kestrune.def and warcode/ with a starting population, in the working directory.
void makeStart() { bench::makeStartingPopulation(benchSettings(), kSeed, 1); }

// One battle as pMARS was given it: its words, with the two warriors as they were then.
struct Battle {
  double iteration = 0;  // the counted iteration it belongs to (1 = the first of the evolution)
  std::vector<std::string> argv;
};

// The pool of the recording: the program's real pool, and a copy of both warriors of every run.
class RecordingPool final : public RunPool {
 public:
  RecordingPool(int jobs, fs::path dir) : inner_(jobs), dir_(std::move(dir)) { fs::create_directories(dir_); }
  int capacity() const override { return inner_.capacity(); }
  int active() const override { return inner_.active(); }
  std::uint64_t start(const Command& command) override {
    Command copy = command;
    copy.stdoutPath.clear();
    std::vector<std::string> names;
    int k = 0;
    for (CommandPiece& p : copy.pieces) {
      if (p.kind != CommandPiece::Kind::Argument) continue;
      const std::string text = readFile(p.text).value_or("");
      const std::optional<WarriorStart> start = warriorStartOfText(text.substr(0, kNameWindow + 1));
      names.push_back(start ? start->name : "");
      const fs::path snapshot = dir_ / ("r" + std::to_string(runs_.size()) + "-" + std::to_string(k++) + ".red");
      writeFileAtomic(snapshot.string(), text);
      p.text = snapshot.string();
    }
    runs_.push_back(Run{names, planLaunch(copy).argv, false});
    return inner_.start(command);
  }
  std::optional<RunResult> waitAny(int timeoutMs, int wakeFd) override { return inner_.waitAny(timeoutMs, wakeFd); }
  void cancelAll() override { inner_.cancelAll(); }

  // The battle of an applied iteration: the first run not taken yet of the two warriors, known by
  // their names (a run may open a warrior by a hidden name, the file of a newborn written ahead of
  // its turn, so the paths do not tell; runs of the same two warriors start in the order of their
  // attempts, and every later attempt comes after all the applied ones).
  bool take(const std::string& actorName, const std::string& neighbourName, double iteration,
            std::vector<Battle>& into) {
    for (Run& r : runs_) {
      if (r.taken || r.names.size() != 2 || r.names[0] != actorName || r.names[1] != neighbourName) continue;
      r.taken = true;
      into.push_back(Battle{iteration, r.argv});
      return true;
    }
    return false;
  }
  std::size_t started() const { return runs_.size(); }

 private:
  struct Run {
    std::vector<std::string> names;  // of the warriors, as their files said at the start
    std::vector<std::string> argv;
    bool taken = false;
  };
  ProcessPool inner_;
  fs::path dir_;
  std::vector<Run> runs_;
};

// Hears the applied battles in order and takes their runs from the recording.
class RecordingListener final : public EngineListener {
 public:
  explicit RecordingListener(RecordingPool& pool) : pool_(pool) {}
  void status(const RunState& run) override { iteration_ = run.iteration; }
  void scores(const std::string& actorName, int, const std::string& neighbourName, int) override {
    if (!pool_.take(actorName, neighbourName, iteration_ + 1, battles)) ++unmatched;
  }
  std::vector<Battle> battles;
  int unmatched = 0;

 private:
  RecordingPool& pool_;
  double iteration_ = 0;
};

// The battles of the first `iterations` counted iterations of the evolution from the start in the
// working directory (which it changes).
std::vector<Battle> recordBattles(double iterations, const fs::path& snapshots) {
  HeadlessConsole console;
  MersenneRandom random;
  FixedSeedClock clock(kSeed);
  ProcessRunner runner(console);
  ProcessPool unused(1);
  Platform platform{console, random, runner, clock, unused};
  App app(platform);
  startUp(app);
  RecordingPool pool(usableCpus(), snapshots);
  RecordingListener listener(pool);
  EngineInputs inputs{app.settings, app.run, app.random, pool};
  EngineControl untilTheLimit;
  runEngine(inputs, untilTheLimit, {&listener}, EvolutionLimits{iterations});
  if (listener.unmatched > 0)
    std::printf("  (%d battles of the recording not found among its runs)\n", listener.unmatched);
  return listener.battles;
}

// ---------------------------------------------------------------------------------------------
// The bare replay.

struct Timed {
  double seconds = 0;
  double wholeSeconds = 0;  // evolve: from its start to its end
  double ownCpu = 0;        // the program's own (not for a replay)
  double childrenCpu = 0;   // its children's
  double iterations = 0;
  std::size_t battles = 0;
  double rate() const { return seconds > 0 ? iterations / seconds : 0; }
};

double childrenCpuSeconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The battles of the first `iterations` iterations, `jobs` at a time.
Timed replay(const std::vector<Battle>& battles, double iterations, int jobs, const std::string& pmars) {
  static const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  ::posix_spawn_file_actions_init(&fa);
  for (int fd : {0, 1, 2}) ::posix_spawn_file_actions_adddup2(&fa, devNull, fd);
  Timed t;
  t.iterations = iterations;
  const double cpu0 = childrenCpuSeconds();
  const auto t0 = Steady::now();
  int running = 0;
  for (const Battle& b : battles) {
    if (b.iteration > iterations) break;
    if (running == jobs) {
      while (::waitpid(-1, nullptr, 0) < 0 && errno == EINTR) {
      }
      --running;
    }
    std::vector<char*> argv;
    for (const std::string& w : b.argv) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, pmars.c_str(), &fa, nullptr, argv.data(), environ) == 0) ++running;
    ++t.battles;
  }
  while (running > 0) {
    if (::waitpid(-1, nullptr, 0) > 0 || errno != EINTR) --running;
  }
  t.seconds = since(t0);
  t.childrenCpu = childrenCpuSeconds() - cpu0;
  ::posix_spawn_file_actions_destroy(&fa);
  return t;
}

// ---------------------------------------------------------------------------------------------
// The program.

double populationIteration(const fs::path& dir) {
  std::ifstream f(dir / "warcode" / "kestrune.dat");
  double v = 0;
  f >> v;
  return v;
}

std::string directoryDigest(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path().string()).value_or("");
  std::uint64_t h = 1469598103934665603ULL;
  for (const auto& [name, text] : files)
    for (unsigned char c : name + '\0' + text + '\0') h = (h ^ c) * 1099511628211ULL;
  return std::to_string(files.size()) + ":" + std::to_string(h);
}

// utime, stime, cutime, cstime of a process, in seconds.
std::vector<double> processCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string w; rest >> w;) fields.push_back(w);
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::vector<double> v;
  for (int i = 11; i <= 14; ++i) v.push_back(std::atof(fields.at(static_cast<std::size_t>(i)).c_str()) / tick);
  return v;
}

// The screen program in a pseudo-terminal that this bench reads as a terminal would.
class TerminalRun {
 public:
  TerminalRun(const std::string& binary, const fs::path& dir, int jobs) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm-256color", 1);
      const std::string j = std::to_string(jobs), seed = std::to_string(kSeed);
      ::execl(binary.c_str(), binary.c_str(), "--jobs", j.c_str(), "--seed", seed.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          break;
        }
        bytes_ += static_cast<std::size_t>(n);
        lastOutput_ = Steady::now().time_since_epoch().count();
      }
    });
  }
  ~TerminalRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    ::close(master_);
  }
  // Waits until the screen has been drawn and nothing more comes for a while.
  void settle(double quietSeconds = 0.4) {
    const auto t0 = Steady::now();
    while (since(t0) < 10) {
      const auto last = lastOutput_.load();
      if (bytes_ > 0 && Steady::now().time_since_epoch().count() - last > quietSeconds * 1e9) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void key(char c) {
    if (::write(master_, &c, 1) != 1) throw std::runtime_error("cannot type");
  }
  pid_t pid() const { return pid_; }
  std::size_t bytes() const { return bytes_; }
  void waitEnd() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<std::size_t> bytes_{0};
  std::atomic<long long> lastOutput_{0};
};

// E, `seconds` of evolution, a key, Q.
Timed screenEvolution(const std::string& binary, const fs::path& start, const fs::path& dir, int jobs, double seconds,
                      std::size_t& terminalBytes) {
  fs::remove_all(dir);
  fs::copy(start, dir, fs::copy_options::recursive);
  const double before = populationIteration(dir);
  TerminalRun term(binary, dir, jobs);
  term.settle();
  const std::vector<double> c0 = processCpu(term.pid());
  const std::size_t b0 = term.bytes();
  const auto t0 = Steady::now();
  term.key('e');
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  term.key(' ');
  Timed t;
  t.seconds = since(t0);
  term.settle(0.3);  // back on the main screen: the runs going on have been ended
  const std::vector<double> c1 = processCpu(term.pid());
  terminalBytes = term.bytes() - b0;
  term.key('q');
  term.waitEnd();
  t.ownCpu = (c1[0] - c0[0]) + (c1[1] - c0[1]);
  t.childrenCpu = (c1[2] - c0[2]) + (c1[3] - c0[3]);
  t.iterations = populationIteration(dir) - before;
  return t;
}

// kestrune evolve --iterations N --jobs J.
Timed headlessEvolution(const std::string& binary, const fs::path& start, const fs::path& dir, int jobs,
                        double iterations, std::string& digest) {
  fs::remove_all(dir);
  fs::copy(start, dir, fs::copy_options::recursive);
  const std::string outPath = (dir.parent_path() / "evolve.out").string();
  const std::string command = "cd '" + dir.string() + "' && '" + binary + "' evolve --seed " + std::to_string(kSeed) +
                              " --jobs " + std::to_string(jobs) + " --iterations " +
                              std::to_string(static_cast<long long>(iterations)) + " >'" + outPath + "' 2>/dev/null";
  const auto t0 = Steady::now();
  const int rc = std::system(command.c_str());
  Timed t;
  t.seconds = since(t0);
  t.iterations = iterations;
  std::ifstream f(outPath);
  std::string summary((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The number that follows `label` in the summary line.
  auto after = [&](const std::string& label) -> std::optional<double> {
    const std::size_t at = summary.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::atof(summary.c_str() + at + label.size());
  };
  const std::optional<double> own = after("CPU: own "), children = after(" s, simulators ");
  const std::size_t rateEnd = summary.find(" iterations/s)");
  const std::size_t rateStart = summary.rfind('(', rateEnd);
  if (rc != 0 || !own || !children || rateEnd == std::string::npos || rateStart == std::string::npos) {
    std::printf("  evolve --jobs %d failed: %s\n", jobs, summary.c_str());
    return t;
  }
  t.ownCpu = *own;
  t.childrenCpu = *children;
  // The rate the program measures over its evolution alone (its start-up, the reading of the
  // population, is no cost of an iteration); the time around the whole run is kept beside it.
  t.wholeSeconds = t.seconds;
  t.seconds = iterations / std::max(1e-9, std::atof(summary.c_str() + rateStart + 1));
  digest = directoryDigest(dir / "warcode");
  return t;
}

// kestrune evolve of this build beside another binary at each number of jobs (see the top).
int compareBinaries(const std::string& binary, const std::string& other, const fs::path& start, const fs::path& top,
                    double iterations, const std::vector<int>& jobsList, int reps) {
  std::printf("\nkestrune evolve --iterations %.0f, this build beside %s, %d runs each, alternating:\n", iterations,
              other.c_str(), reps);
  std::printf("  %-10s %-24s %-24s %-20s %-18s %-18s %-16s %s\n", "jobs", "this iterations/s", "other iterations/s",
              "this / other", "own CPU this", "own CPU other", "own us/it this", "own us/it other");
  std::fflush(stdout);
  std::map<std::string, int> digests;
  for (int jobs : jobsList) {
    std::vector<double> rate[2], own[2], perIteration[2], ratio;
    for (int rep = 0; rep < reps; ++rep) {
      Timed t[2];
      for (int turn = 0; turn < 2; ++turn) {
        const int which = (turn == 0) == (rep % 2 == 0) ? 0 : 1;
        std::string digest;
        t[which] = headlessEvolution(which == 0 ? binary : other, start, top / "evolve", jobs, iterations, digest);
        ++digests[digest];
      }
      for (int which = 0; which < 2; ++which) {
        rate[which].push_back(t[which].rate());
        own[which].push_back(100 * t[which].ownCpu / std::max(1e-9, t[which].childrenCpu));
        perIteration[which].push_back(1e6 * t[which].ownCpu / iterations);
      }
      ratio.push_back(t[0].rate() / std::max(1e-9, t[1].rate()));
    }
    std::printf("  %-10d %-24s %-24s %-20s %-18s %-18s %-16s %s\n", jobs, show(stats(rate[0]), 0).c_str(),
                show(stats(rate[1]), 0).c_str(), show(stats(ratio), 3).c_str(), (show(stats(own[0]), 1) + " %").c_str(),
                (show(stats(own[1]), 1) + " %").c_str(), show(stats(perIteration[0]), 0).c_str(),
                show(stats(perIteration[1]), 0).c_str());
    std::fflush(stdout);
  }
  std::printf("  the same files from both and at every --jobs: %s\n", digests.size() == 1 ? "yes" : "NO");
  fs::current_path("/");
  fs::remove_all(top);
  return digests.size() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string other, programFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      quick = true;
    else if (a == "--against" && i + 1 < argc)
      other = fs::absolute(argv[++i]).string();
    else if (a == "--program" && i + 1 < argc)
      programFile = fs::absolute(argv[++i]).string();
    else {
      std::printf("usage: %s [--quick] [--program KESTRUNE] [--against OTHER_KESTRUNE]\n", argv[0]);
      return 2;
    }
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string binary = programFile.empty() ? (self.parent_path() / "kestrune").string() : programFile;
  const std::string pmars = programOnPath("pmars");
  if (!fs::exists(binary) || pmars.empty()) {
    std::printf("needs %s and pmars on PATH\n", binary.c_str());
    return 1;
  }
  const int cpus = usableCpus();
  const double evolveIterations = quick ? 400 : 1500;
  const double screenSeconds = quick ? 2 : 5;
  const int reps = 3;

  const fs::path top = fs::temp_directory_path() / ("kestrune-evolution-bench-" + std::to_string(::getpid()));
  const fs::path start = top / "start";
  fs::create_directories(start);
  fs::current_path(start);
  makeStart();
  fs::current_path(top);
  if (!other.empty()) {
    std::vector<int> jobsList = {1, 2, 4, 8, cpus};
    std::sort(jobsList.begin(), jobsList.end());
    jobsList.erase(std::unique(jobsList.begin(), jobsList.end()), jobsList.end());
    return compareBinaries(binary, other, start, top, evolveIterations, jobsList, quick ? 3 : 5);
  }

  // The screen program first: how far it goes tells how many iterations to record.
  std::printf("the screen program in an 80x25 pseudo-terminal, %s, seed %llu, %d CPUs%s\n", kPmarsCommand,
              static_cast<unsigned long long>(kSeed), cpus, quick ? " (quick)" : "");
  std::fflush(stdout);
  struct ScreenRow {
    int jobs;
    std::vector<Timed> program, bare;
    std::size_t terminalBytes = 0;
  };
  // All CPUs first: it goes furthest, so one recording serves every row.
  std::vector<ScreenRow> screen = {{cpus, {}, {}}, {1, {}, {}}};
  std::vector<Battle> battles;
  double recorded = 0;
  auto ensureRecorded = [&](double iterations) {
    if (iterations <= recorded) return;
    const fs::path dir = top / "record";
    fs::remove_all(dir);
    fs::copy(start, dir, fs::copy_options::recursive);
    fs::current_path(dir);
    const auto t0 = Steady::now();
    recorded = std::max(iterations * 1.5, evolveIterations);
    battles = recordBattles(recorded, top / "snapshots");
    fs::current_path(top);
    std::printf("  (recorded %zu battles of %.0f iterations in %.1f s)\n", battles.size(), recorded, since(t0));
    std::fflush(stdout);
  };
  for (ScreenRow& row : screen) {
    for (int rep = 0; rep < reps; ++rep) {
      // Rep 0 and 2: the program first; rep 1: the replay first (of what rep 0 reached).
      for (int turn = 0; turn < 2; ++turn) {
        const bool programTurn = (turn == 0) == (rep != 1);
        if (programTurn) {
          std::size_t bytes = 0;
          row.program.push_back(screenEvolution(binary, start, top / "screen", row.jobs, screenSeconds, bytes));
          row.terminalBytes += bytes;
          ensureRecorded(row.program.back().iterations);
        } else {
          const double n = row.program.empty() ? 0 : row.program.back().iterations;
          ensureRecorded(n);
          row.bare.push_back(replay(battles, n, row.jobs, pmars));
        }
      }
    }
  }
  std::printf("  %-10s %-26s %-26s %-20s %-12s %s\n", "jobs", "program iterations/s", "bare replay iterations/s",
              "program / bare", "own CPU", "terminal");
  for (const ScreenRow& row : screen) {
    std::vector<double> p, b, ratio, own, terminal;
    for (int i = 0; i < reps; ++i) {
      p.push_back(row.program[static_cast<std::size_t>(i)].rate());
      b.push_back(row.bare[static_cast<std::size_t>(i)].rate());
      ratio.push_back(p.back() / b.back());
      own.push_back(100 * row.program[static_cast<std::size_t>(i)].ownCpu /
                    std::max(1e-9, row.program[static_cast<std::size_t>(i)].childrenCpu));
    }
    double seconds = 0;
    for (const Timed& t : row.program) seconds += t.seconds;
    std::printf("  %-10d %-26s %-26s %-20s %-12s %.0f bytes/s\n", row.jobs, show(stats(p), 0).c_str(),
                show(stats(b), 0).c_str(), show(stats(ratio), 3).c_str(), (show(stats(own), 1) + " %").c_str(),
                static_cast<double>(row.terminalBytes) / seconds);
  }
  {
    // pMARS as the program starts it and bare: its CPU per battle.
    const Timed& p = screen[1].program.back();
    const Timed& b = screen[1].bare.back();
    const double battlesOfProgram = static_cast<double>(
        std::count_if(battles.begin(), battles.end(), [&](const Battle& x) { return x.iteration <= p.iterations; }));
    std::printf("  pMARS CPU per battle at jobs 1: %.3f ms started by the program, %.3f ms bare\n",
                1000 * p.childrenCpu / std::max(1.0, battlesOfProgram),
                1000 * b.childrenCpu / std::max<double>(1, b.battles));
  }
  std::fflush(stdout);

  // kestrune evolve at every number of jobs.
  ensureRecorded(evolveIterations);
  std::printf(
      "\nkestrune evolve --iterations %.0f from the same population (%zu battles), %d runs each, "
      "alternating with a bare replay at the same concurrency:\n",
      evolveIterations,
      static_cast<std::size_t>(std::count_if(battles.begin(), battles.end(),
                                             [&](const Battle& x) { return x.iteration <= evolveIterations; })),
      reps);
  std::fflush(stdout);
  std::vector<int> jobsList = {1, 2, 4, 8};
  if (cpus != 8) jobsList.push_back(cpus);
  std::sort(jobsList.begin(), jobsList.end());
  jobsList.erase(std::unique(jobsList.begin(), jobsList.end()), jobsList.end());
  std::map<int, std::vector<Timed>> program, bare;
  std::map<std::string, int> digests;
  for (int rep = 0; rep < reps; ++rep) {
    for (int jobs : jobsList) {
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (rep % 2 == 0)) {
          std::string digest;
          program[jobs].push_back(headlessEvolution(binary, start, top / "evolve", jobs, evolveIterations, digest));
          ++digests[digest];
        } else {
          bare[jobs].push_back(replay(battles, evolveIterations, jobs, pmars));
        }
      }
    }
  }
  std::printf("  %-10s %-26s %-26s %-20s %-20s %-18s %s\n", "jobs", "evolve iterations/s", "bare replay iterations/s",
              "evolve / bare", "speed-up on jobs 1", "own CPU", "own us/iteration");
  const double jobsOne = stats([&] {
                           std::vector<double> v;
                           for (const Timed& t : program[1]) v.push_back(t.rate());
                           return v;
                         }())
                             .median;
  for (int jobs : jobsList) {
    std::vector<double> p, b, ratio, speedUp, own, perIteration;
    for (int i = 0; i < reps; ++i) {
      const Timed& e = program[jobs][static_cast<std::size_t>(i)];
      p.push_back(e.rate());
      b.push_back(bare[jobs][static_cast<std::size_t>(i)].rate());
      ratio.push_back(p.back() / b.back());
      speedUp.push_back(p.back() / jobsOne);
      own.push_back(100 * e.ownCpu / std::max(1e-9, e.childrenCpu));
      perIteration.push_back(1e6 * e.ownCpu / std::max(1.0, e.iterations));
    }
    std::printf("  %-10d %-26s %-26s %-20s %-20s %-18s %s\n", jobs, show(stats(p), 0).c_str(),
                show(stats(b), 0).c_str(), show(stats(ratio), 3).c_str(), show(stats(speedUp), 2).c_str(),
                (show(stats(own), 1) + " %").c_str(), show(stats(perIteration), 0).c_str());
  }
  {
    std::vector<double> startUp;
    for (const Timed& t : program[1]) startUp.push_back(t.wholeSeconds - t.seconds);
    std::printf("  (iterations/s and CPU as evolve measures its evolution; its start and end took %s s more)\n",
                show(stats(startUp), 3).c_str());
  }
  std::printf("  the same files at every --jobs: %s\n", digests.size() == 1 ? "yes" : "NO");
  std::fflush(stdout);

  // The same evolution run longer: whether the share of the first iterations holds as the population
  // changes. The program's own work per iteration stays about the same; the simulators' follows how
  // long the battles of the warriors of the moment last.
  const double longIterations = quick ? 3000 : 10000;
  std::printf("\nkestrune evolve --iterations %.0f from the same population, %d runs each:\n", longIterations, reps);
  std::printf("  %-10s %-26s %-18s %-20s %s\n", "jobs", "evolve iterations/s", "own CPU", "own us/iteration",
              "simulators us/iteration");
  std::fflush(stdout);
  std::vector<int> longJobs = {1, 4, cpus};
  std::sort(longJobs.begin(), longJobs.end());
  longJobs.erase(std::unique(longJobs.begin(), longJobs.end()), longJobs.end());
  for (int jobs : longJobs) {
    std::vector<double> rate, own, perIteration, simulators;
    for (int rep = 0; rep < reps; ++rep) {
      std::string digest;
      const Timed e = headlessEvolution(binary, start, top / "evolve", jobs, longIterations, digest);
      rate.push_back(e.rate());
      own.push_back(100 * e.ownCpu / std::max(1e-9, e.childrenCpu));
      perIteration.push_back(1e6 * e.ownCpu / longIterations);
      simulators.push_back(1e6 * e.childrenCpu / longIterations);
    }
    std::printf("  %-10d %-26s %-18s %-20s %s\n", jobs, show(stats(rate), 0).c_str(),
                (show(stats(own), 1) + " %").c_str(), show(stats(perIteration), 0).c_str(),
                show(stats(simulators), 0).c_str());
    std::fflush(stdout);
  }
  std::printf("targets: all CPUs >= 6 x jobs 1, every row >= 0.9 x its bare replay, own CPU < 5 %%\n");

  fs::current_path("/");
  fs::remove_all(top);
  return digests.size() == 1 ? 0 : 1;
}
