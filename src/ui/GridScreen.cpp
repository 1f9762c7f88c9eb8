// Placeholder until this module is built.
#include "ui/GridScreen.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
void drawGridScreen(App&) { throw std::logic_error("not built yet"); }
std::pair<int, int> cellColours(const std::string&) { throw std::logic_error("not built yet"); }
void waitForKey(App&) { throw std::logic_error("not built yet"); }
void showAbout(App&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
