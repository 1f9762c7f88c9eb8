// Placeholder until this module is built.
#include "evolution/Evolution.h"
#include <stdexcept>

namespace kestrune {
Next runEvolution(App&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
