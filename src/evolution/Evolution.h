#pragma once
#include "frame/App.h"

namespace kestrune {

// Evolves the population until a key is pressed or a battle fails; then the main screen. Nothing is
// saved here: the counters reach the population file when the program quits or restarts.
Next runEvolution(App& app);

// The survival rule after a battle of the actor (score a) against its neighbour (score b), with
// s = the survival score in force: which of the two are removed. The tie draws are made only for a
// tie that the threshold did not settle, the actor's first.
struct Removals {
  bool actor = false;
  bool neighbour = false;
  bool operator==(const Removals&) const = default;
};
Removals survivalRule(App& app, int a, int b);

// The end of a counted iteration: the count grows by one and, at every whole multiple of
// scoreAdjustInterval (never for an interval of 0), the survival score by one, up to its maximum.
void endIteration(App& app);

}  // namespace kestrune
