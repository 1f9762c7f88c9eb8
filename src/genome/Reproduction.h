#pragma once
// Reproduction: a warrior copied into an empty neighbour cell with mutation, and the birth test.
#include <string>

#include "genome/WarriorFile.h"

namespace kestrune {

struct App;

enum class BirthResult { Born, Rejected };

// Writes the child of the warrior in `parent` (named `parentName`) into the empty cell `child`.
// Born: the child stays. Rejected: it failed its birth test and its file has been deleted.
// A read or write failure takes the reproduction error path (the program ends); a birth test whose
// score cannot be read throws BattleFailure.
BirthResult reproduceWarrior(App& app, Cell parent, const std::string& parentName, Cell child);

}  // namespace kestrune
