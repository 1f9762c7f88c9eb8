// Kestrune: the program. Takes over the terminal, runs the program until it ends, gives the terminal
// back and prints the lines the program ended with.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "frame/App.h"
#include "frame/Failures.h"
#include "frame/Program.h"
#include "platform/Clock.h"
#include "platform/NcursesConsole.h"
#include "platform/ProcessRunner.h"
#include "platform/Random.h"

using namespace kestrune;

int main() {
  std::vector<std::string> lines;
  bool linesOnScreen = false;
  try {
    NcursesConsole console;
    MersenneRandom random;
    SystemClock clock;
    ProcessRunner runner(console);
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
