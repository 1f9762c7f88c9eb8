#include "simulator/Ranking.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <type_traits>

#include "base/Settings.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"

namespace kestrune {

namespace {

// The runs kept in memory at once: the warriors are benchmarked in groups of about this many runs,
// each group's outputs read and dropped before the next starts, so a large population against many
// opponents needs little memory while the pool stays full.
constexpr std::size_t kRunsPerGroup = 4096;

// Instruction lines of a warrior file: those between the header and "end" of a complete warrior;
// for any other file every line that is neither blank, a comment nor "end".
int instructionLineCount(const std::string& path) {
  if (auto lines = readInstructionLines(path)) return static_cast<int>(lines->size());
  int count = 0;
  LineReader reader(path);
  std::string line;
  while (reader.next(line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == ';') continue;
    if (equalsIgnoreCase(line.substr(at, 3), "end") && line.find_first_not_of(" \t", at + 3) == std::string::npos)
      continue;
    ++count;
  }
  return count;
}

// Padded to `width` terminal columns.
std::string padLeft(const std::string& text, std::size_t width) {
  const std::size_t columns = shownColumns(text);
  return columns >= width ? text : std::string(width - columns, ' ') + text;
}
std::string padRight(const std::string& text, std::size_t width) {
  const std::size_t columns = shownColumns(text);
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

// A column of the ranking, as the table and the CSV show it.
struct RankColumn {
  const char* heading;  // the table's header
  const char* csvName;  // the CSV header
  bool left;            // padded on the right in the table (else on the left)
  bool scored;          // given only when the benchmark gave scores: "-" in the table, empty in the CSV
  // The field of an entry at a rank (the first is 1).
  std::string (*field)(const RankEntry& e, std::size_t rank);
  // Reads a CSV field back into an entry: false when it cannot be read.
  bool (*read)(RankEntry& e, const std::string& field);
  // The table's form of the field, when it differs from the CSV's.
  std::string (*shown)(std::string_view field) = nullptr;
};

// Reads a number field into `to`.
template <class T>
bool readNumber(T& to, const std::string& field) {
  const std::optional<double> v = fieldNumber(field);
  if (!v) return false;
  if constexpr (std::is_integral_v<T>) {
    if (!(*v >= std::numeric_limits<T>::min() && *v <= std::numeric_limits<T>::max())) return false;
  }
  to = static_cast<T>(*v);
  return true;
}

// The columns in their order. A new column is one entry here.
const RankColumn kRankColumns[] = {
    {"Rank", "rank", false, false, [](const RankEntry&, std::size_t rank) { return std::to_string(rank); },
     [](RankEntry&, const std::string&) { return true; }},  // a row's rank is its place
    {"Cell", "cell", true, false, [](const RankEntry& e, std::size_t) { return e.cellCode; },
     [](RankEntry& e, const std::string& f) { return e.cellCode = f, true; }},
    // A name is shown as the terminal can show it, never as terminal control, and takes the columns
    // the terminal gives it; the CSV keeps its bytes.
    {"Warrior", "name", true, false, [](const RankEntry& e, std::size_t) { return e.name; },
     [](RankEntry& e, const std::string& f) { return e.name = f, true; }, shownText},
    {"Adjusted", "adjusted", false, true, [](const RankEntry& e, std::size_t) { return plainNumberText(*e.adjusted); },
     [](RankEntry& e, const std::string& f) { return readNumber(e.adjusted.emplace(), f); }},
    {"Wins", "wins", false, true, [](const RankEntry& e, std::size_t) { return plainNumberText(e.totals.wins); },
     [](RankEntry& e, const std::string& f) { return readNumber(e.totals.wins, f); }},
    {"Losses", "losses", false, true, [](const RankEntry& e, std::size_t) { return plainNumberText(e.totals.losses); },
     [](RankEntry& e, const std::string& f) { return readNumber(e.totals.losses, f); }},
    {"Ties", "ties", false, true, [](const RankEntry& e, std::size_t) { return plainNumberText(e.totals.ties); },
     [](RankEntry& e, const std::string& f) { return readNumber(e.totals.ties, f); }},
    {"Lines", "lines", false, false, [](const RankEntry& e, std::size_t) { return std::to_string(e.lines); },
     [](RankEntry& e, const std::string& f) { return readNumber(e.lines, f); }},
};

// A column's field of the entry at `rank`; nothing where it needs scores the benchmark did not give.
std::optional<std::string> columnField(const RankColumn& c, const RankEntry& e, std::size_t rank) {
  if (c.scored && !e.adjusted) return std::nullopt;
  return c.field(e, rank);
}

}  // namespace

std::string plainNumberText(double value) {
  std::string text = longNumberText(value);
  return !text.empty() && text[0] == ' ' ? text.substr(1) : text;
}

std::optional<RankEntry> rankEntry(Cell cell, const std::string& path) {
  RankEntry e;
  e.cell = cell;
  e.cellCode = cellCode(cell.x, cell.y);
  e.warriorPath = path;
  try {
    e.name = benchmarkName(path);
  } catch (const std::exception&) {
    return std::nullopt;  // gone since it was looked at
  }
  e.lines = instructionLineCount(path);
  return e;
}

std::vector<RankEntry> populationWarriors(const Settings& settings) {
  std::vector<RankEntry> entries;
  const int side = settings.grid();
  for (int x = 1; x <= side; ++x) {
    for (int y = 1; y <= side; ++y) {
      const std::string path = resolvePath(warriorPath(settings, x, y));
      // A cell holds a warrior when the grid shows one there: its file gives a lineage code.
      std::optional<std::string> code = readLineageCode(path);
      if (!code || code->size() < 2) continue;
      if (std::optional<RankEntry> e = rankEntry(Cell{x, y}, path)) entries.push_back(std::move(*e));
    }
  }
  return entries;
}

void scoreRankEntry(const Settings& settings, RankEntry& entry, const std::string& output) {
  // The output file a benchmark of this warrior would have collected, read as B reads it.
  const BenchmarkReport report = readBenchmarkReport(output, entry.name);
  entry.adjusted = adjustedScore(report, settings.benchmarkRounds);
  entry.totals = entry.adjusted ? resultTotals(report) : ResultTotals{};
}

bool benchmarkWarriors(const Settings& settings, std::vector<RankEntry>& entries,
                       const std::vector<std::string>& opponents, RunPool& pool,
                       const std::function<void(std::size_t, std::size_t)>& progress, const std::function<bool()>& stop,
                       int wakeFd) {
  const std::size_t perWarrior = opponents.size();
  const std::size_t total = perWarrior * entries.size();
  const std::size_t warriorsPerGroup = std::max<std::size_t>(1, kRunsPerGroup / std::max<std::size_t>(1, perWarrior));
  std::size_t doneBefore = 0;
  if (progress) progress(0, total);
  for (std::size_t first = 0; first < entries.size(); first += warriorsPerGroup) {
    const std::size_t last = std::min(entries.size(), first + warriorsPerGroup);
    std::vector<Command> commands;
    commands.reserve((last - first) * perWarrior);
    for (std::size_t i = first; i < last; ++i) {
      std::vector<Command> own = benchmarkCommands(settings, entries[i].warriorPath, opponents);
      std::move(own.begin(), own.end(), std::back_inserter(commands));
    }
    std::function<void(std::size_t, std::size_t)> groupProgress;
    if (progress) groupProgress = [&](std::size_t done, std::size_t) { progress(doneBefore + done, total); };
    std::optional<std::vector<RunResult>> results = runInOrder(pool, commands, groupProgress, stop, wakeFd);
    if (!results) return false;
    for (std::size_t i = first; i < last; ++i)
      scoreRankEntry(settings, entries[i], joinedOutput(*results, (i - first) * perWarrior, perWarrior));
    doneBefore += commands.size();
  }
  return true;
}

void sortRanking(std::vector<RankEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const RankEntry& a, const RankEntry& b) {
    if (a.adjusted.has_value() != b.adjusted.has_value()) return a.adjusted.has_value();
    if (a.adjusted && *a.adjusted != *b.adjusted) return *a.adjusted > *b.adjusted;
    if (a.cell.x != b.cell.x) return a.cell.x < b.cell.x;
    return a.cell.y < b.cell.y;
  });
}

