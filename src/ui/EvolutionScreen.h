#pragma once
// The evolution screen: the grid on the left, and in the panel right of it the battle, score,
// removal and birth lines, the counters and two hint lines.
#include <string>

namespace kestrune {

struct App;

// The grid screen, the version line and the two hint lines.
void drawEvolutionScreen(App& app);
// Iteration count, survival score and (with birth testing on) the evaluation state; then the cursor
// is parked.
void showStatusLines(App& app);
// "<actor> vs. <neighbour>" before a battle; then the cursor is parked.
void showBattleLine(App& app, const std::string& actorName, const std::string& neighbourName);
// Both scores after a battle.
void showScoreLines(App& app, const std::string& actorName, int actorScore, const std::string& neighbourName,
                    int neighbourScore);

}  // namespace kestrune
