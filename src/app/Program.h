#pragma once
// Start-up, the main screen, quitting, and the top-level loop that every screen returns to.
#include <string>
#include <vector>

#include "base/App.h"
#include "base/Failures.h"

namespace kestrune {

// The start-up sequence on a fresh App. Answers the first step to run (main screen or creation).
// With newPopulation the creation comes next even where the warrior directory is there (after Begin
// new population it may still hold things of the user's).
Next startUp(App& app, bool newPopulation = false);
// The rest of the start after a creation ends or is declined: population file, evaluation flag. Then
// the main screen.
Next finishStartUp(App& app);
// The quitting work: saves the counters when a simulator has run. Answers Restart when `restart`,
// else End.
Next quitProgram(App& app, bool restart = false);

// Start-up's look at the restart file: when it holds a column and a row, they become restartColumn
// and restartRow and the answer is true. The file is left in place: the creation keeps it for as
// long as it runs (see createStartingPopulation), so a program that ends before the population is
// complete asks again at the next start. A missing file, or one that ends before both numbers,
// answers false (such a file stays in place).
bool takeRestartPosition(App& app);

// How the program ended: the lines to print on the user's terminal once it has been restored, and
// the exit status (ExitStatus).
struct ProgramOutcome {
  std::vector<std::string> lines;
  int status = kExitNormal;
  int endingSignal = 0;  // the program ends by this signal, once the terminal is restored (ProgramEnd)
  bool operator==(const ProgramOutcome&) const = default;
};

// Runs the screen or stage that `next` names and answers where control goes after it: one turn of
// the top-level loop. Failures are answered here by the handling of the phase they happened in
// (ProgramEnd passes).
Next runStep(App& app, Next next);

// Runs the program until it ends.
ProgramOutcome runProgram(Platform& platform);

}  // namespace kestrune
