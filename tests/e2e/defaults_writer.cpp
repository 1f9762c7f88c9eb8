// Writes a defaults file for end-to-end tests: the built-in settings with the changes named on the
// command line, in the program's own file format.
//
//   defaults_writer FILE [setting=value ...]
//
// Numeric settings take numbers; pmarsBaseCommand, pmarsvBaseCommand, testWarriorFile,
// testPmarsCommand and benchmarkMask take text.
#include <cstdio>
#include <map>
#include <string>

#include "base/DefaultsFile.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "platform/files/Files.h"

using namespace kestrune;

// Starts from the built-in settings, applies the changes in argument order, so that a setting
// named twice keeps its last value, and writes FILE last. A missing FILE argument, an unknown name
// or a failed validation returns 2 before FILE is touched.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [setting=value ...]\n", argv[0]);
    return 2;
  }
  Settings s;
  setBuiltInDefaults(s);
  // Both maps point at members of s, so an assignment through them changes the object that is
  // validated and written below.
  const std::map<std::string, float*> numbers = {
      {"gridSize", &s.gridSize},
      {"startDensity", &s.startDensity},
      {"startTesting", &s.startTesting},
      {"birthTesting", &s.birthTesting},
      {"requiredTestScore", &s.requiredTestScore},
      {"roundsPerBattle", &s.roundsPerBattle},
      {"roundsForTest", &s.roundsForTest},
      {"scoreAdjustInterval", &s.scoreAdjustInterval},
      {"maxWarriorLength", &s.maxWarriorLength},
      {"maxCycles", &s.maxCycles},
      {"benchmarkRounds", &s.benchmarkRounds},
      {"delayBeforeTesting", &s.delayBeforeTesting},
  };
  const std::map<std::string, std::string*> texts = {
      {"pmarsBaseCommand", &s.pmarsBaseCommand}, {"pmarsvBaseCommand", &s.pmarsvBaseCommand},
      {"testWarriorFile", &s.testWarriorFile},   {"testPmarsCommand", &s.testPmarsCommand},
      {"benchmarkMask", &s.benchmarkMask},
  };
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    // The first '=' splits, so "benchmarkMask=a=b" gives "a=b". Without one, the name is the whole
    // argument and the value is empty; unguarded, npos + 1 would wrap to 0 and make the whole
    // argument the value.
    std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (auto n = numbers.find(name); n != numbers.end()) {
      *n->second = static_cast<float>(parseNumber(value));
    } else if (auto t = texts.find(name); t != texts.end()) {
      *t->second = value;
    } else {
      std::fprintf(stderr, "unknown setting: %s\n", name.c_str());
      return 2;
    }
  }
  // Checked once after all changes, so the final combination is judged, not the steps towards it.
  if (!validateSettings(s)) {
    std::fprintf(stderr, "the settings do not pass validation\n");
    return 2;
  }
  writeLinesAtomic(argv[1], defaultsFileLines(s));
  return 0;
}
