#pragma once
// The population grid: a gridSize x gridSize torus of cells, the population file and the operations that
// change a cell.
#include <string>

#include "genome/WarriorFile.h"

namespace kestrune {

struct App;
struct Settings;

// A random cell: the column drawn first, then the row.
Cell randomCell(App& app);
// The neighbour of `c` in direction d (1..8), wrapping around the grid edges.
Cell neighbourCell(const Settings& s, Cell c, int d);
// Deletes the cell's warrior file and blanks the cell on screen and in the grid cache.
void removeWarrior(App& app, Cell c, const std::string& warriorName);
// Shows a warrior just written into the cell, on screen and in the grid cache.
void showNewWarrior(App& app, Cell c, const std::string& warriorName);

// The population file: iteration count and current survival score.
void savePopulationFile(App& app);
// Reads what the file holds; a missing or short file leaves the rest unchanged.
void loadPopulationFile(App& app);

}  // namespace kestrune
