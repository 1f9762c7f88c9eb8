/*
 * Runs a benchmark of one warrior and shows its course and result on the screen. benchmarkWarrior
 * clears the screen and hands runBenchmark a ScreenWatcher, whose callbacks print each battle and
 * its error output and poll the keyboard for a stop. The outcome then decides what follows: a
 * return at once, a no-scores message, or the report table.
 */
#include "ui/BenchmarkScreen.h"

#include <string>

#include "base/App.h"
#include "base/Text.h"
#include "simulator/Benchmark.h"
#include "ui/RunErrorOutput.h"

namespace kestrune {

namespace {

constexpr const char* kHeader = "Opponent         Scores    Results    Performance of ";
constexpr const char* kRule = "--------         ------    -------    ---------=---------=---------=---------=";
constexpr const char* kNoScores = "No scores, check test directory";
constexpr const char* kPressAnyKey = "  (press any key)";

void noScores(App& app) {
  app.screen.printLine(kNoScores);
  app.screen.print(kPressAnyKey);
  app.console.waitKey();
}

// The runs as they go: each announced as it starts, what one wrote on its error output shown when
// it ends; any key stops them (the keys never reach the runs). The "vs" lines name the warrior as
// given.
class ScreenWatcher final : public BenchmarkWatcher {
 public:
  ScreenWatcher(App& app, const std::string& warriorPath) : app_(app), warriorPath_(warriorPath) {}
  void starting(const std::string& opponent) override {
    app_.screen.printLine(warriorPath_ + " vs " + opponent);
    app_.console.refresh();
  }
  void errorOutput(const std::string& text) override {
    showRunErrorOutput(app_.screen, text);
    app_.console.refresh();
  }
  bool stopWanted() override { return app_.console.pollKey().has_value(); }

 private:
  App& app_;
  const std::string& warriorPath_;
};

}  // namespace

void benchmarkWarrior(App& app, const std::string& warriorPath) {
  ScreenModel& screen = app.screen;
  screen.colour(kLightGrey, kBlack);
  screen.clear();
  screen.newLine();
  screen.printLine("Testing redcode... (don't press any keys)");
  app.console.refresh();

  // The watcher keeps references to app and warriorPath, so both must outlive it; here they do, as
  // it lives only within this call.
  ScreenWatcher watcher(app, warriorPath);
  const BenchmarkOutcome outcome = runBenchmark(app.settings, app.pool, warriorPath, watcher);
  switch (outcome.end) {
    case BenchmarkOutcome::End::Stopped: return;  // nothing is reported
    case BenchmarkOutcome::End::NoScores:
      if (!outcome.failure.empty()) screen.printLine(outcome.failure);
      noScores(app);
      return;
    case BenchmarkOutcome::End::Report: break;
  }

  screen.clear();
  screen.newLine();
  screen.printLine(kHeader + outcome.name);
  screen.printLine(kRule);
  for (const auto& row : outcome.report.rows) screen.printLine(benchmarkRowText(row, app.settings.benchmarkRounds));
  // A report cut short keeps the rows printed so far, and the no-scores message takes the place of
  // the closing rule and the adjusted score.
  if (outcome.report.cutShort) {
    noScores(app);
    return;
  }

  screen.printLine(kRule);
  // The score is printed without a line end, so the key prompt follows on the same row.
  if (outcome.adjusted) screen.print("Adjusted Score:" + longNumberText(*outcome.adjusted) + " ");
  screen.print(kPressAnyKey);
  app.console.waitKey();
}

}  // namespace kestrune
