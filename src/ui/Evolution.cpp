#include "ui/Evolution.h"

#include <poll.h>

#include <chrono>

#include "base/Failures.h"
#include "evolution/Grid.h"
#include "platform/Signals.h"
#include "ui/EvolutionScreen.h"
#include "ui/GridScreen.h"
#include "ui/LastLines.h"

namespace kestrune {

namespace {

// The evolution screen as a listener of the engine and its control: the screen model follows every
// event; the terminal is brought up to date at most about 30 times a second, so that drawing never
// holds up the battles; a key ends the evolution.
class ScreenListener final : public EngineListener, public EngineControl {
 public:
  ScreenListener(App& app, int stopFd) : app_(app), stopFd_(stopFd) {}

  void status(const RunState&) override { showStatusLines(app_); }
  void battle(const std::string& actorName, const std::string& neighbourName) override {
    showBattleLine(app_, actorName, neighbourName);
  }
  void scores(const std::string& actorName, int a, const std::string& neighbourName, int b) override {
    showScoreLines(app_, actorName, a, neighbourName, b);
  }
  void removal(Cell c, const std::string& name) override { showRemoval(app_, c, name); }
  void birth(Cell c, const std::string& name) override { showNewWarrior(app_, c, name); }

  // Any key ends the evolution (Ctrl-C too: in the terminal's raw mode it is a key like any other).
  // Before each batch of attempts the terminal is looked at every few milliseconds; a key typed
  // meanwhile also wakes the engine's next wait, and after a wait it is looked at at once. A signal
  // that ends the program (SIGHUP, SIGTERM, SIGINT) ends the evolution as a key does; it is looked
  // at first, as the terminal may be gone. So does a terminal found gone (TerminalLost), which
  // counts as a SIGHUP, and a signal taken at the screen just before the evolution began.
  bool stopRequested() override {
    if (signals::StopOnSignals::requested()) return true;
    showNow();
    try {
      return app_.console.takeWaitingKeySoon().has_value();
    } catch (const EndingSignal& e) {
      signals::noteEnding(e.signal());
      return true;
    }
  }
  bool stopRequestedAfterWait() override {
    if (signals::StopOnSignals::requested()) return true;
    showNow();
    try {
      return app_.console.takeWaitingKey().has_value();
    } catch (const EndingSignal& e) {
      signals::noteEnding(e.signal());
      return true;
    }
  }
  int wakeFd() override { return app_.console.inputFd(); }
  void showNow() override {
    const auto now = app_.clock.now();
    if (shown_ && now - lastShown_ < kFrame) return;
    app_.console.refresh();
    lastShown_ = now;
    shown_ = true;
  }
  // An empty grid: only a key, or a signal, can end the evolution. The terminal is read through the
  // console a few times a second as well, for what reaches the program only that way (a resize).
  void idle() override {
    try {
      if (app_.console.inputFd() < 0) {
        app_.console.waitKey();  // a console with nothing to watch
        return;
      }
      app_.console.refresh();
      while (!signals::StopOnSignals::requested()) {
        struct pollfd p[2] = {{app_.console.inputFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        ::poll(p, 2, 100);
        if (app_.console.takeWaitingKey()) return;
      }
    } catch (const EndingSignal& e) {
      signals::noteEnding(e.signal());  // the evolution ends as by that signal
    }
  }

 private:
  static constexpr std::chrono::milliseconds kFrame{33};
  App& app_;
  int stopFd_;
  std::chrono::steady_clock::time_point lastShown_{};
  bool shown_ = false;
};

}  // namespace

Next runEvolution(App& app) {
  drawEvolutionScreen(app);
  int endingSignal = 0;
  {
    // While the evolution runs, SIGHUP (a closed terminal, a dropped connection), SIGTERM and SIGINT
    // end it as a key does, so that the attempts not applied leave nothing behind; the program then
    // ends by that signal. A second one ends it at once (but for the SIGHUPs of a terminal already
    // lost: one ending, however many of them come).
    signals::StopOnSignals stop;
    ScreenListener listener(app, stop.wakeFd());
    EngineInputs inputs{app.settings, app.run, app.random, app.pool};
    try {
      try {
        // A battle that fails ends the evolution, its iteration uncounted; the counters keep their
        // values for the next quit.
        runEngine(inputs, listener, {&listener});
      } catch (const ReproductionFailure& f) {
        handleReproductionFailure(f.parentPath, f.childPath, f.parentName, f.childName);
      } catch (const ChildWriteFailure& f) {
        handleChildWriteFailure(f.parentName, f.childName, f.error);
      }
    } catch (ProgramEnd& end) {
      showLastLines(app, end);  // the failure's line stands under the evolution screen
      throw;
    }
    endingSignal = signals::StopOnSignals::signal();
  }
  if (endingSignal != 0) {
    // The counters are saved as a quit saves them: the next start goes on from the iterations done.
    std::vector<std::string> lines;
    if (std::optional<std::string> why = savePopulationFileOrWhy(app))
      lines.push_back("kestrune: the counters could not be saved: " + *why);
    throw ProgramEnd(std::move(lines), 128 + endingSignal, endingSignal);
  }
  return Next::MainScreen;
}

}  // namespace kestrune
