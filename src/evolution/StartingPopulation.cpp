#include "evolution/StartingPopulation.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

#include "base/Failures.h"
#include "base/Text.h"
#include "evolution/Grid.h"
#include "genome/LineGenerator.h"
#include "platform/files/Files.h"
#include "platform/terminal/Console.h"
#include "simulator/Simulator.h"

namespace kestrune {

namespace {

// The row of the restart file starts at this position.
constexpr std::size_t kRestartRowPosition = 15;

const char* const kWritingRestartFile = "Writing restart file...";

class Creation {
 public:
  Creation(App& app, const CreationInputs& inputs, CreationListener& listener)
      : app_(app), settings_(app.settings), inputs_(inputs), out_(listener) {}

  // The whole creation up to the population file. False when the user declines it.
  bool run() {
    RunState& run = app_.run;
    const bool fresh = run.restartColumn + run.restartRow == 2;
    // A creation stopped earlier left its restart file: the cell named there was being made.
    const bool resuming = !fresh || canOpenForReading(app_.restartFile());
    const Cell first{std::clamp(run.restartColumn, 1, settings_.grid()),
                     std::clamp(run.restartRow, 1, settings_.grid())};
    out_.asking(fresh);
    // Nothing on disk changes before the answer: a program ended at the question (a signal, a
    // closed terminal) asks it again at the next start.
    const bool yes = inputs_.answer();
    makeWarriorDirectory();
    if (!yes) {
      // Declined: the position of a continuation is given up, the population stays as it is.
      removeFile(app_.restartFile());
      return false;
    }
    begun_ = true;

    out_.begun(fresh);

    // From here until the population file is written, the restart file names the cell to go on at.
    markRestartPoint(first);
    if (resuming) {
      // Whatever the stopped creation left in the cell it was making was never finished (or never
      // tested): the cell starts empty, as after a restart path. (What cannot be deleted fails the
      // cell's write, should the cell be drawn.)
      removeFile(warriorPath(settings_, first));
    }

    ensureTestWarrior(app_, TestWarriorScope::Creation);

    const int side = settings_.grid();
    for (int x = 1; x <= side; ++x) {
      for (int y = 1; y <= side; ++y) {
        if (run.restartColumn > 1 || run.restartRow > 1) {
          // A continuation goes on at the cell where the earlier creation stopped.
          x = std::clamp(run.restartColumn, 1, side);
          y = std::clamp(run.restartRow, 1, side);
          run.restartColumn = 1;
          run.restartRow = 1;
        }
        checkInterrupt();
        if (app_.random.next() <= settings_.startDensity) makeStartingWarrior(Cell{x, y});
      }
    }

    savePopulationFile(app_);
    // The population is complete: nothing to continue. (Should the file stay, the next start offers
    // to go on at the last cell made, which does no harm.)
    removeFile(app_.restartFile());
    return true;
  }

  // The restart path: the warrior being made is deleted and its cell recorded, then the program
  // ends. `cause` is what stopped the creation. The restart file has named the cell since the cell
  // was begun; it is written once more here, and when no restart file is on disk after all (the
  // creation had not begun, or not even its first restart file could be written) a second line says
  // so, as it does for a warrior that could not be deleted: the last words never claim what did not
  // happen.
  // `failure`: the creation stopped on a failure (a full disk), not on a stop asked for; the line
  // after the first then says what failed.
  // The terminal went away, or a SIGTERM or SIGINT came: the program ends by that signal. At the
  // question nothing has changed on disk (the next start asks again); once begun, the restart path
  // runs as for a stop.
  [[noreturn]] void endOnSignal(int sig) {
    if (!begun_) throw ProgramEnd({}, 128 + sig, sig);
    const std::string cause = sig == SIGHUP    ? "the terminal was closed"
                              : sig == SIGTERM ? "stopped by SIGTERM"
                              : sig == SIGINT  ? "stopped by SIGINT"
                                               : "stopped by signal " + std::to_string(sig);
    try {
      restartPath(cause, false);
    } catch (const ProgramEnd& end) {
      throw ProgramEnd(end.lines(), 128 + sig, sig);
    }
  }

