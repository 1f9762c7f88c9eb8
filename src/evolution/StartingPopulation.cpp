// Placeholder until this module is built.
#include "evolution/StartingPopulation.h"
#include <stdexcept>

namespace kestrune {
Next createStartingPopulation(App&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
