// Wall time per scored battle of two random 25-line warriors with the real pMARS, started three ways:
// through the program's runner, by a bare posix_spawn loop (the floor), and through /bin/sh -c as
// system() does. Prints milliseconds per battle and the ratios.
//
//   bench_battle_bench [battles per way, default 300]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/terminal/HeadlessConsole.h"
#include "simulator/Simulator.h"

extern char** environ;

using namespace kestrune;
using Clock = std::chrono::steady_clock;

namespace {

// A warrior of random instruction lines in the program's fixed column layout.
void writeRandomWarrior(const std::string& path, const std::string& name, std::mt19937& rng, int lines) {
  const char* ops[] = {"dat", "mov", "spl", "jmz", "jmn", "jmp", "djn", "add", "sub", "cmp", "slt", "sne"};
  const char* mods[] = {"a ", "b ", "ab", "ba", "f ", "x ", "i "};
  const char* modes = "#$@*<>{}";
  std::uniform_int_distribution<int> op(0, 11), mod(0, 6), mode(0, 7), num(-100, 100);
  std::ofstream f(path, std::ios::binary);
  f << ";Kestrune Warrior\r\n;name " << name << "\r\n;assert 1\r\n";
  for (int i = 0; i < lines; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%s %c%4d , %c%4d ", ops[op(rng)], mods[mod(rng)], modes[mode(rng)], num(rng),
                  modes[mode(rng)], num(rng));
    f << buf << "\r\n";
  }
  f << "end\r\n";
}

void spawnDirect(const LaunchPlan& plan) {
  int out = ::open(plan.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  posix_spawn_file_actions_t fa;
  ::posix_spawn_file_actions_init(&fa);
  ::posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int battles = argc > 1 ? std::atoi(argv[1]) : 300;
  if (battles < 1) battles = 1;

  auto dir = std::filesystem::temp_directory_path() / ("kestrune-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  Settings settings;
  setBuiltInDefaults(settings);
  std::mt19937 rng(20240601);
  constexpr int kPairs = 20;
  std::vector<Command> commands;
  for (int i = 0; i < kPairs; ++i) {
    const std::string number = std::to_string(i);
    std::string a = "a" + number + ".red", b = "b" + number + ".red";
    writeRandomWarrior(a, "AaAa", rng, 25);
    writeRandomWarrior(b, "BbBb", rng, 25);
    commands.push_back(scoredBattleCommand(settings, ScoredRunKind::Battle, a, b));
  }

  HeadlessConsole console;
  ProcessRunner runner(console);
  std::vector<double> runnerTimes, directTimes, shellTimes;
  int scored = 0;
  std::array<int, 3> order{0, 1, 2};
  for (int round = -5; round < battles; ++round) {  // the first few warm up and are not counted
    const Command& c = commands[static_cast<std::size_t>((round + kPairs) % kPairs)];
    LaunchPlan plan = planLaunch(c);
    std::string line = c.line();

    // The three ways take turns in a shuffled order, so that none keeps following the same one (a
    // run straight after a shell start is measurably slower, whichever way it is).
    double ms[3];
    std::shuffle(order.begin(), order.end(), rng);
    for (int way : order) {
      auto t0 = Clock::now();
      if (way == 0)
        runner.run(c);
      else if (way == 1)
        spawnDirect(plan);
      else if (std::system(line.c_str()) < 0)
        std::perror("system");
      ms[way] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    if (round < 0) continue;
    runnerTimes.push_back(ms[0]);
    directTimes.push_back(ms[1]);
    shellTimes.push_back(ms[2]);
    if (auto text = readFile(kScoreFile); text && parseScoreText(*text, 10)) ++scored;
  }

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);

  // Medians: a battle now and then waits for the scheduler, which says nothing about the way it was
  // started.
  double runnerMs = median(runnerTimes), directMs = median(directTimes), shellMs = median(shellTimes);
  std::printf("battles per way:              %d (%d scored)\n", battles, scored);
  std::printf("runner (scored battle):       %.3f ms per battle (median; mean %.3f)\n", runnerMs, mean(runnerTimes));
  std::printf("(a) bare posix_spawn:         %.3f ms per battle (median; mean %.3f)\n", directMs, mean(directTimes));
  std::printf("(b) /bin/sh -c (system()):    %.3f ms per battle (median; mean %.3f)\n", shellMs, mean(shellTimes));
  std::printf("runner / (a):                 %.3f  (target <= 1.05)\n", runnerMs / directMs);
  std::printf("(b) / runner:                 %.3f  (target >= 1.3)\n", shellMs / runnerMs);
  return 0;
}
