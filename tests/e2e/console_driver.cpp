// A small program that exercises the terminal backend on its own, for the end-to-end tests: it draws
// a frame of box characters, every text colour on every background and a block cursor, then shows
// each key it reads on row 22 as "Key: extended E code C".
//   q     ends, printing "Driver ended." after the terminal is restored
//   c     clears the screen and ends (the Quit ending)
//   x     throws an exception (the unexpected-error ending)
//   h     hides the cursor, v shows it again
//   z     hands the terminal to "stty -a > child-stty" and takes it back
//   p     polls the keyboard 20 times without waiting and shows how many keys it saw
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/Signals.h"
#include "platform/terminal/NcursesConsole.h"

using namespace kestrune;

namespace {

void drawTestScreen(ScreenModel& s) {
  s.colour(kLightGrey, kBlack);
  s.clear();
  s.setCursorVisible(false);
  s.locate(1, 1);
  s.print(kBoxTopLeft);
  for (int i = 0; i < 20; ++i) s.print(kBoxHorizontal);
  s.print(kBoxTopRight);
  s.locate(2, 1);
  s.print(kBoxVertical);
  s.print(" Console driver     ");
  s.print(kBoxVertical);
  s.locate(3, 1);
  s.print(kBoxBottomLeft);
  for (int i = 0; i < 20; ++i) s.print(kBoxHorizontal);
  s.print(kBoxBottomRight);
  // Rows 5-12: background 0-7; in each row the 16 foregrounds as "Fg" pairs of letters.
  for (int bg = 0; bg < 8; ++bg) {
    s.locate(5 + bg, 1);
    for (int fg = 0; fg < 16; ++fg) {
      s.colour(fg, bg);
      const char text[3] = {static_cast<char>('A' + fg), static_cast<char>('0' + bg), 0};
      s.print(text);
    }
  }
  s.colour(kYellow, kBlue);
  s.locate(25, 1);
  s.print("Bottom row");
  s.colour(kWhite, kRed);
  s.locate(25, 80);
  s.print("Z");
  s.colour(kLightGrey, kBlack);
  s.locate(14, 1);
  s.print("Ready");
  s.locate(2, 3);
  s.setCursorVisible(true);
}

void showKey(ScreenModel& s, const std::string& text) {
  const int row = s.cursorRow(), column = s.cursorColumn();
  const bool visible = s.cursorVisible();
  s.colour(kLightGrey, kBlack);
  s.locate(22, 1);
  s.print(text + std::string(40, ' '));
  s.locate(row, column);
  s.setCursorVisible(visible);
}

}  // namespace

int main() {
  try {
    NcursesConsole console;
    ScreenModel& s = console.screen();
    drawTestScreen(s);
    for (;;) {
      const Key k = console.waitKey();
      showKey(s, "Key: extended " + std::to_string(k.extended ? 1 : 0) + " code " + std::to_string(k.code));
      if (k.extended) continue;
      if (k.code == 'q') {
        console.close();
        std::printf("Driver ended.\n");
        return 0;
      }
      if (k.code == 'c') {
        s.colour(kLightGrey, kBlack);
        s.clear();
        console.close();
        std::printf("Cleared and ended.\n");
        return 0;
      }
      if (k.code == 'x') throw std::runtime_error("driver asked to fail");
      if (k.code == 'h') s.setCursorVisible(false);
      if (k.code == 'v') s.setCursorVisible(true);
      if (k.code == 'z') {
        console.suspend();
        const int rc = std::system("stty -a > child-stty");
        console.resume();
        showKey(s, "Child ended " + std::to_string(rc));
      }
      if (k.code == 'p') {
        int seen = 0;
        for (int i = 0; i < 20; ++i)
          if (console.pollKey()) ++seen;
        showKey(s, "Polled " + std::to_string(seen));
      }
    }
  } catch (const TerminalUnusable& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const EndingSignal& e) {
    // A SIGHUP (or a terminal gone), SIGTERM or SIGINT while the console is open: the key read says
    // so, the console has given the terminal back on the way here, and the driver ends by the
    // signal, as the program does once it has saved its work.
    signals::endBySignalNow(e.signal());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Driver stopped: %s\n", e.what());
    return 2;
  }
}
