#pragma once
// The one context object of a run: settings, run values, the grid cache and the platform services.
// A restart builds a fresh App.
#include <array>
#include <string>

#include "base/Settings.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/processes/Command.h"
#include "platform/processes/RunPool.h"
#include "platform/terminal/Console.h"

namespace kestrune {

struct Platform {
  Console& console;
  RandomSource& random;
  CommandRunner& runner;
  Clock& clock;
  RunPool& pool;  // concurrent quiet runs: battles, benchmarks
};

// Lineage codes of the cells as last drawn; "  " marks an empty cell. Indexed [x][y], 1..21 used.
struct GridCache {
  std::array<std::array<std::string, 22>, 22> codes;
  GridCache() {
    for (auto& col : codes) col.fill("  ");
  }
  std::string& at(int x, int y) { return codes[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]; }
};

struct App {
  explicit App(Platform& p)
      : console(p.console),
        screen(p.console.screen()),
        random(p.random),
        runner(p.runner),
        clock(p.clock),
        pool(p.pool) {}

  Settings settings;
  RunState run;
  GridCache gridCache;

  Console& console;
  ScreenModel& screen;
  RandomSource& random;
  CommandRunner& runner;
  Clock& clock;
  RunPool& pool;

  std::string restartFile() const { return settings.warriorDir + "/restart.dat"; }
};

// Where control goes next. Every screen returns one of these to the program's top-level loop.
enum class Next {
  MainScreen,
  ParametersMenu,
  StartEvalMenu,
  InstructionMenu,
  OtherMenu,
  CreatePopulation,  // the creation of a starting population (start-up found no population)
  FinishStartUp,     // the rest of the start-up after a creation ends or is declined, then the main screen
  EnsureTestWarriorThenParameters,  // the test warrior written where a test needs it, then the Parameters menu
  Quit,                             // the quitting work (the counters saved after a simulator run), then the end
  QuitAndRestart,                   // the same, then a restart (Reload, Restore defaults, a new grid size)
  Restart,                          // rebuild everything from the start-up sequence
  NewPopulation,                    // the same, then the creation of a starting population (Begin new population)
  End                               // the program ends
};

}  // namespace kestrune
