#include "simulator/Ranking.h"

#include <algorithm>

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

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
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

// The fields of one entry, as the table and the CSV give them ("" where there are no scores).
std::vector<std::string> entryFields(const RankEntry& e, std::size_t rank) {
  std::vector<std::string> fields{std::to_string(rank), e.cellCode, e.name};
  if (e.adjusted) {
    for (double v : {*e.adjusted, e.totals.wins, e.totals.losses, e.totals.ties}) fields.push_back(plainNumberText(v));
  } else {
    fields.insert(fields.end(), 4, "");
  }
  fields.push_back(std::to_string(e.lines));
  return fields;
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
                       const std::function<void(std::size_t, std::size_t)>& progress,
                       const std::function<bool()>& stop, int wakeFd) {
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
  const std::vector<std::string> header{"Rank", "Cell", "Warrior", "Adjusted", "Wins", "Losses", "Ties", "Lines"};
  std::size_t shown = entries.size();
  if (top && *top >= 0) shown = std::min(shown, static_cast<std::size_t>(*top));
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < shown; ++i) {
    std::vector<std::string> fields = entryFields(entries[i], i + 1);
    // A name is shown as the terminal can show it, never as terminal control, and takes the columns
    // the terminal gives it.
    fields[2] = shownText(fields[2]);
    for (std::size_t f = 3; f <= 6; ++f)
      if (fields[f].empty()) fields[f] = '-';
    rows.push_back(std::move(fields));
  }
  std::vector<std::size_t> width(header.size());
  for (std::size_t f = 0; f < header.size(); ++f) {
    width[f] = header[f].size();
    for (const auto& r : rows) width[f] = std::max(width[f], shownColumns(r[f]));
  }
  // Cell and name to the left, the numbers to the right.
  auto line = [&](const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) text += "  ";
      text += (f == 1 || f == 2) ? padRight(fields[f], width[f]) : padLeft(fields[f], width[f]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  std::vector<std::string> lines{line(header)};
  for (const auto& r : rows) lines.push_back(line(r));
  return lines;
}

std::vector<std::string> rankCsvLines(const std::vector<RankEntry>& entries) {
  return rankCsvLines(entries, {}, {});
}

std::vector<std::string> rankCsvLines(const std::vector<RankEntry>& entries, const std::vector<std::string>& moreColumns,
                                      const std::function<std::vector<std::string>(std::size_t)>& moreFields) {
  std::string header = "rank,cell,name,adjusted,wins,losses,ties,lines";
  for (const std::string& column : moreColumns) header += "," + column;
  std::vector<std::string> lines{header};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::string> fields = entryFields(entries[i], i + 1);
    if (moreFields) {
      std::vector<std::string> more = moreFields(i);
      fields.insert(fields.end(), more.begin(), more.end());
    }
    std::string text;
    for (const auto& field : fields) {
      if (!text.empty()) text += ',';
      text += csvField(field);
    }
    lines.push_back(std::move(text));
  }
  return lines;
}

std::vector<std::string> csvRecordFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') fields.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace kestrune
