#pragma once
// The main screen: the grid, the selected cell and the keys that start the tools, the evolution,
// the menus and About.
#include <string>

#include "base/App.h"

namespace kestrune {

// Draws the main screen and runs its key loop until a key leaves it.
Next showMainScreen(App& app);

// The file name the main screen shows for the selected cell: column and row letters in capitals and
// ".RED" (column 1, row 2 gives "AB.RED").
std::string selectedWarriorName(const RunState& run);
// warriorDir + "/" + selectedWarriorName.
std::string selectedWarriorPath(const App& app);

}  // namespace kestrune
