// Placeholder until this module is built.
#include "simulator/Simulator.h"
#include "frame/App.h"
#include <stdexcept>

namespace kestrune {
std::optional<BattleScores> runScoredBattle(App&, ScoredRunKind, const std::string&, const std::string&) { throw std::logic_error("not built yet"); }
std::optional<BattleScores> readScoreFile(App&, double) { throw std::logic_error("not built yet"); }
void runDisplay(App&, const std::string&) { throw std::logic_error("not built yet"); }
Command benchmarkCommand(App&, const std::string&, const std::string&) { throw std::logic_error("not built yet"); }
}  // namespace kestrune
