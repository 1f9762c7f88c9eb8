#pragma once
#include "base/App.h"
#include "evolution/Engine.h"

namespace kestrune {

// Evolves the population on the evolution screen until a key is pressed or a battle fails; then the
// main screen. Nothing is saved here: the counters reach the population file when the program quits
// or restarts.
Next runEvolution(App& app);
// E on the main screen: the evolution, unless a cell holds a file that is not in the warrior format
// (a warrior written by hand): the screen then names it and how to bring it in, and the file stays.
Next evolveFromMainScreen(App& app);

}  // namespace kestrune
