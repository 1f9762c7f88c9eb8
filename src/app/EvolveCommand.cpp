#include "app/EvolveCommand.h"

#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PlotCommand.h"
#include "app/Program.h"
#include "app/WorkingDirectory.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "evolution/Engine.h"
#include "evolution/ForeignWarriors.h"
#include "evolution/Grid.h"
#include "evolution/Hall.h"
#include "evolution/PopulationTally.h"
#include "evolution/ProgressLog.h"
#include "evolution/StartingPopulation.h"
#include "genome/WarriorFile.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Signals.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/processes/SharedRunPool.h"
#include "platform/terminal/HeadlessConsole.h"
#include "simulator/Ranking.h"
#include "simulator/WarriorImport.h"

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

std::string lineagesText(const PopulationTally& tally) {
  return std::to_string(tally.lineages()) + (tally.lineages() == 1 ? " lineage" : " lineages");
}

// ", 12 lineages, best hall score 187.5": what the status line and the summary add to the counts.
std::string populationText(const PopulationTally& tally, const RunExtras& extras) {
  std::string text = ", " + lineagesText(tally);
  if (std::optional<double> best = extras.hallScore()) text += ", best hall score " + plainNumberText(*best);
  return text;
}

// The columns of the terminal on the error output; 80 when it does not say.
std::size_t terminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The parts of a status line in their order, each with its rank: what matters most is 0.
struct StatusPart {
  std::string text;
  int rank;
};

// The parts joined as they fit in `width` columns: the least important go first, the line keeps
// their order; the first part alone is cut when even it is too long.
std::string fittedLine(const std::vector<StatusPart>& parts, std::size_t width) {
  int most = 0;
  for (const StatusPart& p : parts) most = std::max(most, p.rank);
  for (int keep = most; keep >= 0; --keep) {
    std::string line;
    for (const StatusPart& p : parts)
      if (p.rank <= keep) line += (line.empty() ? "" : ", ") + p.text;
    if (line.size() <= width || keep == 0) return line.size() <= width ? line : line.substr(0, width);
  }
  return {};
}

// The login name of the user, as one line of printable text; empty when there is none.
std::string loginName() {
  std::string name;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) name = pw->pw_name;
  if (name.empty())
    if (const char* env = std::getenv("LOGNAME")) name = env;
  return printable(name);
}

// Progress of a headless evolution on the error output: on a terminal one status line rewritten in
// place a few times a second, otherwise a line every 10 seconds. A signal or the time asked for
// ends the evolution.
class HeadlessListener final : public EngineListener, public EngineControl {
 public:
  // The tally hears the engine's events beside the listener, which shows its counts; the recorder,
  // when there is a log, writes its rows as they fall due.
  HeadlessListener(PopulationTally& tally, const RunExtras& extras, ProgressRecorder* recorder, const RunState& run,
                   const signals::StopOnSignals& stop, std::optional<double> seconds)
      : tally_(tally),
        extras_(extras),
        recorder_(recorder),
        run_(run),
        stop_(stop),
        seconds_(seconds),
        terminal_(::isatty(STDERR_FILENO) == 1) {
    started_ = lastReport_ = SteadyClock::now();
    firstIteration_ = run.iteration;
    if (recorder_) {
      recorder_->setSay([this](const std::string& line) { say(line); });
      recorder_->start(started_);
    }
  }

  void status(const RunState&) override { report(false); }
  bool stopRequested() override {
    report(false);
    return stopNow();
  }
  int wakeFd() override { return stop_.wakeFd(); }

  // Makes way for a line of its own: the status line on a terminal is cleared (and drawn again at the
  // next report).
  void interrupt() {
    if (terminal_ && shown_) std::fputs("\r\x1b[K", stderr);
  }

  // Ends the status line on a terminal; it is not drawn again.
  void finish() {
    if (terminal_ && shown_) std::fputs("\n", stderr);
    std::fflush(stderr);
    shown_ = false;
    finished_ = true;
  }

  // A line of its own on the error output, the status line drawn again after it while the
  // evolution runs.
  void say(const std::string& line) {
    interrupt();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (terminal_ && shown_) report(true);
  }

