/*
 * Prints a run's error text piece by piece, so that each tab is measured from the screen's real
 * cursor column.
 */
#include "ui/RunErrorOutput.h"

#include "platform/terminal/Screen.h"

namespace kestrune {

void showRunErrorOutput(ScreenModel& screen, const std::string& text) {
  std::string run;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\t') {
      screen.print(run);
      run.clear();
      // Needs the pending text printed first; at column 11, 8 - 10 % 8 gives 6 spaces, up to
      // column 17.
      const int spaces = 8 - (screen.cursorColumn() - 1) % 8;
      screen.print(std::string(static_cast<std::size_t>(spaces), ' '));
    } else {
      run += c;
    }
  }
  screen.print(run);
}

std::function<void(const std::string&)> runErrorOutputOn(ScreenModel& screen) {
  // Holds a reference, so the screen must outlive the returned function.
  return [&screen](const std::string& text) { showRunErrorOutput(screen, text); };
}

}  // namespace kestrune
