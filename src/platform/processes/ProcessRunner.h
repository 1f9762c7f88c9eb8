#pragma once
// The real command runner: starts outside programs (pMARS, pMARSV, the editor) and waits for them.
//
// How a command is started. The pieces of a Command are turned into words the way a POSIX shell
// would split the composed line: fragments the user typed are split at blanks with '...', "..." and
// backslash quoting respected; fixed text is split at blanks; every inserted file name is exactly one
// word, taken literally. When every fragment is made only of words and quotes, the program is started
// directly (posix_spawnp, searched on PATH) and the runner itself carries out the ">" or ">>"
// redirection: no shell process in between, so a file name such as "x;touch y", "a b" or "temp$tst"
// reaches the program unchanged. Only when a fragment holds other shell syntax (pipes, ";", "&&",
// redirections of its own, "$VAR", globbing, backquotes, a leading assignment, a shell keyword or
// builtin) does the line go through "/bin/sh -c", with every inserted name and the output file
// single-quoted. Inserted names and the output file are looked up without regard to letter case
// first, so "warcode/AB.RED" reaches the program as the existing "warcode/Ab.red".
//
// A command that names no program runs nothing (the output file is still created, as the shell's
// redirection would); a program that cannot be started leaves a short message where its error output
// would have gone. The output file is opened only as a regular file of its own name: a link by that
// name is not followed, a FIFO or device is neither opened nor waited on, a file with other names
// (hard links) is not written, and a file that cannot be written is not left as it was and read as
// the run's output: in each case "cannot create <file>: <reason>" is shown and run() throws
// RunFailure without starting anything.
//
// The terminal while a child runs. In both modes below the program ignores SIGINT and SIGQUIT while
// it waits (as system() does) and the child starts with the default handlers, so Ctrl-C typed at the
// terminal ends the child only and the program carries on; waitpid is retried when interrupted. The
// child is watched while it runs (platform/Signals.h): a signal that ends the program ends the child
// first, so that it never goes on drawing on the terminal or running unseen.
//
// - Interactive runs (standard output to the terminal: pMARSV, the editor) hand the terminal over:
//   console.suspend() puts it back in its normal mode, the child owns screen and keyboard, and
//   console.resume() restores the terminal and redraws the whole screen afterwards.
//
// - Quiet runs (standard output redirected to a file: every scored battle and benchmark battle) keep
//   the screen as it stands. Handing the terminal over for each of the many battles of an evolution
//   would leave and re-enter the full-screen mode and redraw all 80x25 cells every few milliseconds:
//   flicker and a large share of each battle's cost, for a child that neither draws nor reads keys.
//   What a quiet run does need from the terminal is Ctrl-C: in the console's raw mode Ctrl-C is only
//   a byte in the input queue, so for the duration of the child the runner switches on the terminal's
//   interrupt keys (ISIG, with Ctrl-Z left an ordinary key so that a battle is never stopped half
//   way) and nothing else (no echo, no line editing), and afterwards restores the exact modes it
//   found. Ctrl-C then sends SIGINT to the foreground process group: the child (pMARS, or the shell
//   and its children) dies, the program ignores it, and the caller finds the score file missing or
//   short. Other keys typed meanwhile wait for the program, as in a keyboard buffer. So that nothing
//   scribbles over the screen, the child's error output is collected through a pipe and, when there
//   is any, printed onto the screen model at the cursor once the child has ended (where it would
//   stand had the child written it to a plain text screen). Only its last kMostErrorBytes are kept,
//   whatever the child writes. A shell started for a quiet run also has its own standard output sent
//   to the output file.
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
  explicit ProcessRunner(Console& console);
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
};

}  // namespace kestrune
