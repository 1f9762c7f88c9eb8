// The defaults file reader on any text: reading and validating never fail, and settings that pass the
// validation survive a save and a load unchanged.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "base/DefaultsFile.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "platform/files/Files.h"

using namespace kestrune;

namespace {

// A text setting read back from its own line gives itself unless it holds a comma (how such a line
// reads back is open) or begins with a blank or a double quote (the reader skips or strips them).
bool textRoundTrips(const std::string& t) {
  return t.find(',') == std::string::npos && (t.empty() || (t[0] != ' ' && t[0] != '\t' && t[0] != '"'));
}

bool settingsTextsRoundTrip(const Settings& s) {
  for (const std::string* t : {&s.benchmarkMask, &s.testWarriorFile, &s.pmarsBaseCommand, &s.pmarsvBaseCommand,
                               &s.testPmarsCommand, &s.graphicsModeParm, &s.textModeParm})
    if (!textRoundTrips(*t)) return false;
  for (const VocabularyList* l : {&s.instructionList, &s.modifierList})
    for (const auto& e : l->entries)
      if (!textRoundTrips(e)) return false;
  return true;
}

// Number lines agree when they read as the same value to seven significant digits.
bool sameNumberLine(const std::string& a, const std::string& b) {
  if (a == b) return true;
  double x = parseNumber(a), y = parseNumber(b);
  return std::fabs(x - y) <= 1e-6 * std::fmax(std::fabs(x), std::fabs(y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Settings s;
  setBuiltInDefaults(s);
  bool sound = readDefaultsText(text, s);
  // No list ever holds more entries than its capacity, whatever the file says.
  FUZZ_CHECK(s.instructionList.entries.size() <= static_cast<std::size_t>(kInstructionCapacity));
  FUZZ_CHECK(s.modifierList.entries.size() <= static_cast<std::size_t>(kModifierCapacity));
  FUZZ_CHECK(s.addressModeList.entries.size() <= static_cast<std::size_t>(kAddressModeCapacity));
  FUZZ_CHECK(s.grid() >= 1 && s.grid() <= 21);
  if (!sound || !validateSettings(s) || !settingsTextsRoundTrip(s)) return 0;

  // Saved and loaded again: still valid, and saved again the same file.
  std::vector<std::string> first = defaultsFileLines(s);
  Settings again;
  setBuiltInDefaults(again);
  bool soundAgain = readDefaultsText(joinLines(first), again);
  if (!soundAgain || !validateSettings(again)) {
    std::vector<std::string> second = defaultsFileLines(again);
    for (std::size_t i = 0; i < first.size() || i < second.size(); ++i)
      std::fprintf(stderr, "%3zu saved [%s] loaded and saved [%s]\n", i + 1, i < first.size() ? first[i].c_str() : "",
                   i < second.size() ? second[i].c_str() : "");
  }
  FUZZ_CHECK(soundAgain);
  FUZZ_CHECK(validateSettings(again));
  std::vector<std::string> second = defaultsFileLines(again);
  FUZZ_CHECK(first.size() == second.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    FUZZ_CHECK(first[i] == second[i] || sameNumberLine(first[i], second[i]));
  return 0;
}
