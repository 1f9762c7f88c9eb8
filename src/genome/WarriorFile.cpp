// Placeholder until this module is built.
#include "genome/WarriorFile.h"
#include "frame/Settings.h"
#include <stdexcept>

namespace kestrune {
std::string cellCode(int, int) { throw std::logic_error("not built yet"); }
std::string warriorPath(const Settings&, int, int) { throw std::logic_error("not built yet"); }
void writeWarriorHeader(std::vector<std::string>&, const std::string&) { throw std::logic_error("not built yet"); }
std::optional<std::string> readWarriorName(const std::string&) { throw std::logic_error("not built yet"); }
std::optional<std::string> readLineageCode(const std::string&) { throw std::logic_error("not built yet"); }
std::optional<std::vector<std::string>> readInstructionLines(const std::string&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
