/*
 * Draws the grid with a menu beside it and turns key presses into a moved selection, a tool run or
 * the next screen. showMainScreen draws once, then loops: arrow keys change the selected column
 * and row in RunState, which selectedWarriorName turns into a file name for the panel and the
 * tools. A letter key either leaves the loop with a Next value or, when it has no meaning or the
 * cell has no readable file, is ignored.
 */
#include "ui/MainScreen.h"

#include "base/Failures.h"
#include "platform/files/Files.h"
#include "ui/BenchmarkScreen.h"
#include "ui/ForeignWarriorScreen.h"
#include "ui/GridScreen.h"
#include "ui/Tools.h"

namespace kestrune {

namespace {

void writeMainPanel(App& app) {
  ScreenModel& screen = app.screen;
  const int column = app.run.menuColumn;
  screen.colour(kRed, kBlack);
  screen.locate(3, column);
  screen.print(app.settings.versionTag);
  screen.colour(kLightGrey, kBlack);
  static const struct {
    int row;
    const char* text;
  } kRows[] = {
      {6, "File:"},
      {8, "L) List warrior"},
      {9, "R) Run warrior"},
      {10, "B) Benchmark warrior"},
      {11, "D) Delete warrior"},
      {12, "E) Evolve warriors"},
      {13, "U) Update display"},
      {14, "P) Parameters"},
      {15, "A) About"},
      {16, "Q) Quit"},
  };
  for (const auto& r : kRows) {
    screen.locate(r.row, column);
    screen.print(r.text);
  }
}

// Carries a step off one edge to the opposite one: with side 20, 0 gives 20 and 21 gives 1.
int wrapped(int value, int side) {
  if (value < 1) return side;
  if (value > side) return 1;
  return value;
}

// The tools that act on the selected warrior, run only when its file can be opened.
enum class Tool { List, Run, Benchmark, Delete };

Next runTool(App& app, Tool tool) {
  // The shell and the simulators match names exactly: hand them the name the file really has.
  const std::string path = resolvePath(selectedWarriorPath(app));
  switch (tool) {
    case Tool::List: atLocation(kAtTool, [&] { listWarrior(app, path); }); break;
    case Tool::Run: atLocation(kAtTool, [&] { runWarrior(app, path); }); break;
    // The benchmark shows the name as the main screen gives it, and finds the real one itself.
    case Tool::Benchmark: atLocation(kAtBenchmark, [&] { benchmarkWarrior(app, selectedWarriorPath(app)); }); break;
    case Tool::Delete: atLocation(kAtTool, [&] { deleteWarrior(app, path); }); break;
  }
  return Next::MainScreen;
}

}  // namespace

// Adding 64 maps 1 to 'A' in ASCII, so column 3, row 1 gives "CA.RED"; values above 26 would run
// past 'Z'.
std::string selectedWarriorName(const RunState& run) {
  return std::string{static_cast<char>(64 + run.selectedColumn), static_cast<char>(64 + run.selectedRow)} + ".RED";
}

std::string selectedWarriorPath(const App& app) { return app.settings.warriorDir + "/" + selectedWarriorName(app.run); }

Next showMainScreen(App& app) {
  ScreenModel& screen = app.screen;
  RunState& run = app.run;
  drawGridScreen(app);
  writeMainPanel(app);
  const int side = app.settings.grid();
  for (;;) {
    screen.setCursorVisible(false);
    // "File:" starts at menuColumn and takes five columns, so the name begins after one blank. It
    // is six characters long whatever the cell, so a new name covers the old one whole.
    screen.locate(6, run.menuColumn + 6);
    screen.print(selectedWarriorName(run));
    // The same mapping as in drawGridScreen, two screen columns to a cell: column 3, row 5 puts
    // the cursor at screen row 7, column 8.
    screen.locate(run.selectedRow + 2, 2 * run.selectedColumn + 2);
    screen.setCursorVisible(true);
    const Key key = app.console.waitKey();
    if (key.extended) {
      switch (key.code) {
        case kScanUp: run.selectedRow = wrapped(run.selectedRow - 1, side); break;
        case kScanDown: run.selectedRow = wrapped(run.selectedRow + 1, side); break;
        case kScanLeft: run.selectedColumn = wrapped(run.selectedColumn - 1, side); break;
        case kScanRight: run.selectedColumn = wrapped(run.selectedColumn + 1, side); break;
        default: break;
      }
      continue;
    }
    screen.setCursorVisible(false);
    switch (foldKey(key.code)) {
      case 'a': showAbout(app); return Next::MainScreen;
      case 'q': return Next::Quit;
      case 'p': return Next::ParametersMenu;
      case 'e': return atLocation(kAtEvolution, [&] { return evolveFromMainScreen(app); });
      // With the cache invalid, the next drawGridScreen reads the warrior files again.
      case 'u': run.gridCacheValid = false; return Next::MainScreen;
      case 'l':
      case 'r':
      case 'b':
      case 'd': {
        // An empty cell has no file to open: the key does nothing.
        if (!canOpenForReading(selectedWarriorPath(app))) break;
        const int c = foldKey(key.code);
        return runTool(app, c == 'l' ? Tool::List : c == 'r' ? Tool::Run : c == 'b' ? Tool::Benchmark : Tool::Delete);
      }
      default: break;
    }
  }
}

}  // namespace kestrune
