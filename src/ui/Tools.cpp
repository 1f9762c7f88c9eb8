// Placeholder until this module is built.
#include "ui/Tools.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
void listWarrior(App&, const std::string&) { throw std::logic_error("not built yet"); }
void runWarrior(App&, const std::string&) { throw std::logic_error("not built yet"); }
void deleteWarrior(App&, const std::string&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
