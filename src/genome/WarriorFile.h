#pragma once
// Warrior source files: naming by cell and lineage, writing the header, reading name, lineage code
// and instruction lines back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/LineReader.h"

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

// The most instruction lines a warrior can hold: what pMARS assembles at most, ten times the
// longest warrior the settings allow. A reproduction reads no further.
inline constexpr std::size_t kMostInstructionLines = 1000;
// How much of a warrior file the name is looked for in: two lines of the longest kind with their
// line ends. The name line of a warrior is line 2.
inline constexpr std::size_t kNameWindow = 2 * (kLongestLine + 2);

// The four-letter warrior name of the file, or nothing when the cell counts as empty. Only the
// first kNameWindow bytes are read: the name's two items must lie within them.
std::optional<std::string> readWarriorName(const std::string& path);
// The name and, when the file is no longer than kNameWindow (every warrior the program writes), its
// whole text as it was read: a reproduction then copies the parent from that text instead of
// reading the file again.
struct WarriorStart {
  std::string name;
  std::optional<std::string> wholeText;
};
std::optional<WarriorStart> readWarriorStart(const std::string& path);
// The same of the first kNameWindow + 1 bytes of a file (or all of it when shorter).
std::optional<WarriorStart> warriorStartOfText(std::string text);
// The first two letters of the name, or nothing when the cell counts as empty.
std::optional<std::string> readLineageCode(const std::string& path);
// The instruction lines in order, or nothing when the file cannot be read or is not a complete
// warrior. The file is read line by line and only up to its "end" line; a warrior whose
// instructions run past kMostInstructionLines, or with a line longer than kLongestLine, cannot be a
// warrior and answers nothing as well.
std::optional<std::vector<std::string>> readInstructionLines(const std::string& path);
// The same of a warrior file's whole text.
std::optional<std::vector<std::string>> instructionLinesOfText(const std::string& text);

// A 64-bit FNV-1a hash that tells warriors by their code: `text` added to `hash`, and the
// instruction lines, each ended by a line feed, added to the starting value. The hall's copies are
// named by it (their names keep this starting value).
inline constexpr std::uint64_t kCodeHashStart = 1469598103934665603ULL;
std::uint64_t addToCodeHash(std::uint64_t hash, std::string_view text);
std::uint64_t codeHash(const std::vector<std::string>& lines);

}  // namespace kestrune
