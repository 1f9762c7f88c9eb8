#pragma once
// The real command runner: starts outside programs (pMARS, pMARSV, the editor) and waits for them.
// A command's words are split as a POSIX shell would split the composed line, with every inserted
// file name one word taken literally; only a fragment with other shell syntax goes through
// "/bin/sh -c". The output file is written only as a regular file of its own name. Interactive runs
// (pMARSV, the editor) hand the terminal over; quiet runs (battles) keep the screen, and Ctrl-C
// ends the child only. What a quiet run writes on its error output is handed to the function the
// runner was given to show it (the program's screens draw it; the runner draws nothing).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/Command.h"
#include "platform/terminal/Console.h"

namespace kestrune {

// How a command will be started.
struct LaunchPlan {
  bool viaShell = false;
  // The words of the command when started directly; {"/bin/sh", "-c", script} through the shell.
  // Empty when the command names no program.
  std::vector<std::string> argv;
  std::string stdoutPath;  // as given; empty: the terminal
  bool appendStdout = false;
};

// Plans a command exactly as given (no file-name lookup). Pure, for the runner and its tests.
LaunchPlan planLaunch(const Command& command);

// The line that tells why `program` could not be started (`error`, an errno value), as a shell says it.
std::string cannotStartLine(const std::string& program, int error);

// The words of one command fragment as a shell would split them, or nothing when the fragment holds
// shell syntax beyond words, blanks and quotes (or an unterminated quote).
std::optional<std::vector<std::string>> splitFragmentWords(const std::string& fragment);

// A word quoted for /bin/sh so that it stays one literal word: 'it'\''s'.
std::string shellQuote(const std::string& word);

class ProcessRunner : public CommandRunner {
 public:
  // Shows what a quiet run wrote on its error output (never empty), once the run has ended.
  using ErrorOutputShown = std::function<void(const std::string& text)>;

  // The console is handed to interactive runs; a quiet run's error output goes to `showErrors`
  // (dropped when there is none).
  explicit ProcessRunner(Console& console, ErrorOutputShown showErrors = {});
  ~ProcessRunner() override;
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  // The most of a quiet run's error output that is kept and shown: its last part.
  static constexpr std::size_t kMostErrorBytes = 64 * 1024;

  void run(const Command& command) override;

 private:
  void runPlan(const LaunchPlan& plan, bool quiet, bool keepOutput);
  void showErrorOutput(std::string text);

  Console& console_;
  ErrorOutputShown showErrors_;
};

}  // namespace kestrune
