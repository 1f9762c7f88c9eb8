#include "simulator/Benchmark.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/App.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"
#include "simulator/Simulator.h"

namespace kestrune {

namespace {

constexpr const char* kHeader = "Opponent         Scores    Results    Performance of ";
constexpr const char* kRule = "--------         ------    -------    ---------=---------=---------=---------=";
constexpr const char* kNoScores = "No scores, check test directory";
constexpr const char* kPressAnyKey = "  (press any key)";
constexpr int kBarWidth = 40;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match, * for any run of characters and ? for one, letters without regard to case.
bool matches(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Pads with spaces or cuts to exactly `width` characters.
std::string fit(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A score as its field of the report: the number text and three spaces, cut to 4 characters.
std::string scoreField(double score) { return fit(numberText(score) + "   ", 4); }

// The number the text after the first "scores " begins with, or nothing when there is no "scores ".
std::optional<double> scoreAfterLabel(const std::string& line) {
  std::size_t at = line.find("scores ");
  if (at == std::string::npos) return std::nullopt;
  return parseNumber(std::string_view(line).substr(at + 7));
}

// The first three blank-separated numbers of a results text; 0 for those missing.
void readResultCounts(const std::string& results, BenchmarkRow& row) {
  double* counts[] = {&row.wins, &row.losses, &row.ties};
  std::size_t at = 0;
  for (double* count : counts) {
    at = results.find_first_not_of(" \t", at);
    if (at == std::string::npos) return;
    std::size_t end = results.find_first_of(" \t", at);
    *count = parseNumber(std::string_view(results).substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
}

bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e12; }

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

std::vector<std::string> benchmarkOpponents(const std::string& mask) {
  std::size_t slash = mask.rfind('/');
  std::string prefix = slash == std::string::npos ? "" : mask.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  std::string dir = prefix.empty() ? "." : (prefix == "/" ? "/" : prefix.substr(0, prefix.size() - 1));
  std::vector<std::string> found;
  if (pattern.empty()) return found;
  for (const auto& name : listDirectory(dir)) {
    if (name[0] == '.' && pattern[0] != '.') continue;  // hidden files only when asked for
    if (!matches(pattern, name)) continue;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(resolvePath(dir) + "/" + name, ec)) continue;
    found.push_back(prefix + name);
  }
  return found;
}

std::string benchmarkName(const std::string& warriorPath) {
  // Read line by line up to the name line: no more of the file is held than one line.
  LineReader reader(warriorPath);
  if (!reader.isOpen()) throw ProgramFailure(kErrorFileNotFound, kAtBenchmark, "cannot read " + warriorPath);
  std::string line;
  while (reader.next(line))
    if (line.size() > 6 && line.compare(0, 6, ";name ") == 0) return line.substr(6);
  if (reader.failed()) throw ProgramFailure(kErrorFileNotFound, kAtBenchmark, "cannot read " + warriorPath);
  return "";
}

std::vector<Command> benchmarkCommands(const Settings& settings, const std::string& warriorPath,
                                       const std::vector<std::string>& opponents) {
  std::vector<Command> commands;
  commands.reserve(opponents.size());
  for (const auto& opponent : opponents) commands.push_back(benchmarkCommand(settings, warriorPath, opponent));
  return commands;
}

std::string joinedOutput(const std::vector<RunResult>& results, std::size_t first, std::size_t count) {
  std::string text;
  for (std::size_t i = first; i < first + count && i < results.size(); ++i) text += results[i].output;
  return text;
}

BenchmarkReport readBenchmarkReport(const std::string& output, const std::string& name) {
  BenchmarkReport report;
  const std::vector<std::string> lines = splitLines(output);
  std::size_t next = 0;
  while (next < lines.size()) {
    const std::string& a = lines[next++];
    if (a.find("scores ") == std::string::npos) continue;
    if (next + 2 > lines.size()) {  // the output ends inside a report group
      report.cutShort = true;
      break;
    }
    const std::string& b = lines[next++];
    const std::string& c = lines[next++];
    if (a.find(name) == std::string::npos) continue;

    BenchmarkRow row;
    std::size_t by = b.find(" by ");
    row.opponentName = by == std::string::npos ? "" : b.substr(0, by + 1);
    row.ownScore = *scoreAfterLabel(a);
    std::optional<double> theirs = scoreAfterLabel(b);
    if (!theirs) {
      if (b.size() < 6) {
        report.cutShort = true;
        break;
      }
      theirs = parseNumber(std::string_view(b).substr(6));
    }
    row.opponentScore = *theirs;
    if (c.size() < 8) {
      report.cutShort = true;
      break;
    }
    row.results = c.substr(8);
    readResultCounts(row.results, row);
    report.total += row.ownScore;
    report.rows.push_back(std::move(row));
  }
  return report;
}

std::optional<double> adjustedScore(const BenchmarkReport& report, double rounds) {
  if (report.cutShort || report.rows.empty() || !(rounds > 0)) return std::nullopt;
  const double total = report.total;
  const auto count = static_cast<std::int64_t>(report.rows.size());
  if (isWhole(total) && isWhole(rounds)) {
    std::int64_t n = static_cast<std::int64_t>(total) * 1000;
    std::int64_t d = count * static_cast<std::int64_t>(rounds);
    std::int64_t q = n / d;
    if (n % d != 0 && n < 0) --q;  // rounded down, also below zero
    return static_cast<double>(q) / 10;
  }
  return std::floor(10 * (total / static_cast<double>(count)) / (rounds / 100)) / 10;
}

std::string benchmarkRowText(const BenchmarkRow& row, double rounds) {
  std::string text = fit(row.opponentName, 15) + " " + scoreField(row.opponentScore) + scoreField(row.ownScore) + "  " +
                     fit(row.results, 12);
  if (row.ownScore != 0) {
    double stars = std::floor(kBarWidth * row.ownScore / (3 * rounds));
    if (stars >= 1) text += std::string(static_cast<std::size_t>(std::min<double>(stars, kBarWidth)), '*');
  }
  return text;
}

ResultTotals resultTotals(const BenchmarkReport& report) {
  ResultTotals totals;
  for (const auto& row : report.rows) {
    totals.wins += row.wins;
    totals.losses += row.losses;
    totals.ties += row.ties;
  }
  return totals;
}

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
