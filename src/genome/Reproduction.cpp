// Placeholder until this module is built.
#include "genome/Reproduction.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
BirthResult reproduceWarrior(App&, Cell, const std::string&, Cell) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
