#include "simulator/Benchmark.h"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "base/Failures.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"
#include "simulator/Simulator.h"

namespace kestrune {

namespace {

constexpr int kBarWidth = 40;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match, * for any run of characters and ? for one, letters without regard to case.
bool matches(const std::string& pattern, const std::string& name) {
  // Only the last * needs remembering: starP is its place and starN the end of the text it covers.
  // On a mismatch it takes one more character and matching resumes behind it. "*.red" against
  // "a.b.red" first tries the dot after "a", fails at 'b', and ends with * covering "a.b".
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
  // Once the name is used up, only stars may be left in the pattern, since they alone match
  // nothing.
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
    // Returning early leaves the counts not reached at their default 0. After the last number `at`
    // is npos, and a search from there finds nothing, which ends the loop in the same way.
    at = results.find_first_not_of(" \t", at);
    if (at == std::string::npos) return;
    std::size_t end = results.find_first_of(" \t", at);
    *count = parseNumber(std::string_view(results).substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
}

// The finite test and the bound make the cast to a 64-bit integer valid and leave room for
// adjustedScore to multiply by 1000.
bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e12; }

// The pool as the benchmark uses it: every start is told first.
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
    // With an error code, a file that cannot be examined is left out instead of ending the search
    // with an exception.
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
  // The loop also ends when reading fails, so this test keeps a read error from passing for a file
  // without a name.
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
  // A range reaching past the last result gives just the results there are.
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
    // `next` already points behind the warrior's line, and two more lines are needed. With 5 lines
    // and that line at index 3, next is 4 and 6 > 5 marks the report as cut short.
    if (next + 2 > lines.size()) {  // the output ends inside a report group
      report.cutShort = true;
      break;
    }
    const std::string& b = lines[next++];
    const std::string& c = lines[next++];
    // Tested only after all three lines are taken; otherwise the opponent's line of a skipped
    // group could be read as the start of a new one.
    if (a.find(name) == std::string::npos) continue;

    BenchmarkRow row;
    std::size_t by = b.find(" by ");
    row.opponentName = by == std::string::npos ? "" : b.substr(0, by + 1);
    // The value is there because the line was found to hold "scores " above.
    row.ownScore = *scoreAfterLabel(a);
    std::optional<double> theirs = scoreAfterLabel(b);
    if (!theirs) {
      // Without the label the score is read from a fixed column. The length test must come first,
      // as substr throws when its start lies beyond the end.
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
  // Written as !(rounds > 0) so that NaN is refused too; rounds <= 0 would let it pass.
  if (report.cutShort || report.rows.empty() || !(rounds > 0)) return std::nullopt;
  const double total = report.total;
  const auto count = static_cast<std::int64_t>(report.rows.size());
  // Whole numbers are divided as integers, so floating-point error cannot push an exact tenth down
  // to the one below. A total of 500 over 3 rows of 100 rounds gives 500000 / 300 = 1666, so
  // 166.6.
  if (isWhole(total) && isWhole(rounds)) {
    std::int64_t n = static_cast<std::int64_t>(total) * 1000;
    std::int64_t d = count * static_cast<std::int64_t>(rounds);
    std::int64_t q = n / d;
    // Integer division cuts toward zero, so a negative quotient with a remainder needs one less:
    // -1666 becomes -1667, giving -166.7.
    if (n % d != 0 && n < 0) --q;  // rounded down, also below zero
    return static_cast<double>(q) / 10;
  }
  return std::floor(10 * (total / static_cast<double>(count)) / (rounds / 100)) / 10;
}

std::string benchmarkRowText(const BenchmarkRow& row, double rounds) {
  std::string text = fit(row.opponentName, 15) + " " + scoreField(row.opponentScore) + scoreField(row.ownScore) + "  " +
                     fit(row.results, 12);
  if (row.ownScore != 0) {
    // A score of three times the rounds fills the bar: 150 in 100 rounds gives 40 * 150 / 300 = 20
    // stars. Higher scores are capped at kBarWidth before the cast, and negative ones draw no bar.
    double stars = std::floor(kBarWidth * row.ownScore / (3 * rounds));
    if (stars >= 1) text += std::string(static_cast<std::size_t>(std::min<double>(stars, kBarWidth)), '*');
  }
  return text;
}

// Adds up whatever rows were read, also for a report cut short, so callers must look at cutShort
// themselves.
ResultTotals resultTotals(const BenchmarkReport& report) {
  ResultTotals totals;
  for (const auto& row : report.rows) {
    totals.wins += row.wins;
    totals.losses += row.losses;
    totals.ties += row.ties;
  }
  return totals;
}

BenchmarkOutcome runBenchmark(const Settings& settings, RunPool& pool, const std::string& warriorPath,
                              BenchmarkWatcher& watcher) {
  using End = BenchmarkOutcome::End;
  BenchmarkOutcome outcome;
  const std::string outputFile = settings.tempBaseName + ".out";
  // No rounds fight nothing and give nothing to score.
  if (!(settings.benchmarkRounds > 0)) return outcome;

  const Removal old = removeFileReporting(outputFile);
  // What is left under the output file's name (a directory, a file that cannot be removed) cannot
  // be this benchmark's output file: there will be no scores.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(resolvePath(outputFile), ec))) {
    outcome.failure = "cannot create " + outputFile + ": " + (old.reason.empty() ? "it cannot be removed" : old.reason);
    return outcome;
  }
  const std::vector<std::string> opponents = benchmarkOpponents(settings.benchmarkMask);
  const std::vector<Command> commands = benchmarkCommands(settings, resolvePath(warriorPath), opponents);
  std::size_t started = 0;
  AnnouncingPool announcing(pool, [&] { watcher.starting(opponents[started++]); });
  auto ended = [&](std::size_t, const RunResult& result) {
    if (!result.errorTail.empty()) watcher.errorOutput(result.errorTail);
  };
  std::optional<std::vector<RunResult>> results =
      runInOrderWatching(announcing, commands, ended, {}, [&] { return watcher.stopWanted(); });
  if (!results) {
    outcome.end = End::Stopped;
    return outcome;
  }

  outcome.name = benchmarkName(warriorPath);
  // Without opponents no run wrote to the output file: there is none.
  if (commands.empty()) return outcome;
  const std::string output = joinedOutput(*results, 0, results->size());
  try {
    writeFileAtomic(outputFile, output);
  } catch (const IoError& e) {
    outcome.failure = std::string("cannot create ") + e.what();  // a file that cannot be written cannot be read
    return outcome;
  }
  outcome.end = End::Report;
  outcome.report = readBenchmarkReport(output, outcome.name);
  if (outcome.report.cutShort) return outcome;
  removeFile(outputFile);
  outcome.adjusted = adjustedScore(outcome.report, settings.benchmarkRounds);
  return outcome;
}

}  // namespace kestrune
