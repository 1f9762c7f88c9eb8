/*
 * Keeps a model of the warrior grid in memory, so that population figures can be had without
 * scanning the files again. The constructor fills the cells from disk; birth and removal events
 * then change cells and counters together, and a birth also queues its cell. refreshLines empties
 * that queue, so it has to run before the line figures are asked for, while the lineage figures
 * are current after each event.
 */
#include "evolution/PopulationTally.h"

#include <algorithm>

#include "base/Settings.h"
#include "genome/WarriorFile.h"

namespace kestrune {

PopulationTally::PopulationTally(const Settings& settings, bool lines)
    : settings_(settings), countsLines_(lines), side_(settings.grid()) {
  cells_.resize(static_cast<std::size_t>(side_ * side_));
  for (int x = 1; x <= side_; ++x)
    for (int y = 1; y <= side_; ++y) {
      std::optional<std::string> name = readWarriorName(warriorPath(settings, x, y));
      if (!name) continue;
      Occupant& o = at(Cell{x, y});
      o.present = true;
      o.code[0] = (*name)[0];
      o.code[1] = (*name)[1];
      ++warriors_;
      if (lines) readLines(Cell{x, y}, o);
    }
}

// A removal from an empty cell still counts as an event, but warriors_ falls only when the cell
// held a warrior.
void PopulationTally::removal(Cell c, const std::string&) {
  ++removals_;
  Occupant& o = at(c);
  if (o.present) --warriors_;
  o = Occupant{};
}

void PopulationTally::birth(Cell c, const std::string& warriorName) {
  ++births_;
  Occupant& o = at(c);
  // A birth into an occupied cell replaces its warrior, so the number of warriors stays the same.
  if (!o.present) ++warriors_;
  o.present = true;
  o.code[0] = warriorName.size() > 0 ? warriorName[0] : ' ';
  o.code[1] = warriorName.size() > 1 ? warriorName[1] : ' ';
  o.lines = -1;
  unread_.push_back(c);
}

// Sorting puts equal codes side by side, which both callers rely on. The letters "Ab" become 65 *
// 256 + 98 = 16738.
std::vector<int> PopulationTally::sortedCodes() const {
  std::vector<int> codes;
  codes.reserve(static_cast<std::size_t>(warriors_));
  for (const Occupant& o : cells_)
    if (o.present) codes.push_back(static_cast<unsigned char>(o.code[0]) * 256 + static_cast<unsigned char>(o.code[1]));
  std::sort(codes.begin(), codes.end());
  return codes;
}

int PopulationTally::lineages() const {
  std::vector<int> codes = sortedCodes();
  return static_cast<int>(std::unique(codes.begin(), codes.end()) - codes.begin());
}

std::optional<double> PopulationTally::largestLineageShare() const {
  const std::vector<int> codes = sortedCodes();
  if (codes.empty()) return std::nullopt;
  std::size_t largest = 0;
  // Each pass takes one run of equal codes: 7, 7, 7, 9 gives runs of 3 and 1, so a share of 0.75.
  for (std::size_t i = 0; i < codes.size();) {
    std::size_t j = i;
    while (j < codes.size() && codes[j] == codes[i]) ++j;
    largest = std::max(largest, j - i);
    i = j;
  }
  return static_cast<double>(largest) / static_cast<double>(codes.size());
}

void PopulationTally::readLines(Cell c, Occupant& o) {
  std::optional<std::vector<std::string>> lines = readInstructionLines(warriorPath(settings_, c));
  o.lines = lines ? static_cast<int>(lines->size()) : -1;
  // The lines are read here anyway, so the count of distinct codes costs no file of its own.
  o.linesHash = codeHash(lines ? *lines : std::vector<std::string>{});
}

void PopulationTally::refreshLines() {
  for (Cell c : unread_) {
    Occupant& o = at(c);
    // A newborn removed since has nothing to read; one born twice into the cell is read once.
    if (o.present && o.lines < 0) readLines(c, o);
  }
  // A file that could not be read is not tried again; its lines stay -1.
  unread_.clear();
}

std::optional<int> PopulationTally::distinctCodes() const {
  // Nothing means not counted; a counting tally that knows no lines answers 0.
  if (!countsLines_) return std::nullopt;
  std::vector<std::uint64_t> codes;
  for (const Occupant& o : cells_)
    if (o.present && o.lines >= 0) codes.push_back(o.linesHash);
  std::sort(codes.begin(), codes.end());
  return static_cast<int>(std::unique(codes.begin(), codes.end()) - codes.begin());
}

std::optional<double> PopulationTally::meanInstructionLines() const {
  double sum = 0;
  int known = 0;
  for (const Occupant& o : cells_)
    if (o.present && o.lines >= 0) {
      sum += o.lines;
      ++known;
    }
  if (known == 0) return std::nullopt;
  return sum / known;
}

}  // namespace kestrune
