// Placeholder until this module is built.
#include "simulator/Benchmark.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
void benchmarkWarrior(App&, const std::string&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
