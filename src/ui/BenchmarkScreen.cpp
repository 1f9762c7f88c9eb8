#include "ui/BenchmarkScreen.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/App.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "simulator/Benchmark.h"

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

// What a run wrote on its error output, shown at the cursor as a plain text screen would show it
// (tabs to the next multiple of eight, carriage returns dropped).
void showErrorOutput(ScreenModel& screen, const std::string& text) {
  std::string run;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\t') {
      screen.print(run);
      run.clear();
      int spaces = 8 - (screen.cursorColumn() - 1) % 8;
      screen.print(std::string(static_cast<std::size_t>(spaces), ' '));
    } else {
      run += c;
    }
  }
  screen.print(run);
}

// The pool as the benchmark uses it: every start is announced first.
class AnnouncingPool final : public RunPool {
 public:
  AnnouncingPool(RunPool& pool, std::function<void()> announce) : pool_(pool), announce_(std::move(announce)) {}
  int capacity() const override { return pool_.capacity(); }
  int active() const override { return pool_.active(); }
  std::uint64_t start(const Command& command) override {
    announce_();
    return pool_.start(command);
  }
  std::optional<RunResult> waitAny(int timeoutMs, int wakeFd) override { return pool_.waitAny(timeoutMs, wakeFd); }
  void cancelAll() override { pool_.cancelAll(); }

 private:
  RunPool& pool_;
  std::function<void()> announce_;
};

}  // namespace

void benchmarkWarrior(App& app, const std::string& warriorPath) {
  ScreenModel& screen = app.screen;
  const Settings& s = app.settings;
  const std::string outputFile = s.tempBaseName + ".out";
  const double rounds = s.benchmarkRounds;

  screen.colour(kLightGrey, kBlack);
  screen.clear();
  screen.newLine();
  screen.printLine("Testing redcode... (don't press any keys)");
  app.console.refresh();

  // No rounds fight nothing and give nothing to score.
  if (!(rounds > 0)) {
    noScores(app);
    return;
  }

  // One run per opponent file on the pool. Each run is announced as it starts (the runs start in
  // opponent order); what a run wrote on its error output is shown when it ends. The "vs" lines name
  // the warrior as given; pMARS is handed the name the file really has.
  const Removal old = removeFileReporting(outputFile);
  // What is left under the output file's name (a directory, a file that cannot be removed) cannot
  // be this benchmark's output file: there will be no scores, and the screen says why.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(resolvePath(outputFile), ec))) {
    screen.printLine("cannot create " + outputFile + ": " + (old.reason.empty() ? "it cannot be removed" : old.reason));
    noScores(app);
    return;
  }
  const std::string realPath = resolvePath(warriorPath);
  const std::vector<std::string> opponents = benchmarkOpponents(s.benchmarkMask);
  const std::vector<Command> commands = benchmarkCommands(s, realPath, opponents);
  std::size_t started = 0;
  AnnouncingPool pool(app.pool, [&] {
    screen.printLine(warriorPath + " vs " + opponents[started++]);
    app.console.refresh();
  });
  auto ended = [&](std::size_t, const RunResult& result) {
    if (result.errorTail.empty()) return;
    showErrorOutput(screen, result.errorTail);
    app.console.refresh();
  };
  // Any key stops the benchmark (the keys never reach the runs): nothing is reported.
  auto keyPressed = [&] { return app.console.pollKey().has_value(); };
  std::optional<std::vector<RunResult>> results = runInOrderWatching(pool, commands, ended, {}, keyPressed);
  if (!results) return;

  const std::string name = benchmarkName(warriorPath);
  // The output file holds the runs' reports in opponent order, as appending each run's output to it
  // would have left it. Without opponents no run wrote to it: there is none.
  if (commands.empty()) {
    noScores(app);
    return;
  }
  const std::string output = joinedOutput(*results, 0, results->size());
  try {
    writeFileAtomic(outputFile, output);
  } catch (const IoError& e) {
    screen.printLine(std::string("cannot create ") + e.what());
    noScores(app);  // an output file that cannot be written cannot be read
    return;
  }

  screen.clear();
  screen.newLine();
  screen.printLine(kHeader + name);
  screen.printLine(kRule);
  const BenchmarkReport report = readBenchmarkReport(output, name);
  for (const auto& row : report.rows) screen.printLine(benchmarkRowText(row, rounds));
  if (report.cutShort) {
    noScores(app);
    return;
  }

  screen.printLine(kRule);
  removeFile(outputFile);
  if (auto adjusted = adjustedScore(report, rounds)) screen.print("Adjusted Score:" + longNumberText(*adjusted) + " ");
  screen.print(kPressAnyKey);
  app.console.waitKey();
}

}  // namespace kestrune
