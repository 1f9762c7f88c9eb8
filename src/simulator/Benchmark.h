#pragma once
// The benchmark: a warrior against every file of the benchmark mask, one pMARS run each, scored from
// the runs' reports. The benchmark screen (B on the main screen) and `kestrune rank` both make the
// commands, read the reports and compute the adjusted score with the functions below, so the two
// always agree. runBenchmark is the whole benchmark of one warrior, output file included, for the
// screen; the ranking runs many warriors' benchmarks on one pool (simulator/Ranking.h).
#include <functional>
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

// What a benchmark tells as it goes, and whether to stop: the screen shows it.
class BenchmarkWatcher {
 public:
  virtual ~BenchmarkWatcher() = default;
  // The run against this opponent (as benchmarkOpponents gives it) is about to start. The runs start
  // in opponent order.
  virtual void starting(const std::string& opponent) { (void)opponent; }
  // A run ended having written `text` on its error output (never empty); in the order the runs end.
  virtual void errorOutput(const std::string& text) { (void)text; }
  // Asked between waits (at least every 50 ms) while the runs go on: true ends them all.
  virtual bool stopWanted() { return false; }
};

// How a benchmark ended.
struct BenchmarkOutcome {
  enum class End {
    Stopped,   // stopped while the runs went on: nothing to show, no output file
    NoScores,  // no scores: no rounds, no opponents, or no output file (`failure` says why)
    Report,    // the report was read (it may still be cut short: then there are no scores)
  };
  End end = End::NoScores;
  // Why there is no output file to read, as the line shown before the report's absence:
  // "cannot create temp$tst.out: Permission denied". Empty when there is nothing to say.
  std::string failure;
  std::string name;        // the warrior's name the report was read for (benchmarkName)
  BenchmarkReport report;  // when the report was read
  std::optional<double> adjusted;
};

// The benchmark of the warrior at `warriorPath` against every file of the settings' mask, one run
// each on the pool. pMARS is handed the name the file has on disk. The output file (the settings'
// temporary name with ".out") is removed first; once the runs have all ended it holds their reports
// in opponent order, as appending each run's output to it would have left it; it is read back and
// removed again, except when the report is cut short (it stays to be looked at). A stop leaves no
// output file. Throws ProgramFailure when the warrior's file cannot be read for its name.
BenchmarkOutcome runBenchmark(const Settings& settings, RunPool& pool, const std::string& warriorPath,
                              BenchmarkWatcher& watcher);

}  // namespace kestrune
