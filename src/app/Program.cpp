#include "app/Program.h"

#include <cmath>
#include <csignal>
#include <memory>

#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "evolution/Grid.h"
#include "evolution/WarriorStore.h"
#include "platform/files/Files.h"
#include "platform/files/WorkdirLock.h"
#include "simulator/Simulator.h"
#include "ui/CreationScreen.h"
#include "ui/GridScreen.h"
#include "ui/LastLines.h"
#include "ui/MainScreen.h"
#include "ui/Menus.h"
#include "ui/Tools.h"

namespace kestrune {

namespace {

int locationOf(Next next) {
  switch (next) {
    case Next::MainScreen: return kAtMainScreen;
    case Next::ParametersMenu:
    case Next::StartEvalMenu:
    case Next::InstructionMenu:
    case Next::OtherMenu:
    case Next::EnsureTestWarriorThenParameters: return kAtParametersMenu;
    case Next::Quit:
    case Next::QuitAndRestart: return kAtQuit;
    default: return kAtStartUp;
  }
}

// The numbers at the start of a text, separated by blanks (or commas, or line ends). Stops at the
// first piece that is not a number.
std::vector<double> leadingNumbers(const std::string& text, std::size_t wanted) {
  std::vector<double> numbers;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; };
  while (numbers.size() < wanted) {
    while (i < text.size() && separator(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    std::string piece = text.substr(i, end - i);
    std::size_t d = (piece[0] == '+' || piece[0] == '-') ? 1 : 0;
    if (d < piece.size() && piece[d] == '.') ++d;
    if (d >= piece.size() || piece[d] < '0' || piece[d] > '9') break;
    numbers.push_back(parseNumber(piece));
    i = end;
  }
  return numbers;
}

// A restart position as a cell index of the grid in force.
int cellIndex(double value, int gridSide) {
  double whole = std::floor(value);
  if (!(whole >= 1)) return 1;
  if (whole > gridSide) return gridSide;
  return static_cast<int>(whole);
}

// The test warrior written where a test needs it; the program ends when it cannot be. Outside a
// creation there is no restart position to store and no warrior file to delete: the second line
// says what really stopped the program.
void ensureTestWarriorOrEnd(App& app) {
  try {
    ensureTestWarrior(app);
  } catch (const TestWarriorUnwritten& e) {
    app.screen.newLine();
    app.screen.newLine();
    endProgramWithLines({"Writing restart file...", std::string("Test warrior file not written: ") + e.what()},
                        kExitCreationStopped);
  }
}

}  // namespace

bool takeRestartPosition(App& app) {
  std::optional<std::string> text = readFile(app.restartFile());
  if (!text) return false;
  std::vector<double> numbers = leadingNumbers(*text, 2);
  if (numbers.size() < 2) return false;  // ended early: neither used nor deleted
  const int side = app.settings.grid();
  app.run.restartColumn = cellIndex(numbers[0], side);
  app.run.restartRow = cellIndex(numbers[1], side);
  return true;
}

Next startUp(App& app, bool newPopulation) {
  setBuiltInDefaults(app.settings);
  app.run = RunState{};
  app.gridCache = GridCache{};
  loadDefaults(app);
  // Writes a kill or a power loss cut short leave their temporary files, and an evolution its hidden
  // warriors; with the directory locked none of them can belong to a Kestrune that still runs.
  if (WorkdirLock::isHeld(".")) WarriorStore::recover(app.settings);
  app.random.seed(app.clock.timeSeed());
  app.random.keyAttemptStreams(0);  // until the counters are read (finishStartUp)
  setRunValues(app.run, app.settings);
  if (newPopulation || !isDirectory(app.settings.warriorDir)) return Next::CreatePopulation;
  ensureTestWarriorOrEnd(app);
  if (takeRestartPosition(app)) return Next::CreatePopulation;
  return finishStartUp(app);
}

Next finishStartUp(App& app) {
  try {
    loadPopulationFile(app);
  } catch (const ProgramEnd&) {
    throw;
  } catch (const std::exception&) {
    // The population file has a handling of its own: the values read so far stay.
  }
  if (app.settings.birthTesting == 1 && app.settings.startTesting == 1) app.run.evaluationEnabled = true;
  // The attempts of every run are numbered from 0: a run that goes on from saved counters draws
  // streams keyed by where it starts, not those of the run that made them.
  const double iteration = app.run.iteration;
  app.random.keyAttemptStreams(iteration >= 1 && iteration < 1.8e19 ? static_cast<std::uint64_t>(iteration) : 0);
  return Next::MainScreen;
}

// The counters are written only when a simulator has run since the last save (it leaves the score
// file behind). A score file that cannot be removed (an immutable one, say) does not keep them from
// being saved.
namespace {
void saveCountersIfASimulatorRan(App& app) {
  const bool simulatorRan = entryExists(kScoreFile);
  removeFile(kScoreFile);
  if (simulatorRan) savePopulationFile(app);
}
}  // namespace

Next quitProgram(App& app, bool restart) {
  app.screen.clear();
  try {
    saveCountersIfASimulatorRan(app);
  } catch (const ProgramEnd&) {
    throw;
  } catch (const std::exception& e) {
    // The rest of the quitting work is skipped and a restart goes ahead; but a program that ends
    // with its counters unsaved says so and does not end as a normal quit.
    if (!restart) showGeneralError(failureCode(e), kAtQuit);
  }
  app.console.refresh();
  return restart ? Next::Restart : Next::End;
}

// The terminal went away (its window closed), or a first SIGTERM or SIGINT came, while a screen
// waited for a key: the program ends by that signal, once the counters are saved as a quit saves
// them. Nothing is shown: the terminal may be gone, and the program is to end.
[[noreturn]] void endOnSignal(App& app, int sig) {
  std::vector<std::string> lines;
  try {
    saveCountersIfASimulatorRan(app);
  } catch (const std::exception& e) {
    lines.push_back(std::string("kestrune: the counters could not be saved: ") + e.what());
  }
  throw ProgramEnd(std::move(lines), 128 + sig, sig);
}

Next runStep(App& app, Next next) {
  try {
    switch (next) {
      case Next::MainScreen: return showMainScreen(app);
      case Next::ParametersMenu: return parametersMenu(app);
      case Next::StartEvalMenu: return startEvalMenu(app);
      case Next::InstructionMenu: return instructionMenu(app);
      case Next::OtherMenu: return otherMenu(app);
      case Next::CreatePopulation: return runCreationScreen(app);
      case Next::FinishStartUp: return finishStartUp(app);
      case Next::EnsureTestWarriorThenParameters: ensureTestWarriorOrEnd(app); return Next::ParametersMenu;
      case Next::Quit: return quitProgram(app, false);
      case Next::QuitAndRestart: return quitProgram(app, true);
      case Next::Restart:
      case Next::NewPopulation:
      case Next::End: return next;
    }
    return Next::End;
  } catch (const ProgramEnd&) {
    throw;
  } catch (const EndingSignal& e) {
    endOnSignal(app, e.signal());
  } catch (const BattleFailure&) {
    return Next::MainScreen;
  } catch (const ProgramFailure& f) {
    showGeneralError(f.code(), f.location());
  } catch (const std::exception& e) {
    showGeneralError(failureCode(e), locationOf(next));
  }
}

ProgramOutcome runProgram(Platform& platform) {
  bool newPopulation = false;
  for (;;) {
    // Every start and restart works on fresh settings and run values.
    auto app = std::make_unique<App>(platform);
    try {
      Next next;
      try {
        next = startUp(*app, newPopulation);
      } catch (const ProgramEnd&) {
        throw;
      } catch (const std::exception& e) {
        showGeneralError(failureCode(e), kAtStartUp);
      }
      while (next != Next::Restart && next != Next::NewPopulation) {
        if (next == Next::End) return {};
        next = runStep(*app, next);
      }
      newPopulation = next == Next::NewPopulation;
    } catch (ProgramEnd& end) {
      showLastLines(*app, end);
      return {end.lines(), end.status(), end.endingSignal()};
    }
  }
}

}  // namespace kestrune
