// A small program for the end-to-end tests of the command runner on a real terminal: the terminal
// backend and the real runner, with a slow child started on a key.
//   b   runs a quiet child (output to quiet.out): it writes "started" to started.txt, sleeps, then
//       prints "finished"; afterwards row 10 shows "Quiet child ended: <contents of quiet.out>"
//   i   runs a child on the terminal that prints "interactive child", writes started.txt and sleeps;
//       afterwards row 10 shows "Interactive child ended"
//   q   ends, printing "Driver ended."
// Every other key is shown on row 12 as "Key <code>".
#include <cstdio>
#include <string>

#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/terminal/NcursesConsole.h"
#include "ui/RunErrorOutput.h"

using namespace kestrune;

namespace {

void show(ScreenModel& s, int row, const std::string& text) {
  s.locate(row, 1);
  s.print(text + std::string(60, ' '));
}

}  // namespace

int main() {
  try {
    NcursesConsole console;
    ProcessRunner runner(console, runErrorOutputOn(console.screen()));
    ScreenModel& s = console.screen();
    s.clear();
    show(s, 2, "Runner driver ready");
    for (;;) {
      const Key k = console.waitKey();
      if (k.extended) continue;
      if (k.code == 'q') {
        console.close();
        std::printf("Driver ended.\n");
        return 0;
      }
      if (k.code == 'b') {
        removeFile("started.txt");
        show(s, 4, "Quiet child running");
        console.refresh();
        runner.run(
            Command{}.fragment("sh -c 'echo started > started.txt; sleep 30; echo finished'").output("quiet.out"));
        std::string out = readFile("quiet.out").value_or("<none>");
        if (!out.empty() && out.back() == '\n') out.pop_back();
        show(s, 10, "Quiet child ended: " + out);
      } else if (k.code == 'i') {
        removeFile("started.txt");
        s.locate(14, 1);  // where the child's text begins
        runner.run(Command{}.fragment("sh -c 'echo interactive child; echo started > started.txt; sleep 30'"));
        show(s, 10, "Interactive child ended");
      } else {
        show(s, 12, "Key " + std::to_string(k.code));
      }
    }
  } catch (const TerminalUnusable& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Driver stopped: %s\n", e.what());
    return 2;
  }
}
