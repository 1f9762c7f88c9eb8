#include "ui/Evolution.h"

#include <chrono>

#include "ui/EvolutionScreen.h"
#include "evolution/Grid.h"
#include "ui/GridScreen.h"
#include "base/Failures.h"

namespace kestrune {

namespace {

// The evolution screen as a listener of the engine and its control: the screen model follows every
// event; the terminal is brought up to date at most about 30 times a second, so that drawing never
// holds up the battles; a key ends the evolution.
class ScreenListener final : public EngineListener, public EngineControl {
 public:
  explicit ScreenListener(App& app) : app_(app) {}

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
  // meanwhile also wakes the engine's next wait, and after a wait it is looked at at once.
  bool stopRequested() override {
    showNow();
    return app_.console.takeWaitingKeySoon().has_value();
  }
  bool stopRequestedAfterWait() override {
    showNow();
    return app_.console.takeWaitingKey().has_value();
  }
  int wakeFd() override { return app_.console.inputFd(); }
  void showNow() override {
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < kFrame) return;
    app_.console.refresh();
    lastShown_ = now;
    shown_ = true;
  }
  // An empty grid: only a key can end the evolution.
  void idle() override { app_.console.waitKey(); }

 private:
  static constexpr std::chrono::milliseconds kFrame{33};
  App& app_;
  std::chrono::steady_clock::time_point lastShown_{};
  bool shown_ = false;
};

}  // namespace

Next runEvolution(App& app) {
  drawEvolutionScreen(app);
  ScreenListener listener(app);
  EngineInputs inputs{app.settings, app.run, app.random, app.pool};
  try {
    // A battle that fails ends the evolution, its iteration uncounted; the counters keep their values
    // for the next quit.
    runEngine(inputs, listener, {&listener});
  } catch (const ReproductionFailure& f) {
    handleReproductionFailure(app, f.parentPath, f.childPath, f.parentName, f.childName);
  } catch (const ChildWriteFailure& f) {
    handleChildWriteFailure(app, f.parentName, f.childName, f.error);
  }
  return Next::MainScreen;
}

}  // namespace kestrune