  int warriors() const { return tally_.warriors(); }
  double elapsed() const { return secondsSince(started_); }
  bool timeUp() const { return seconds_ && elapsed() >= *seconds_; }

  // The status line's parts: the iteration, the hall's best and the survival score matter most.
  std::vector<StatusPart> parts() const {
    const double done = run_.iteration - firstIteration_;
    const double t = elapsed();
    std::vector<StatusPart> parts{
        {"iteration " + plainWrittenText(writtenCountText(run_.iteration)), 0},
        {"survival score " + plainWrittenText(writtenNumberText(run_.currentSurvivalScore)), 2},
        {std::to_string(warriors()) + " warriors", 3},
        {lineagesText(tally_), 4},
    };
    if (std::optional<double> best = extras_.hallScore())
      parts.push_back({"best hall score " + plainNumberText(*best), 1});
    parts.push_back({fixedText(t > 0 ? done / t : 0, 1) + " iterations/s", 5});
    return parts;
  }

  std::string line() const { return fittedLine(parts(), std::string::npos); }

 private:
  bool stopNow() const { return signals::StopOnSignals::requested() || timeUp(); }

  void report(bool force) {
    const auto now = SteadyClock::now();
    if (recorder_) recorder_->tick(now);
    if (finished_) return;
    const auto every = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(10000);
    if (!force && now - lastReport_ < every) return;
    lastReport_ = now;
    if (terminal_) {
      // One row: within the terminal's width, short of its last column (no wrap).
      const std::size_t columns = terminalColumns();
      std::fprintf(stderr, "\r%s\x1b[K", fittedLine(parts(), columns > 1 ? columns - 1 : 1).c_str());
    } else {
      std::fprintf(stderr, "kestrune: %s\n", line().c_str());
    }
    std::fflush(stderr);
    shown_ = true;
  }

  PopulationTally& tally_;
  const RunExtras& extras_;
  ProgressRecorder* recorder_;
  const RunState& run_;
  const signals::StopOnSignals& stop_;
  std::optional<double> seconds_;
  bool terminal_;
  bool shown_ = false;
  bool finished_ = false;
  double firstIteration_ = 0;
  SteadyClock::time_point started_;
  SteadyClock::time_point lastReport_;
};

double cpuSeconds(int who) {
  struct rusage u {};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Saves the population file; answers "cannot write the population file: " and why when it cannot.
std::string savePopulationFileReporting(App& app) {
  const std::optional<std::string> why = savePopulationFileOrWhy(app);
  return why ? "cannot write the population file: " + *why : "";
}

// The lines a run ends with (those the screen program would end with among them), as messages.
void printLines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::fprintf(stderr, "kestrune: %s\n", l.c_str());
}

}  // namespace

double defaultHallSeconds(std::optional<double> runSeconds) {
  return runSeconds ? std::min(kDefaultHallSeconds, *runSeconds / 10) : kDefaultHallSeconds;
}

