#pragma once
#include <string>

#include "base/App.h"
#include "genome/WarriorFile.h"

namespace kestrune {

// The creation of a starting population: asks, fills the grid at random (optionally start-testing each
// warrior), writes the population file. Declined or done, it answers Next::FinishStartUp: the rest of the
// start-up (finishStartUp) comes next. A creation failure writes the restart file and ends the program.
//
// The restart file stays on disk for as long as a creation runs: from the "y" answer on it names the
// cell now being made, and it is removed only after the population file has been written. So a
// creation that ends in any other way (killed, power lost, the disk full) is offered to be continued
// at the next start, at the cell where it stopped. Declining the question removes it.
//
// Ctrl-C stops a creation at any moment: inside a start test it ends pMARS, whose missing score is a
// creation failure; between warriors it arrives as key code 3 and is treated the same way. Other keys
// typed meanwhile are dropped.
Next createStartingPopulation(App& app);

// The line of the restart file for a creation that stopped at `c`: the column as written number
// text from position 1, the row as written number text from position 15.
std::string restartFileLine(Cell c);

}  // namespace kestrune
