// Placeholder until this module is built.
#include "ui/Menus.h"
#include <stdexcept>

namespace kestrune {
Next parametersMenu(App&) { throw std::logic_error("not built yet"); }
Next startEvalMenu(App&) { throw std::logic_error("not built yet"); }
Next instructionMenu(App&) { throw std::logic_error("not built yet"); }
Next otherMenu(App&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
