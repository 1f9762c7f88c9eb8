#pragma once
// Start-up, the main screen, quitting, and the top-level loop that every screen returns to.
#include <string>
#include <vector>

#include "frame/App.h"

namespace kestrune {

// The start-up sequence on a fresh App. Answers the first step to run (main screen or creation).
Next startUp(App& app);
// The rest of the start after a creation ends or is declined: population file, evaluation flag. Then
// the main screen.
Next finishStartUp(App& app);
// Draws the main screen and runs its key loop until a key leaves it.
Next showMainScreen(App& app);
// Q: saves the counters when a simulator has run, then ends or restarts (restartPending).
Next quitProgram(App& app);
// Writes the test warrior file when a testing flag is on and the file is missing.
void ensureTestWarrior(App& app);

// Runs the program until it ends. Answers the lines to print on the user's terminal once it has
// been restored.
std::vector<std::string> runProgram(Platform& platform);

}  // namespace kestrune
