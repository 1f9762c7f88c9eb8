#include "evolution/ForeignWarriors.h"

#include "base/Settings.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFile.h"
#include "genome/WarriorFormat.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"

namespace kestrune {

namespace {

// The most bytes a warrior file can have before its "end" line: three header lines of the longest
// kind, the most instruction lines, each with its CR LF.
constexpr std::size_t kLongestWarriorFile = 3 * (kLongestLine + 2) + kMostInstructionLines * (kLineWidth + 2);

}  // namespace

std::optional<ForeignWarrior> findForeignWarrior(const Settings& s) {
  const int side = s.grid();
  for (int x = 1; x <= side; ++x) {
    for (int y = 1; y <= side; ++y) {
      const std::string path = warriorPath(s, x, y);
      std::optional<std::string> text = readFileStart(path, kLongestWarriorFile + 8);
      if (!text) continue;
      // Named as it is on disk ("warcode/CB.RED"), since the user is to move it out by that name.
      if (std::optional<std::string> problem = warriorFormatProblem(*text))
        return ForeignWarrior{resolvePath(path), *problem};
    }
  }
  return std::nullopt;
}

std::string foreignWarriorLine(const ForeignWarrior& foreign) {
  return foreign.path + " is not in Kestrune's warrior format (" + foreign.problem + "): move it out of " +
         foreign.path.substr(0, foreign.path.rfind('/') + 1) + " and bring it in with kestrune import FILE";
}

}  // namespace kestrune