std::vector<std::string> rankTableLines(const std::vector<RankEntry>& entries, std::optional<int> top) {
  std::size_t shown = entries.size();
  if (top && *top >= 0) shown = std::min(shown, static_cast<std::size_t>(*top));
  std::vector<std::string> header;
  for (const RankColumn& c : kRankColumns) header.push_back(c.heading);
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < shown; ++i) {
    std::vector<std::string> fields;
    for (const RankColumn& c : kRankColumns) {
      std::optional<std::string> field = columnField(c, entries[i], i + 1);
      fields.push_back(!field ? "-" : c.shown ? c.shown(*field) : *field);
    }
    rows.push_back(std::move(fields));
  }
  std::vector<std::size_t> width(header.size());
  for (std::size_t f = 0; f < header.size(); ++f) {
    width[f] = header[f].size();
    for (const auto& r : rows) width[f] = std::max(width[f], shownColumns(r[f]));
  }
  auto line = [&](const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) text += "  ";
      text += kRankColumns[f].left ? padRight(fields[f], width[f]) : padLeft(fields[f], width[f]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  std::vector<std::string> lines{line(header)};
  for (const auto& r : rows) lines.push_back(line(r));
  return lines;
}

std::vector<std::string> rankCsvLines(const std::vector<RankEntry>& entries) { return rankCsvLines(entries, {}, {}); }

