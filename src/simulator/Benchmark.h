#pragma once
// The benchmark: a warrior against every file of the benchmark mask, one pMARS run each, scored from
// the runs' reports. The benchmark screen (B on the main screen) and `kestrune rank` both read the
// reports and compute the adjusted score with the functions below, so the two always agree.
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/Command.h"
#include "platform/processes/RunPool.h"

namespace kestrune {

struct Settings;

// The opponent files of a benchmark: every regular file matching the mask (its last part may hold the
// wildcards * and ?, letters match without regard to case; a directory part names the directory to
// look in), in name order, each as the mask's directory part followed by the file's name.
std::vector<std::string> benchmarkOpponents(const std::string& mask);

// The warrior's name as its file gives it on the first ";name " line with a name after it; empty
// when there is none. Throws ProgramFailure when the file cannot be read.
std::string benchmarkName(const std::string& warriorPath);

// The pMARS runs of a benchmark of the warrior, one per opponent in the opponents' order.
std::vector<Command> benchmarkCommands(const Settings& settings, const std::string& warriorPath,
                                       const std::vector<std::string>& opponents);

// The outputs of runs joined one after the other, as appending them to one file would: the text of
// the benchmark's output file.
std::string joinedOutput(const std::vector<RunResult>& results, std::size_t first, std::size_t count);

// One row of the report: a report group of the output (the warrior's line, the opponent's, the
// results line).
struct BenchmarkRow {
  std::string opponentName;  // the opponent's line up to the space before its first " by "
  double opponentScore = 0;
  double ownScore = 0;
  std::string results;  // the results line without its first 8 characters
  // The three counts of the results: rounds the warrior won, lost (the opponent won) and tied.
  double wins = 0;
  double losses = 0;
  double ties = 0;
};

struct BenchmarkReport {
  std::vector<BenchmarkRow> rows;  // in the order of the output
  // The output ended inside a report group or held a line too short to read: there are no scores
  // (the rows read before that place are kept, as the screen shows them).
  bool cutShort = false;
  double total = 0;  // the warrior's own scores over the rows (raw pMARS scores)
};

// Reads the report groups of the warrior named `name` from the collected pMARS reports (an empty
// name is found in every line).
BenchmarkReport readBenchmarkReport(const std::string& output, const std::string& name);

// The adjusted score: the warrior's average score per opponent scaled to 100 rounds, rounded down to
// one decimal. Nothing when there are no scores: no rows, a report cut short, or rounds not above 0.
std::optional<double> adjustedScore(const BenchmarkReport& report, double rounds);

// A row as the report screen shows it: name, the two scores, the results and the bar.
std::string benchmarkRowText(const BenchmarkRow& row, double rounds);

// The sums of the three result counts over the rows.
struct ResultTotals {
  double wins = 0;
  double losses = 0;
  double ties = 0;
};
ResultTotals resultTotals(const BenchmarkReport& report);

}  // namespace kestrune
