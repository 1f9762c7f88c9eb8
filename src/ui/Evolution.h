#pragma once
#include "base/App.h"
#include "evolution/Engine.h"

namespace kestrune {

// Evolves the population on the evolution screen until a key is pressed or a battle fails; then the
// main screen. Nothing is saved here: the counters reach the population file when the program quits
// or restarts.
Next runEvolution(App& app);

}  // namespace kestrune
