// Placeholder until this module is built.
#include "genome/LineGenerator.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
double newLocalChance(App&) { throw std::logic_error("not built yet"); }
std::string generateLine(App&, double, int, int) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
