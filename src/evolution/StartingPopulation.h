#pragma once
#include "frame/App.h"

namespace kestrune {

// The creation of a starting population: asks, fills the grid at random (optionally start-testing each
// warrior), writes the population file. Returns where control goes next (normally the main screen);
// a creation failure writes the restart file and ends the program.
Next createStartingPopulation(App& app);

}  // namespace kestrune
