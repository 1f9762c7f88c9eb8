#pragma once
#include "base/App.h"

namespace kestrune {

// The Parameters menu and its three option menus. Each returns where control goes next.
Next parametersMenu(App& app);
Next startEvalMenu(App& app);
Next instructionMenu(App& app);
Next otherMenu(App& app);

}  // namespace kestrune
