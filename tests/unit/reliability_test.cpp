// Faults found by fuzzing and fault injection, each kept by a test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/DefaultsFile.h"
#include "frame/Failures.h"
#include "frame/Settings.h"
#include "platform/Files.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

// The defaults file lines with the line of one setting replaced (found by a marker value).
std::vector<std::string> linesWith(float Settings::*setting, const std::string& text) {
  Settings s;
  setBuiltInDefaults(s);
  s.*setting = 4242;
  std::vector<std::string> lines = defaultsFileLines(s);
  auto it = std::find(lines.begin(), lines.end(), " 4242 ");
  EXPECT_NE(it, lines.end());
  if (it != lines.end()) *it = text;
  return lines;
}

}  // namespace

// A number beyond single precision reads as infinity, which passed the validation and was then
// saved as " Inf " - a file that reads back as 0 and no longer starts the program.
TEST(Reliability, NumberBeyondSinglePrecisionInDefaultsFileIsBadData) {
  for (float Settings::*setting : {&Settings::maxCycles, &Settings::coreSize, &Settings::localChanceVariance,
                                   &Settings::scoreAdjustInterval}) {
    fakes::TempDir dir;
    fakes::Harness h;
    writeLinesAtomic("kestrune.def", linesWith(setting, " 1E+39 "));
    try {
      loadDefaults(h.app);
      ADD_FAILURE() << "the program went on with an infinite setting";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.lines(), std::vector<std::string>{"Bad data in kestrune.def file - correct or delete"});
    }
  }
}

TEST(Reliability, InfiniteSettingFailsValidation) {
  Settings s;
  setBuiltInDefaults(s);
  s.maxProcesses = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(validateSettings(s));
  setBuiltInDefaults(s);
  s.delayBeforeTesting = -std::numeric_limits<float>::infinity();
  EXPECT_FALSE(validateSettings(s));
  setBuiltInDefaults(s);
  s.coreSize = std::numeric_limits<float>::max();
  EXPECT_TRUE(validateSettings(s));
}
