#pragma once
// The creation screen: the question, then the creation of a starting population as it goes.
#include "base/App.h"

namespace kestrune {

// The creation of a starting population on the screen (createStartingPopulation): y or n answers
// the question, every other key is ignored. Ctrl-C stops a creation at any moment: inside a start
// test it ends pMARS, whose missing score is a creation failure; between warriors it arrives as key
// code 3 and is treated the same way. Other keys typed meanwhile are dropped.
Next runCreationScreen(App& app);

}  // namespace kestrune
