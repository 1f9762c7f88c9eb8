#pragma once
// Reproduction: a warrior copied into an empty neighbour cell with mutation, and the birth test.
#include <optional>
#include <string>
#include <vector>

#include "genome/WarriorFile.h"
#include "simulator/Simulator.h"

namespace kestrune {

struct App;
struct RunState;
struct Settings;
class RandomSource;

enum class BirthResult { Born, Rejected };

// Writes the child of the warrior in `parent` (named `parentName`) into the empty cell `child`.
// Born: the child stays. Rejected: it failed its birth test and its file has been deleted.
// A parent that cannot be read takes the reproduction error path; a child that cannot be written
// ends the program with the parent kept. A birth test whose score cannot be read throws
// BattleFailure.
BirthResult reproduceWarrior(App& app, Cell parent, const std::string& parentName, Cell child);

// The child's battle against the test warrior: passes when its score reaches both the survival score
// now in force and the required test score. Throws BattleFailure when no score can be read.
bool birthTest(App& app, const std::string& childPath);

// A child as it is to be written: its name and all its lines. The draws are those of a reproduction
// in their order (the child's local chance, the perfect-copy draw, then per line). Nothing when the
// parent cannot be read as a complete warrior (the reproduction error path).
struct ChildCopy {
  std::string name;
  std::vector<std::string> lines;
};
// `parentText`, when given, is the parent file's whole text as just read (WarriorStart): the file is
// then not read again.
std::optional<ChildCopy> copyChild(const Settings& s, RandomSource& random, const std::string& parentPath,
                                   const std::string& parentName, Cell child,
                                   const std::string* parentText = nullptr);

// Whether a birth-test score lets the child stay: it reaches the survival score in force and the
// required test score.
bool passesBirthTest(const Settings& s, const RunState& run, int firstScore);

// The most lines an insertion may bring a child to: the whole line count at or above the
// maxWarriorLength setting (the longest warrior a starting population can hold).
int insertionLimit(float maxWarriorLength);

}  // namespace kestrune