std::vector<std::string> rankCsvLines(const std::vector<RankEntry>& entries,
                                      const std::vector<std::string>& moreColumns,
                                      const std::function<std::vector<std::string>(std::size_t)>& moreFields) {
  // One line of comma-separated fields per row, the header first.
  auto line = [](auto fieldOf, const std::vector<std::string>& more) {
    std::string text;
    for (const RankColumn& c : kRankColumns) {
      if (&c != kRankColumns) text += ',';
      text += csvField(fieldOf(c));
    }
    for (const std::string& field : more) text += "," + csvField(field);
    return text;
  };
  std::vector<std::string> lines{line([](const RankColumn& c) { return std::string(c.csvName); }, moreColumns)};
  for (std::size_t i = 0; i < entries.size(); ++i)
    lines.push_back(line([&](const RankColumn& c) { return columnField(c, entries[i], i + 1).value_or(""); },
                         moreFields ? moreFields(i) : std::vector<std::string>{}));
  return lines;
}

std::size_t rankColumnCount() { return std::size(kRankColumns); }

std::optional<RankEntry> rankEntryOfCsvFields(const std::vector<std::string>& fields) {
  if (fields.size() < rankColumnCount()) return std::nullopt;
  return rankEntryOfNamedFields([&fields](const std::string& name) -> std::optional<std::string> {
    for (std::size_t i = 0; i < rankColumnCount(); ++i)
      if (name == kRankColumns[i].csvName) return fields[i];
    return std::nullopt;
  });
}

std::optional<RankEntry> rankEntryOfNamedFields(
    const std::function<std::optional<std::string>(const std::string& csvName)>& field) {
  RankEntry e;
  bool scored = false, unscored = false;
  for (const RankColumn& c : kRankColumns) {
    const std::optional<std::string> f = field(c.csvName);
    if (!f) continue;
    if (c.scored && f->empty()) {
      unscored = true;
      continue;
    }
    scored |= c.scored;
    if (!c.read(e, *f)) return std::nullopt;
  }
  // The scores are all there or none is.
  if (scored && unscored) return std::nullopt;
  return e;
}

}  // namespace kestrune
