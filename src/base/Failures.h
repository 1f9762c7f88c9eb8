#pragma once
// Failure handling. Each phase of the program has one handling in force; failures are thrown as these
// types and caught where their phase begins. Files are closed by RAII on the way.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/terminal/Console.h"

namespace kestrune {

// The program's exit statuses, one for each way it can end (README.md, "Exit status"). Only a normal
// quit is a success.
enum ExitStatus : int {
  kExitNormal = 0,             // Q (or a creation that was declined or done, then Q)
  kExitUnexpected = 1,         // an unexpected error, or a terminal the program cannot use
  kExitUsage = 2,              // a command line the program does not understand
  kExitBadDefaults = 3,        // "Bad data in kestrune.def file - correct or delete"
  kExitGeneralError = 4,       // "Error N at M"
  kExitCreationStopped = 5,    // "Writing restart file..." (the creation of a population stopped)
  kExitReproductionError = 6,  // "Repro error, ..."
  kExitDirectoryInUse = 7,     // another Kestrune works in the directory, or it cannot be locked
  kExitBattleFailure = 8,      // kestrune evolve: a battle or birth test gave no scores
};

// Ends the program. `lines` are its last words: they are printed on the user's terminal after the
// terminal has been restored, so they stay readable in the shell. `status` is the exit status.
// `endingSignal`, when not 0, is the signal that ended the program once its work was put in order:
// the program then ends by that signal (128 + N to the shell) instead of returning `status`.
// An end made by endProgramWithLines also asks for its lines to be written on the screen as its last
// text: the screen that catches it does so (ui/LastLines.h) and marks them written.
class ProgramEnd : public std::exception {
 public:
  ProgramEnd(std::vector<std::string> lines, int status, int endingSignal = 0)
      : lines_(std::move(lines)), status_(status), signal_(endingSignal) {}
  const std::vector<std::string>& lines() const { return lines_; }
  int status() const { return status_; }
  int endingSignal() const { return signal_; }
  const char* what() const noexcept override { return "program end"; }

  // The lines are yet to be written on the screen.
  bool linesToShow() const { return toShow_; }
  ProgramEnd& showingLines(bool show = true) {
    toShow_ = show;
    return *this;
  }

 private:
  std::vector<std::string> lines_;
  int status_;
  int signal_;
  bool toShow_ = false;
};

// A failure with a code number and the number of the place it happened, for the general error line.
class ProgramFailure : public std::runtime_error {
 public:
  ProgramFailure(int code, int location, const std::string& what)
      : std::runtime_error(what), code_(code), location_(location) {}
  int code() const { return code_; }
  int location() const { return location_; }

 private:
  int code_;
  int location_;
};

// A simulator run of a battle or birth test left no readable score: the evolution stops and the main
// screen comes back, with no message.
class BattleFailure : public std::runtime_error {
 public:
  BattleFailure() : std::runtime_error("battle failure") {}
};

// The creation of the starting population failed (or was interrupted): the restart path.
class CreationFailure : public std::runtime_error {
 public:
  CreationFailure() : std::runtime_error("creation failure") {}
};

// Location numbers for the general error line: where a failure happened.
enum FailureLocation : int {
  kAtStartUp = 0,
  kAtMainScreen = 1,
  kAtTool = 2,
  kAtParametersMenu = 3,
  kAtSaveDefaults = 4,
  kAtEvolution = 5,
  kAtBenchmark = 6,
  kAtTestWarrior = 7,
  kAtQuit = 8,
};

// The code number of the general error line for a failure: its own, or one for its kind.
int failureCode(const std::exception& e);

// Runs one piece of work started from the main screen. A failure that no narrower handling answers
// becomes a ProgramFailure that names `location`, for the general error line; the failures with
// handlings of their own pass unchanged.
template <class Work>
auto atLocation(int location, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const ProgramEnd&) {
    throw;
  } catch (const ProgramFailure&) {
    throw;
  } catch (const BattleFailure&) {
    throw;
  } catch (const CreationFailure&) {
    throw;
  } catch (const EndingSignal&) {
    throw;  // no failure of the work: the program ends as for any lost terminal
  } catch (const std::exception& e) {
    throw ProgramFailure(failureCode(e), location, e.what());
  }
}

// Ends the program with `lines` as its last lines and `status` as its exit status; the lines are to
// be written as the screen's last text, without clearing (ProgramEnd::linesToShow).
[[noreturn]] void endProgramWithLines(const std::vector<std::string>& lines, int status);
[[noreturn]] inline void endProgramWithLine(const std::string& line, int status) {
  endProgramWithLines({line}, status);
}

// The general error path: "Error " code " at " location at the cursor, then the program ends.
[[noreturn]] void showGeneralError(int code, int location);

// The reproduction error path: both files deleted (each only if it exists), the message
// "Repro error, deleting <parent> <child>", and the program ends. When a file that is there cannot
// be deleted, the message says so instead: "Repro error, could not delete <name>: <reason>", after
// "deleted <name>, " for one that was.
[[noreturn]] void handleReproductionFailure(const std::string& parentPath, const std::string& childPath,
                                            const std::string& parentName, const std::string& childName);

// A child that could not be written (a full disk, a directory in its cell's place, a directory
// that refuses new files): nothing of the child is left under its name and the parent stays; the
// program ends with a line that names the child and why the write failed:
// "Repro error, cannot write CbDc: the disk is full; CbCb kept".
[[noreturn]] void handleChildWriteFailure(const std::string& parentName, const std::string& childName,
                                          const std::exception& failure);

}  // namespace kestrune
