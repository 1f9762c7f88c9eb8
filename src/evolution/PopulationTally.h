#pragma once
// What an evolution has done since it started and what the population it leaves looks like, kept
// from the engine's events: births, removals and battles counted, and for every cell the lineage
// code of its warrior and its instruction lines. The grid is read once at the start; after that
// only the files of the newborns are read, and only when the instruction lines are asked for
// (refreshLines), never while the events come.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evolution/Engine.h"

namespace kestrune {

struct Settings;

class PopulationTally final : public EngineListener {
 public:
  // Reads the name of every cell's warrior, and with `lines` also its instruction lines.
  PopulationTally(const Settings& settings, bool lines);

  void scores(const std::string&, int, const std::string&, int) override { ++battles_; }
  void removal(Cell c, const std::string&) override;
  void birth(Cell c, const std::string& warriorName) override;

  std::uint64_t births() const { return births_; }
  std::uint64_t removals() const { return removals_; }
  std::uint64_t battles() const { return battles_; }

  int warriors() const { return warriors_; }
  // Distinct lineage codes (the first two letters of the names) among the warriors.
  int lineages() const;
  // The warriors of the most common lineage over all warriors; nothing without a warrior.
  std::optional<double> largestLineageShare() const;
  // Reads the instruction lines of the warriors born since the last call (the tally must count
  // lines).
  void refreshLines();
  // The mean instruction lines of the warriors whose files could be read as warriors, as the last
  // refreshLines left them; nothing when there is none.
  std::optional<double> meanInstructionLines() const;
  // The warriors of distinct code (the same instruction lines count once) among those whose lines
  // are known, as the last refreshLines left them; nothing when the tally does not count lines.
  std::optional<int> distinctCodes() const;

 private:
  struct Occupant {
    bool present = false;
    char code[2] = {' ', ' '};
    int lines = -1;               // -1: not known (a newborn not read yet, or a file that is no whole warrior)
    std::uint64_t linesHash = 0;  // of the instruction lines, when they are known
  };
  Occupant& at(Cell c) { return cells_[static_cast<std::size_t>((c.x - 1) * side_ + (c.y - 1))]; }
  void readLines(Cell c, Occupant& o);
  // The lineage codes of the warriors as numbers, sorted.
  std::vector<int> sortedCodes() const;

  const Settings& settings_;
  bool countsLines_;
  int side_;
  std::vector<Occupant> cells_;
  std::vector<Cell> unread_;  // cells whose newborns' lines are still to be read
  int warriors_ = 0;
  std::uint64_t births_ = 0;
  std::uint64_t removals_ = 0;
  std::uint64_t battles_ = 0;
};

}  // namespace kestrune
