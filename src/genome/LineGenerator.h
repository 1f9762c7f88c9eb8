#pragma once
// Random Redcode instruction lines in the fixed 21-column layout.
#include <string>

namespace kestrune {

struct App;

// A fresh per-warrior chance that a generated number is a local line offset.
double newLocalChance(App& app);
// One random instruction line of exactly 21 characters, for line `lineIndex` of `lineCount`.
std::string generateLine(App& app, double localChance, int lineIndex, int lineCount);

}  // namespace kestrune
