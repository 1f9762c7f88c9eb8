// Placeholder until this module is built.
#include "evolution/Grid.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
Cell randomCell(App&) { throw std::logic_error("not built yet"); }
Cell neighbourCell(const Settings&, Cell, int) { throw std::logic_error("not built yet"); }
void removeWarrior(App&, Cell, const std::string&) { throw std::logic_error("not built yet"); }
void showNewWarrior(App&, Cell, const std::string&) { throw std::logic_error("not built yet"); }
void savePopulationFile(App&) { throw std::logic_error("not built yet"); }
void loadPopulationFile(App&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
