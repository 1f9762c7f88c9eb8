#pragma once
// Warrior source files: naming by cell and lineage, writing the header, reading name, lineage code
// and instruction lines back.
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct Settings;

// A grid cell: column x and row y, both 1..gridSize.
struct Cell {
  int x = 1;
  int y = 1;
  bool operator==(const Cell&) const = default;
};

// Capital column letter and small row letter: cellCode(1, 2) is "Ab".
std::string cellCode(int x, int y);
// warriorDir + "/" + cellCode + ".red".
std::string warriorPath(const Settings& s, int x, int y);
inline std::string warriorPath(const Settings& s, Cell c) { return warriorPath(s, c.x, c.y); }

// Appends the header lines (1 to 3) of a warrior named `warriorName` to `lines`.
void writeWarriorHeader(std::vector<std::string>& lines, const std::string& warriorName);

// The four-letter warrior name of the file, or nothing when the cell counts as empty.
std::optional<std::string> readWarriorName(const std::string& path);
// The first two letters of the name, or nothing when the cell counts as empty.
std::optional<std::string> readLineageCode(const std::string& path);
// The instruction lines in order, or nothing when the file cannot be read or is not a complete
// warrior.
std::optional<std::vector<std::string>> readInstructionLines(const std::string& path);

}  // namespace kestrune
