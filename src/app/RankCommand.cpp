/*
 * Benchmarks the population's warriors against the opponent files, prints them as a sorted table
 * and, on request, writes a CSV file. runRankCommand looks after the process: directory lock,
 * signals, pool, progress bar and exit status. rankInWorkingDirectory does the ranking through the
 * pool and callbacks it is given, and answers -1 for a stop, which its caller turns into 128 plus
 * the signal. The lock comes first, and the pool is gone before the outcome is reported.
 */
#include "app/RankCommand.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/HeadlessPlatform.h"
#include "app/WorkingDirectory.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Settings.h"
#include "platform/Signals.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "simulator/Benchmark.h"
#include "simulator/Ranking.h"

namespace kestrune {

namespace {

// A one-line bar on standard error, drawn again only when it changes.
class ProgressBar {
 public:
  static constexpr int kWidth = 30;

  void show(std::size_t done, std::size_t total) {
    if (total == 0) return;
    // Whole-number division rounds down, so the bar is full only at the end: 7 of 20 runs fill 7 *
    // 30 / 20 = 10 cells and show 35%.
    const int filled = static_cast<int>(done * kWidth / total);
    const int percent = static_cast<int>(done * 100 / total);
    // The last call is drawn even if neither figure moved, so that the run count ends at the
    // total.
    if (drawn_ && filled == filled_ && percent == percent_ && done != total) return;
    filled_ = filled;
    percent_ = percent;
    std::string text = "ranking [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " + std::to_string(percent) +
                       "% " + std::to_string(done) + "/" + std::to_string(total) + " runs";
    std::fprintf(stderr, "\r%s", text.c_str());
    // The carriage return only moves the cursor back, so blanks must cover what a longer earlier
    // text left behind.
    if (text.size() < length_) std::fprintf(stderr, "%*s", static_cast<int>(length_ - text.size()), "");
    std::fflush(stderr);
    length_ = text.size();
    drawn_ = true;
  }
  // Blanks the line and forgets that it was drawn, so the next show() draws again even with
  // unchanged figures.
  void clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(length_), "");
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  bool drawn_ = false;
  int filled_ = -1;
  int percent_ = -1;
  std::size_t length_ = 0;
};

std::string reason(const std::exception& e) {
  if (auto* io = dynamic_cast<const IoError*>(&e)) return io->what();
  return e.what();
}

}  // namespace

// The cheap checks come first: no battle is started until the rounds, the population and the
// opponents are all known to be there.
int rankInWorkingDirectory(const CommandLine& commandLine, RunPool& pool, const RankOutput& output) {
  HeadlessPlatform headless(pool);
  App app(headless.platform);
  setBuiltInDefaults(app.settings);
  try {
    loadDefaults(app);
  } catch (const ProgramEnd& end) {
    for (const auto& line : end.lines()) output.error("kestrune: " + line);
    return kExitBadDefaults;
  }

  // Command-line values go into a copy and override the defaults file for this ranking;
  // app.settings stays as loaded.
  Settings settings = app.settings;
  if (commandLine.mask) settings.benchmarkMask = *commandLine.mask;
  if (commandLine.rounds) settings.benchmarkRounds = static_cast<float>(*commandLine.rounds);
  // Written as a negation so that a NaN is refused along with zero and negative numbers.
  if (!(settings.benchmarkRounds > 0)) {
    output.error("kestrune: the benchmark rounds are " + plainNumberText(settings.benchmarkRounds) +
                 ": no battle to fight (give --rounds N)");
    return 1;
  }
  if (!isDirectory(settings.warriorDir)) {
    output.error("kestrune: no population to rank: there is no " + settings.warriorDir + " directory here");
    return 1;
  }
  std::vector<RankEntry> entries = populationWarriors(settings);
  if (entries.empty()) {
    output.error("kestrune: no population to rank: " + settings.warriorDir + " holds no warriors");
    return 1;
  }
  const std::vector<std::string> opponents = benchmarkOpponents(settings.benchmarkMask);
  if (opponents.empty()) {
    output.error("kestrune: no opponents: no file matches the mask " + settings.benchmarkMask);
    return 1;
  }

  if (!benchmarkWarriors(settings, entries, opponents, pool, output.progress, output.stop, output.wakeFd)) return -1;
  // Asked once more after the last run, so a stop that arrives before the table is begun still
  // leaves nothing printed or written.
  if (output.stop && output.stop()) return -1;

  sortRanking(entries);
  // The --top value shortens only the table; the CSV file gets all entries. The table is out
  // before the CSV is tried, so a failed CSV answers 1 with the table already printed.
  for (const auto& line : rankTableLines(entries, commandLine.top)) output.out(line);
  if (commandLine.csv) {
    try {
      // A link named on the command line is written through, as the shell's ">" would.
      writeLinesAtomic(*commandLine.csv, rankCsvLines(entries), WriteOptions{.throughLinks = true});
    } catch (const std::exception& e) {
      output.error("kestrune: cannot write " + *commandLine.csv + ": " + reason(e));
      return 1;
    }
  }
  return 0;
}

int runRankCommand(const CommandLine& commandLine) {
  // One Kestrune at a time in a working directory, the ranking included.
  std::optional<WorkdirLock> lock;
  if (std::optional<int> busy = lockWorkingDirectory(lock)) return *busy;
  // The first SIGINT, SIGTERM or SIGHUP stops the ranking: every run is ended, nothing is printed or
  // written. A second one ends the program at once (its runs first).
  signals::StopOnSignals signals;
  // The bar outlives the pool and the callbacks below, which hold it by reference.
  ProgressBar bar;
  // With stderr sent to a file or pipe the progress callback stays empty, so no carriage returns
  // end up there.
  const bool showProgress = ::isatty(STDERR_FILENO) == 1;
  int status;
  {
    // Lives in this inner block so that it is destroyed before the exit status is worked out,
    // while the lock and the signal handling are still in force.
    ProcessPool pool(commandLine.jobs);
    RankOutput output;
    output.out = [&](const std::string& line) {
      bar.clear();  // the table starts at the beginning of a line, not after the bar
      std::printf("%s\n", line.c_str());
    };
    output.error = [&](const std::string& line) {
      bar.clear();
      std::fprintf(stderr, "%s\n", line.c_str());
    };
    if (showProgress) output.progress = [&](std::size_t done, std::size_t total) { bar.show(done, total); };
    output.stop = [] { return signals::StopOnSignals::requested(); };
    // Lets a wait in the pool wake up when a signal arrives, instead of noticing the stop only
    // after a run ends.
    output.wakeFd = signals.wakeFd();
    try {
      status = rankInWorkingDirectory(commandLine, pool, output);
    } catch (const std::exception& e) {
      bar.clear();
      std::fprintf(stderr, "kestrune: rank stopped on an unexpected error: %s\n", e.what());
      return 1;
    }
    bar.clear();
  }  // every run has ended here
  // A signal after the runs have all ended changes nothing: the table is whole.
  if (status < 0) {
    std::fprintf(stderr, "kestrune: rank stopped; nothing written\n");
    const int sig = signals::StopOnSignals::signal();
    // SIGINT stands in when no signal number is recorded, giving 128 + 2 = 130.
    return 128 + (sig != 0 ? sig : SIGINT);
  }
  // printf buffers its output, so a full disk may show only at this flush; ferror catches a write
  // that failed earlier. Without the check a lost table could still end with status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kestrune: cannot write the table: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}

}  // namespace kestrune