int runEvolveCommand(const CommandLine& commandLine) {
  // One Kestrune per working directory, the screen program or a command: taken before anything is
  // touched and held to the end.
  std::optional<WorkdirLock> lock;
  if (std::optional<int> end = claimWorkingDirectory(lock, Claimant::Command)) return *end;

  // The log and the chart's place are looked at before anything else is done.
  if (commandLine.plot) {
    std::vector<std::string> hallDirs;
    if (commandLine.hall) hallDirs.push_back(*commandLine.hall);
    if (std::optional<std::string> refusal =
            chartTargetRefusal(commandLine.log.value_or(""), *commandLine.plot, hallDirs)) {
      std::fprintf(stderr, "%s\n", refusal->c_str());
      return kExitUsage;
    }
    if (std::optional<std::string> problem = chartPlaceProblem(*commandLine.plot)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return kExitUnexpected;
    }
  }
  std::unique_ptr<ProgressLogFile> logFile;
  if (commandLine.log) {
    if (std::optional<std::string> why = ownFileReason(*commandLine.log)) {
      std::fprintf(stderr, "kestrune: will not write the log %s: %s\n", commandLine.log->c_str(), why->c_str());
      return kExitUsage;
    }
    try {
      logFile = std::make_unique<ProgressLogFile>(*commandLine.log);
    } catch (const LogRefused& refused) {
      std::fprintf(stderr, "%s\n", refused.what());
      return refused.status;
    }
  }

  signals::StopOnSignals stop;
  // The screen model is drawn on but never shown.
  HeadlessConsole console;
  MersenneRandom random;
  ChosenClock clock(commandLine.seed);
  ProcessRunner runner(console);
  ProcessPool pool(commandLine.jobs);
  Platform platform{console, random, runner, clock.get(), pool};
  App app(platform);

  try {
    Next next = startUp(app);
    // A file of the user's in a cell (a warrior written by hand) would be taken for a broken warrior
    // of the program's and deleted by its first reproduction (or written over by a creation that goes
    // on): nothing is made or evolved.
    if (std::optional<ForeignWarrior> foreign = findForeignWarrior(app.settings)) {
      std::fprintf(stderr, "kestrune: %s\n", foreignWarriorLine(*foreign).c_str());
      return kExitUsage;
    }

    // The hall's benchmark: the settings' unless --mask or --rounds say otherwise (the evolution's
    // own battles keep theirs).
    Settings hallSettings = app.settings;
    if (commandLine.mask) hallSettings.benchmarkMask = *commandLine.mask;
    if (commandLine.rounds) hallSettings.benchmarkRounds = static_cast<float>(*commandLine.rounds);
    // A hall that cannot be used is found before anything is made or evolved.
    std::optional<Hall> hall;
    if (commandLine.hall) {
      try {
        hall.emplace(*commandLine.hall, commandLine.hallSize.value_or(kDefaultHallSize), hallSettings,
                     commandLine.author.value_or(loginName()));
      } catch (const HallRefused& refused) {
        std::fprintf(stderr, "%s\n", refused.what());
        switch (refused.kind) {
          case HallRefused::Kind::BadArgument: return kExitUsage;
          case HallRefused::Kind::Busy: return kExitDirectoryInUse;
          case HallRefused::Kind::Unusable: return kExitUnexpected;
        }
      }
    }
    if (next == Next::CreatePopulation) {
      // A creation stopped earlier left its restart file, naming the cell to go on at.
      if (canOpenForReading(app.restartFile()))
        std::fprintf(stderr, "kestrune: continuing the starting population in %s/ at cell %s\n",
                     app.settings.warriorDir.c_str(), cellCode(app.run.restartColumn, app.run.restartRow).c_str());
      else
        std::fprintf(stderr, "kestrune: creating a starting population in %s/\n", app.settings.warriorDir.c_str());
      // The creation's question is answered yes; a signal stops it as Ctrl-C stops the screen's.
      const CreationInputs inputs{[] { return true; }, [] { return signals::StopOnSignals::requested(); }};
      CreationListener quiet;
      if (createStartingPopulation(app, inputs, quiet) == Next::FinishStartUp) finishStartUp(app);
    }
    if (stop.requested()) {
      std::fprintf(stderr, "kestrune: stopped before the evolution began\n");
      return kExitNormal;
    }

    // Without a warrior no pass of the loop does anything: the iterations asked for would never
    // come. (--iterations 0 asks for none: only for the starting population, which is there now.)
    PopulationTally tally(app.settings, logFile != nullptr);
    if (tally.warriors() == 0 && !(commandLine.iterations && *commandLine.iterations == 0)) {
      std::fprintf(stderr, "kestrune: nothing to evolve: %s holds no warriors\n", app.settings.warriorDir.c_str());
      return kExitUnexpected;
    }

    // The summary's time and CPU are the evolution's own: what came before it (the start, a
    // creation) is no cost of its iterations.
    const double ownBefore = cpuSeconds(RUSAGE_SELF), simulatorsBefore = cpuSeconds(RUSAGE_CHILDREN);
    RunExtras extras;
    if (hall) {
      // What the hall keeps on disk: after a write that failed, the best it wrote before.
      extras.bestHallScore = [&hall] { return hall->bestOnDisk(); };
      extras.meanHallScore = [&hall] { return hall->meanOnDisk(); };
      extras.hallMask = hallSettings.benchmarkMask;
      extras.hallOpponents = static_cast<int>(hall->opponents().size());
      extras.hallRounds = hallSettings.benchmarkRounds;
    }
    std::unique_ptr<ProgressRecorder> recorder;
    if (logFile)
      recorder =
          std::make_unique<ProgressRecorder>(std::move(logFile), commandLine.logEvery.value_or(kDefaultLogSeconds),
                                             tally, app.run, extras, [&app] { savePopulationFile(app); });
    HeadlessListener listener(tally, extras, recorder.get(), app.run, stop, commandLine.seconds);
    // The last row of the log, written once whatever ends the evolution.
    auto lastRow = [&recorder] {
      if (recorder) recorder->end(SteadyClock::now());
      recorder.reset();
    };
    // The hall's runs take up to half of the jobs (one at least) while it has any to do.
    SharedRunPool sharedPool(app.pool, app.pool.capacity() / 2);
    const double hallEvery = commandLine.hallEvery.value_or(defaultHallSeconds(commandLine.seconds));
    double nextRound = hallEvery;
    auto roundDue = [&] {
      if (listener.elapsed() < nextRound) return false;
      nextRound = listener.elapsed() + hallEvery;
      return true;
    };
    auto say = [&](const std::string& line) { listener.say(line); };
    std::optional<HallRounds> rounds;
    if (hall) rounds.emplace(*hall, hallSettings, sharedPool, roundDue, say);
    std::optional<HallListener> hallListener;
    if (rounds) hallListener.emplace(*rounds);
    EngineInputs inputs{app.settings, app.run, app.random, hall ? static_cast<RunPool&>(sharedPool) : app.pool};
    const double before = app.run.iteration;
    EvolutionOutcome outcome;
    try {
      std::vector<EngineListener*> listeners{&listener, &tally};
      if (hallListener) listeners.push_back(&*hallListener);
      outcome = runEngine(inputs, listener, listeners, EvolutionLimits{commandLine.iterations});
    } catch (const ReproductionFailure& f) {
      listener.finish();
      lastRow();
      handleReproductionFailure(f.parentPath, f.childPath, f.parentName, f.childName);
    } catch (const ChildWriteFailure& f) {
      listener.finish();
      // The write that failed is told first, and the population file after it should that fail too
      // (a full disk).
      const std::string saveFailure = savePopulationFileReporting(app);
      lastRow();
      try {
        handleChildWriteFailure(f.parentName, f.childName, f.error);
      } catch (const ProgramEnd& end) {
        printLines(end.lines());
        if (!saveFailure.empty()) std::fprintf(stderr, "kestrune: %s\n", saveFailure.c_str());
        return end.status();
      }
    }
    listener.finish();
    const std::string saveFailure = savePopulationFileReporting(app);
    const double done = app.run.iteration - before;
    const double t = listener.elapsed();
    bool hallFailed = false;
    if (rounds) {
      // The last round: at the end asked for, or when the population died out (the staged copies of
      // a round under way can still be scored); not after a signal or a failed battle.
      const bool last = outcome.end == EvolutionEnd::Limit || outcome.end == EvolutionEnd::DiedOut ||
                        (outcome.end == EvolutionEnd::Stopped && !stop.requested());
      if (last) std::fprintf(stderr, "kestrune: the hall scores the warriors it has not seen\n");
      rounds->finish(
          app.run, app.pool, [&] { return !last || stop.requested(); }, stop.wakeFd(), false);
      // A hall whose last write failed keeps on disk what it wrote before: that is what is counted.
      if (rounds->failure()) {
        hallFailed = true;
        std::fprintf(stderr, "kestrune: the hall %s could not be written at the end: %s\n", hall->dir().c_str(),
                     rounds->failure()->c_str());
      }
      const std::string best = hall->bestOnDisk() ? plainNumberText(*hall->bestOnDisk()) : std::string("-");
      std::fprintf(stderr, "kestrune: the hall %s keeps %zu warriors, the best at %s; %llu scored in this run\n",
                   hall->dir().c_str(), hall->keptOnDisk(), best.c_str(),
                   static_cast<unsigned long long>(rounds->scored()));
    }
    // The log's last row comes after the hall's last round, with its best score.
    lastRow();
    bool chartWritten = true;
    if (commandLine.plot) {
      if (std::optional<ChartFailure> failure = drawLogChart(*commandLine.log, *commandLine.plot)) {
        std::fprintf(stderr, "%s\n", failure->line.c_str());
        chartWritten = false;
      }
    }
    std::string why;
    switch (outcome.end) {
      case EvolutionEnd::Limit: why = "the iterations asked for are done"; break;
      case EvolutionEnd::DiedOut: why = "the population died out"; break;
      case EvolutionEnd::BattleFailed: {
        if (!outcome.fileFailure.empty()) {
          why = outcome.fileFailure;
          break;
        }
        why = "a battle gave no scores";
        // pMARS's first error says why a warrior did not assemble (its last lines only count the
        // errors and warnings); else the last line the simulator wrote on its error output, as a rule.
        std::string errors = firstPmarsError(outcome.failedRunErrors);
        if (errors.empty()) {
          errors = outcome.failedRunErrors;
          while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r' || errors.back() == ' '))
            errors.pop_back();
          const std::size_t at = errors.find_last_of('\n');
          if (at != std::string::npos) errors.erase(0, at + 1);
        }
        if (!errors.empty()) why += ": " + errors;
        break;
      }
      case EvolutionEnd::Stopped:
        if (stop.requested()) {
          why = std::string("stopped by ") + (stop.signal() == SIGINT   ? "SIGINT"
                                              : stop.signal() == SIGHUP ? "SIGHUP"
                                                                        : "SIGTERM");
        } else if (listener.timeUp()) {
          why = "the time asked for is up";
        } else {
          why = "stopped";
        }
        break;
    }
    // The record of the last battle could not be written: the line a run gets, and no success.
    if (!outcome.scoreFileError.empty()) std::fprintf(stderr, "kestrune: %s\n", outcome.scoreFileError.c_str());
    std::printf(
        "kestrune: %s iterations in %s s (%s iterations/s), now at iteration %s, survival score %s, %d warriors%s; %s"
        " (CPU: own %s s, simulators %s s)\n",
        fixedText(done, 0).c_str(), fixedText(t, 1).c_str(), fixedText(t > 0 ? done / t : 0, 1).c_str(),
        plainWrittenText(writtenCountText(app.run.iteration)).c_str(),
        plainWrittenText(writtenNumberText(app.run.currentSurvivalScore)).c_str(), listener.warriors(),
        populationText(tally, extras).c_str(), why.c_str(), fixedText(cpuSeconds(RUSAGE_SELF) - ownBefore, 3).c_str(),
        fixedText(cpuSeconds(RUSAGE_CHILDREN) - simulatorsBefore, 3).c_str());
    // Success only when the summary was written (not to a full disk, not to a closed pipe); the
    // population file is saved either way. A battle failure keeps its own status, the more telling;
    // a population that died out has nothing left to evolve, as a warcode/ without warriors.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) std::fprintf(stderr, "kestrune: cannot write the summary: %s\n", std::strerror(errno));
    if (outcome.leftAside > 0)
      std::fprintf(stderr, "kestrune: %d warriors set aside could not be put back; the next start puts them back\n",
                   outcome.leftAside);
    if (!saveFailure.empty()) std::fprintf(stderr, "kestrune: %s\n", saveFailure.c_str());
    if (!outcome.fileFailure.empty()) return kExitUnexpected;
    if (outcome.end == EvolutionEnd::BattleFailed) return kExitBattleFailure;
    if (outcome.end == EvolutionEnd::DiedOut) return kExitUnexpected;
    return written && chartWritten && !hallFailed && outcome.scoreFileError.empty() && saveFailure.empty()
               ? kExitNormal
               : kExitUnexpected;
  } catch (const ProgramEnd& end) {
    printLines(end.lines());
    // A creation that a signal stopped wrote its restart file: the next start goes on with it.
    return stop.requested() ? kExitNormal : end.status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune: %s\n", e.what());
    return kExitUnexpected;
  }
}

}  // namespace kestrune
