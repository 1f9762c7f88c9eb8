#pragma once
#include "frame/App.h"

namespace kestrune {

// Evolves the population until a key is pressed or a battle fails; then the main screen.
Next runEvolution(App& app);

}  // namespace kestrune
