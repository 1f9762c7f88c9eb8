// Placeholder until this module is built.
#include "frame/Program.h"
#include <stdexcept>

namespace kestrune {
// Throws before touching the App, so the caller gets no Next value. As std::logic_error derives
// from std::exception, a handler for the latter catches it.
Next startUp(App&) { throw std::logic_error("not built yet"); }
Next finishStartUp(App&) { throw std::logic_error("not built yet"); }
Next showMainScreen(App&) { throw std::logic_error("not built yet"); }
Next quitProgram(App&) { throw std::logic_error("not built yet"); }
void ensureTestWarrior(App&) { throw std::logic_error("not built yet"); }
std::vector<std::string> runProgram(Platform&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
