#pragma once
// The ranking of a population: every warrior benchmarked against the same opponent files, as B does
// it for one, and the warriors sorted by their adjusted score.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "genome/WarriorFile.h"
#include "platform/processes/RunPool.h"
#include "simulator/Benchmark.h"

namespace kestrune {

struct Settings;

struct RankEntry {
  Cell cell;
  std::string cellCode;     // "Ab"
  std::string warriorPath;  // the path the runs are given: "warcode/Ab.red"
  std::string name;         // the name the benchmark looks for in the reports (its ";name " line)
  int lines = 0;            // instruction lines of the warrior
  // The benchmark's adjusted score; nothing when the benchmark gave no scores.
  std::optional<double> adjusted;
  ResultTotals totals;  // rounds won, lost and tied over all opponents (when there are scores)
};

// The entry of the warrior file at `path`, found in `cell`, not yet scored; nothing when the file
// cannot be read.
std::optional<RankEntry> rankEntry(Cell cell, const std::string& path);

// The warriors of the population: every occupied cell of the grid, column by column and each column
// from its first row.
std::vector<RankEntry> populationWarriors(const Settings& settings);

// Benchmarks every warrior against every opponent on the pool (the warrior first, the opponent
// second, the benchmark's command line) and fills in the adjusted scores and totals. `progress(done,
// total)` is called as runs end; `stop` is asked between waits: when it answers true every run is
// ended and the answer is false (the entries are then not to be used).
bool benchmarkWarriors(const Settings& settings, std::vector<RankEntry>& entries,
                       const std::vector<std::string>& opponents, RunPool& pool,
                       const std::function<void(std::size_t, std::size_t)>& progress, const std::function<bool()>& stop,
                       int wakeFd = -1);

// Fills in the entry's adjusted score and totals from the joined output of its benchmark runs (one
// per opponent, in the opponents' order), as benchmarkWarriors does.
void scoreRankEntry(const Settings& settings, RankEntry& entry, const std::string& output);

// Highest adjusted score first, warriors without scores last; equal scores in cell order.
void sortRanking(std::vector<RankEntry>& entries);

// The table as printed: a header line, then one line per entry (the first `top` only, when given),
// in the columns of the ranking (Ranking.cpp: rank, cell, warrior name, adjusted score, wins,
// losses, ties and lines); "-" where the benchmark gave no scores.
std::vector<std::string> rankTableLines(const std::vector<RankEntry>& entries, std::optional<int> top = std::nullopt);

// The whole table as CSV lines: a header line of the columns' CSV names and one line per entry;
// empty fields where there are no scores; fields quoted where they need it.
std::vector<std::string> rankCsvLines(const std::vector<RankEntry>& entries);
// The same with more columns after those: their names, and the fields of the entry at an index.
std::vector<std::string> rankCsvLines(const std::vector<RankEntry>& entries,
                                      const std::vector<std::string>& moreColumns,
                                      const std::function<std::vector<std::string>(std::size_t)>& moreFields);
// (Its lines are read with csvRecordFields, base/Text.h.)
// The ranking's own columns: the first fields of every line of such a table.
std::size_t rankColumnCount();
// The entry the first rankColumnCount() fields of such a line give back (its cell code, name, scores
// and lines; no scores when those fields are empty). Nothing when there are fewer fields, a number
// cannot be read, or only some of the scores are there.
std::optional<RankEntry> rankEntryOfCsvFields(const std::vector<std::string>& fields);
// The same of a line of a table read by its columns' names: `field(csvName)` answers the line's field
// of that column, or nothing when the table has no such column (the entry keeps that part's default).
// Nothing when a field cannot be read, or only some of the scores are there.
std::optional<RankEntry> rankEntryOfNamedFields(
    const std::function<std::optional<std::string>(const std::string& csvName)>& field);

// A number as the report shows it, without the sign position: "225", "187.5", "-3".
std::string plainNumberText(double value);

}  // namespace kestrune
