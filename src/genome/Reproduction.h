#pragma once
// Reproduction: a warrior copied into an empty neighbour cell with mutation, and the birth test's verdict.
#include <optional>
#include <string>
#include <vector>

#include "genome/WarriorFile.h"

namespace kestrune {

struct RunState;
struct Settings;
class RandomSource;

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
                                   const std::string& parentName, Cell child, const std::string* parentText = nullptr);

// Whether a birth-test score lets the child stay: it reaches the survival score in force and the
// required test score.
bool passesBirthTest(const Settings& s, const RunState& run, int firstScore);

// The most lines an insertion may bring a child to: the whole line count at or above the
// maxWarriorLength setting (the longest warrior a starting population can hold).
int insertionLimit(float maxWarriorLength);

}  // namespace kestrune