  [[noreturn]] void restartPath(const std::string& cause, bool failure) {
    out_.stopping();
    if (!marked_) stopWith("No restart file written: " + (begun_ ? cause : std::string("the creation had not begun")));
    const Cell at = started_ ? *started_ : *marked_;
    if (started_) {
      const std::string path = warriorPath(settings_, *started_);
      // A warrior that cannot be deleted leaves the restart file as it was (naming its cell).
      if (const Removal removal = removeFileReporting(path); removal.existed && !removal.removed)
        stopWith(resolvePath(path) + " could not be deleted: " + removal.reason);
    }
    try {
      writeFileAtomic(app_.restartFile(), restartFileLine(at) + "\r\n", WriteOptions{.durable = true});
    } catch (const std::exception& e) {
      // The restart file written when the cell was begun still names it, unless it is gone.
      if (!canOpenForReading(app_.restartFile())) stopWith(std::string("No restart file written: ") + e.what());
    }
    if (failure) stopWith("The creation stopped: " + cause);
    throw ProgramEnd({kWritingRestartFile}, kExitCreationStopped);
  }

 private:
  [[noreturn]] void stopWith(const std::string& line) {
    out_.lastLine(line);
    throw ProgramEnd({kWritingRestartFile, line}, kExitCreationStopped);
  }

  // Like "md": a directory that is already there is no failure, and one that cannot be made shows
  // up when the first file is written into it.
  void makeWarriorDirectory() {
    if (isDirectory(settings_.warriorDir)) return;
    try {
      makeDirectory(settings_.warriorDir);
    } catch (const IoError&) {
    }
  }

  // A stop asked for between warriors is a creation failure.
  void checkInterrupt() {
    if (inputs_.stopRequested && inputs_.stopRequested()) throw CreationFailure();
  }

  // Records on disk the cell the creation is at: a small whole-file replacement, so the restart
  // file always holds one complete position.
  // The first one is flushed to the disk, so that a power loss during the creation still finds a
  // restart file; the moves from cell to cell (one per warrior) are not, which would cost the
  // creation several seconds on a full grid.
  void markRestartPoint(Cell c) {
    if (marked_ == c) return;
    writeFileAtomic(app_.restartFile(), restartFileLine(c) + "\r\n", WriteOptions{.durable = !marked_});
    marked_ = c;
  }

  // Writes (and with start testing on, tests until it is good enough) the warrior of one cell.
  void makeStartingWarrior(Cell c) {
    markRestartPoint(c);
    out_.workingOn(c);
    started_ = c;
    const std::string path = warriorPath(settings_, c);
    const std::string name = cellCode(c.x, c.y) + cellCode(c.x, c.y);
    for (bool first = true;; first = false) {
      if (!first) checkInterrupt();
      const double localChance = newLocalChance(settings_, app_.random);
      const int lineCount = 1 + static_cast<int>(std::floor(app_.random.next() * settings_.maxWarriorLength));
      std::vector<std::string> lines;
      writeWarriorHeader(lines, name);
      for (int i = 1; i <= lineCount; ++i)
        lines.push_back(generateLine(settings_, app_.random, localChance, i, lineCount));
      lines.push_back("end");
      writeLinesAtomic(path, lines);
      if (settings_.startTesting == 0) return;

      out_.testing();
      std::optional<BattleScores> scores =
          runScoredBattle(app_, ScoredRunKind::StartTest, path, settings_.testWarriorFile);
      if (!scores) throw CreationFailure();
      if (scores->firstScore >= settings_.requiredTestScore) return;
    }
  }

  App& app_;
  const Settings& settings_;
  const CreationInputs& inputs_;
  CreationListener& out_;
  std::optional<Cell> started_;  // the cell whose warrior this run started most recently
  std::optional<Cell> marked_;   // the cell the restart file names, once this run has written it
  bool begun_ = false;           // the question was answered yes
};

}  // namespace

std::string restartFileLine(Cell c) {
  std::string line = writtenNumberText(c.x);
  if (line.size() < kRestartRowPosition - 1) line.resize(kRestartRowPosition - 1, ' ');
  return line + writtenNumberText(c.y);
}

Next createStartingPopulation(App& app, const CreationInputs& inputs, CreationListener& listener) {
  Creation creation(app, inputs, listener);
  try {
    creation.run();
  } catch (const ProgramEnd&) {
    throw;
  } catch (const EndingSignal& e) {
    creation.endOnSignal(e.signal());
  } catch (const CreationFailure& e) {
    // A stop asked for, or a start test without a score: the first line says all.
    creation.restartPath(e.what(), false);
  } catch (const std::exception& e) {
    creation.restartPath(e.what(), true);
  }
  // Declined or done: the rest of the start-up, which reads the population file.
  return Next::FinishStartUp;
}

}  // namespace kestrune
