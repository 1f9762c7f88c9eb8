// Kestrune: the program. Takes over the terminal, runs the program until it ends, gives the terminal
// back and prints the lines the program ended with.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/EvolveCommand.h"
#include "app/ImportCommand.h"
#include "app/PlotCommand.h"
#include "app/Program.h"
#include "app/RankCommand.h"
#include "app/WorkingDirectory.h"
#include "base/App.h"
#include "base/Failures.h"
#include "platform/Clock.h"
#include "platform/Cpus.h"
#include "platform/Random.h"
#include "platform/Signals.h"
#include "platform/files/FileState.h"
#include "platform/files/StandardDescriptors.h"
#include "platform/processes/ProcessPool.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/terminal/NcursesConsole.h"
#include "ui/RunErrorOutput.h"

using namespace kestrune;

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor must not become the next file's.
  if (!openClosedStandardDescriptors()) {
    std::fprintf(stderr, "kestrune: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(errno));
    return kExitUnexpected;
  }
  // What the file functions of the main thread learn (directory listings), kept while it runs.
  FileState files;
  CommandLine commandLine;
  try {
    commandLine = parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), usableCpus());
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kestrune: %s\n%s\n", e.what(), usageLine().c_str());
    return 2;
  }
  const bool runs = commandLine.mode != CommandLine::Mode::Help && commandLine.mode != CommandLine::Mode::Version;
  if (const int most = ProcessPool::mostRunsForDescriptors(); runs && commandLine.jobs > most) {
    // Said now, instead of runs failing for want of descriptors in the middle of the work.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::fprintf(stderr, "kestrune: --jobs %d lowered to %d: the limit of %llu open files (ulimit -n) allows no more\n",
                 commandLine.jobs, most, static_cast<unsigned long long>(limit.rlim_cur));
    commandLine.jobs = most;
  }
  switch (commandLine.mode) {
    case CommandLine::Mode::Help:
    case CommandLine::Mode::Version: {
      // Success only when the text was written (not to a full disk, not to a closed pipe).
      const std::string text = commandLine.mode == CommandLine::Mode::Help ? helpText() : versionLine() + "\n";
      if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kestrune: cannot write the %s: %s\n",
                     commandLine.mode == CommandLine::Mode::Help ? "help" : "version", std::strerror(errno));
        return 1;
      }
      return 0;
    }
    case CommandLine::Mode::Evolve: return runEvolveCommand(commandLine);
    case CommandLine::Mode::Rank: return runRankCommand(commandLine);
    case CommandLine::Mode::Plot: return runPlotCommand(commandLine);
    case CommandLine::Mode::Import: return runImportCommand(commandLine);
    case CommandLine::Mode::Screen: break;
  }

  // Before anything is touched, the terminal included: one Kestrune per working directory, for as
  // long as this one runs (restarts included). Bad data in the defaults file then ends the start
  // before the screen takes the terminal: the line stands under what the shell showed.
  std::optional<WorkdirLock> lock;
  if (std::optional<int> end = claimWorkingDirectory(lock, Claimant::ScreenProgram)) return *end;

  ProgramOutcome outcome;
  std::size_t linesOnScreen = 0;
  try {
    NcursesConsole console;
    MersenneRandom random;
    ChosenClock clock(commandLine.seed);
    ProcessRunner runner(console, runErrorOutputOn(console.screen()));
    ProcessPool pool(commandLine.jobs);
    Platform platform{console, random, runner, clock.get(), pool};
    try {
      outcome = runProgram(platform);
    } catch (const ProgramEnd& end) {
      outcome = {end.lines(), end.status(), end.endingSignal()};
    }
    console.close();
    // The final screen stays on the terminal; lines it already ends with are not printed twice.
    linesOnScreen = console.linesShownAtEnd(outcome.lines);
  } catch (const TerminalUnusable& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitUnexpected;
  } catch (const std::exception& e) {
    // The console has been closed on the way out: the terminal is back in its normal modes.
    std::fprintf(stderr, "kestrune: stopped on an unexpected error: %s\n", e.what());
    return kExitUnexpected;
  }
  for (std::size_t i = linesOnScreen; i < outcome.lines.size(); ++i) {
    const std::string& line = outcome.lines[i];
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  // A signal whose ending waited for the program's work to be put in order: the program ends by it
  // now, as it would have at once.
  if (outcome.endingSignal != 0) signals::endBySignalNow(outcome.endingSignal);
  // One that came after the last key read, while Q did its work: that work is done, and the program
  // ends by the signal all the same.
  if (const int late = signals::deferredEnding(); late != 0 && outcome.status == kExitNormal)
    signals::endBySignalNow(late);
  return outcome.status;
}
