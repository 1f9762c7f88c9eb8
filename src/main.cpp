// Kestrune: the program. Takes over the terminal, runs the program until it ends, gives the terminal
// back and prints the lines the program ended with.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "frame/App.h"
#include "frame/Failures.h"
#include "frame/Program.h"
#include "platform/Clock.h"
#include "platform/NcursesConsole.h"
#include "platform/Random.h"

namespace {

using namespace kestrune;

// A plain runner used until the full command runner is in place: the terminal is handed to the child,
// the words of the command are started directly, and Ctrl-C ends the child only.
class PlainRunner final : public CommandRunner {
 public:
  explicit PlainRunner(Console& console) : console_(console) {}

  void run(const Command& command) override {
    std::vector<std::string> words;
    for (const auto& piece : command.pieces) {
      if (piece.kind == CommandPiece::Kind::Argument) {
        words.push_back(piece.text);
        continue;
      }
      std::istringstream in(piece.text);
      for (std::string w; in >> w;) words.push_back(w);
    }
    if (words.empty()) return;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    console_.suspend();
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGQUIT, SIG_DFL);
      if (!command.stdoutPath.empty()) {
        const int fd = ::open(command.stdoutPath.c_str(),
                              O_WRONLY | O_CREAT | (command.appendStdout ? O_APPEND : O_TRUNC), 0666);
        if (fd < 0) ::_exit(127);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
      }
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid > 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    console_.resume();
  }

 private:
  Console& console_;
};

}  // namespace

int main() {
  std::vector<std::string> lines;
  bool linesOnScreen = false;
  try {
    NcursesConsole console;
    MersenneRandom random;
    SystemClock clock;
    PlainRunner runner(console);
    Platform platform{console, random, runner, clock};
    try {
      lines = runProgram(platform);
    } catch (const ProgramEnd& end) {
      lines = end.lines();
    }
    console.close();
    // The final screen stays on the terminal; lines it already ends with are not printed twice.
    linesOnScreen = console.endedShowing(lines);
  } catch (const TerminalUnusable& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    // The console has been closed on the way out: the terminal is back in its normal modes.
    std::fprintf(stderr, "Kestrune stopped on an unexpected error: %s\n", e.what());
    return 1;
  }
  if (linesOnScreen) lines.clear();
  for (const auto& line : lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return 0;
}
