#include "simulator/Benchmark.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "frame/App.h"
#include "frame/Failures.h"
#include "frame/Text.h"
#include "platform/Files.h"
#include "platform/LineReader.h"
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

// The selected warrior's name from its ";name " line (the first one with a name after it), or empty.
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

bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e12; }

// The average own score per opponent scaled to 100 rounds, rounded down to one decimal.
double adjustedScore(double total, int count, double rounds) {
  if (isWhole(total) && isWhole(rounds)) {
    std::int64_t n = static_cast<std::int64_t>(total) * 1000;
    std::int64_t d = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(rounds);
    std::int64_t q = n / d;
    if (n % d != 0 && ((n < 0) != (d < 0))) --q;
    return static_cast<double>(q) / 10;
  }
  return std::floor(10 * (total / count) / (rounds / 100)) / 10;
}

void noScores(App& app) {
  app.screen.printLine(kNoScores);
  app.screen.print(kPressAnyKey);
  app.console.waitKey();
}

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

  // Zero rounds fight nothing and give nothing to score.
  if (rounds == 0) {
    noScores(app);
    return;
  }

  // One battle per opponent file, each report appended to the output file. The "vs" lines name the
  // warrior as given; pMARS is handed the name the file really has.
  removeFile(outputFile);
  const std::string realPath = resolvePath(warriorPath);
  for (const auto& opponent : benchmarkOpponents(s.benchmarkMask)) {
    screen.printLine(warriorPath + " vs " + opponent);
    app.console.refresh();
    try {
      app.runner.run(benchmarkCommand(app, realPath, opponent));
    } catch (const RunFailure&) {
      noScores(app);  // the output file cannot be written: what it holds is no report of this run
      return;
    }
  }

  const std::string name = benchmarkName(warriorPath);
  auto output = readOwnFile(outputFile);
  if (!output) {
    noScores(app);
    return;
  }

  screen.clear();
  screen.newLine();
  screen.printLine(kHeader + name);
  screen.printLine(kRule);

  double total = 0;
  int count = 0;
  const std::vector<std::string> lines = splitLines(*output);
  std::size_t next = 0;
  while (next < lines.size()) {
    const std::string& a = lines[next++];
    if (a.find("scores ") == std::string::npos) continue;
    if (next + 2 > lines.size()) {  // the file ends inside a report group
      noScores(app);
      return;
    }
    const std::string& b = lines[next++];
    const std::string& c = lines[next++];
    if (a.find(name) == std::string::npos) continue;

    std::size_t by = b.find(" by ");
    std::string opponentName = by == std::string::npos ? "" : b.substr(0, by + 1);
    double own = *scoreAfterLabel(a);
    std::optional<double> theirs = scoreAfterLabel(b);
    if (!theirs) {
      if (b.size() < 6) {
        noScores(app);
        return;
      }
      theirs = parseNumber(std::string_view(b).substr(6));
    }
    if (c.size() < 8) {
      noScores(app);
      return;
    }
    total += own;
    ++count;

    std::string row = fit(opponentName, 15) + " " + scoreField(*theirs) + scoreField(own) + "  " + fit(c.substr(8), 12);
    if (own != 0) {
      double stars = std::floor(kBarWidth * own / (3 * rounds));
      if (stars >= 1) row += std::string(static_cast<std::size_t>(std::min<double>(stars, kBarWidth)), '*');
    }
    screen.printLine(row);
  }

  screen.printLine(kRule);
  removeFile(outputFile);
  if (count > 0) screen.print("Adjusted Score:" + longNumberText(adjustedScore(total, count, rounds)) + " ");
  screen.print(kPressAnyKey);
  app.console.waitKey();
}

}  // namespace kestrune
