#pragma once
#include "base/App.h"

namespace kestrune {

// E on the main screen: the evolution (runEvolution), unless a cell holds a file that is not in the
// warrior format (a warrior written by hand): the screen then names it and how to bring it in,
// waits for a key and returns to the main screen; nothing is evolved and the file stays.
Next evolveFromMainScreen(App& app);

}  // namespace kestrune
