#pragma once
// The population grid: a gridSize x gridSize torus of cells, the population file and the operations that
// change a cell.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "genome/WarriorFile.h"

namespace kestrune {

struct App;
struct Settings;
class RandomSource;

// The number of neighbour directions; direction 0 is left and the numbering goes clockwise.
inline constexpr int kDirectionCount = 8;

// A random cell: the column drawn first, then the row.
Cell randomCell(const Settings& s, RandomSource& random);
// The neighbour of `c` in direction d (0 left, 1 up-left, 2 up, 3 up-right, 4 right, 5 down-right,
// 6 down, 7 down-left), wrapping around the grid edges.
Cell neighbourCell(const Settings& s, Cell c, int d);
// Deletes the cell's warrior file with `remove` (removeFile where none is given; the evolution's
// store keeps it as a spare); throws IoError when it is still there afterwards.
void deleteWarriorFile(const Settings& s, Cell c, const std::function<bool(const std::string&)>& remove = {});

// The population file: iteration count and current survival score, each on its own line. Written
// whole or not at all; throws IoError when it cannot be written.
void savePopulationFile(App& app);
// savePopulationFile for an ending that goes on whatever comes of it (a stop on a signal, the end of
// a headless run): answers why the file could not be written, or nothing.
std::optional<std::string> savePopulationFileOrWhy(App& app);
// Reads what the file holds; a missing or short file leaves the rest unchanged.
void loadPopulationFile(App& app);

}  // namespace kestrune
