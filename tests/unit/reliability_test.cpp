// Faults found by fuzzing and fault injection, each kept by a test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Program.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "evolution/Grid.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "simulator/Benchmark.h"
#include "support/Fakes.h"
#include "ui/BenchmarkScreen.h"
#include "ui/RunErrorOutput.h"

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
  for (float Settings::*setting :
       {&Settings::maxCycles, &Settings::coreSize, &Settings::localChanceVariance, &Settings::scoreAdjustInterval}) {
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

// An output file whose own scores add up beyond the range of a double made the adjusted score
// infinite; its number text then read past the end of its digits.
TEST(Reliability, BenchmarkWithScoresTooLargeForANumber) {
  fakes::TempDir dir;
  fakes::Harness h;
  makeDirectory("warcode");
  writeLinesAtomic("warcode/Ab.red", {";Kestrune Warrior", ";name AbAb", ";assert 1", "jmp 0", "end"});
  writeLinesAtomic("opponent.red", {"jmp 0"});
  h.app.settings.benchmarkMask = "opponent.red";
  h.pool.act = [](const Command&) {
    return joinLines({"AbAb by x scores 1e308", "Opp by y scores 5", "Results: 1 2 3", "AbAb by x scores 1e308",
                      "Opp by y scores 5", "Results: 1 2 3"});
  };
  h.console.onPoll = [] { return std::optional<Key>(); };
  h.console.press(Key::character(' '));
  benchmarkWarrior(h.app, "warcode/Ab.red");
  EXPECT_TRUE(h.console.keys.empty());
  std::string screen = h.screen().dump();
  EXPECT_NE(screen.find("Adjusted Score: Inf   (press any key)"), std::string::npos) << screen;
  EXPECT_EQ(longNumberText(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(longNumberText(std::numeric_limits<double>::quiet_NaN()), " NaN");
}

// A file name inserted into a command (a benchmark opponent such as "-v.red" found by the mask, a
// test warrior file typed as "-x.war") reached the program as an option.
TEST(Reliability, InsertedFileNameStartingWithADashIsNotAnOption) {
  fakes::TempDir dir;
  fakes::FakeConsole console;
  ProcessRunner runner(console, runErrorOutputOn(console.screen()));
  writeFileAtomic("-v.red", "jmp 0\n");
  Command c;
  c.fragment("printf '%s\\n'").argument("-V.RED").argument("-n").argument("plain.red").output("out.txt");
  runner.run(c);
  EXPECT_EQ(readFile("out.txt"), "./-v.red\n./-n\nplain.red\n");
}

// A population file whose survival score lies beyond single precision made the threshold infinite
// (every warrior of the next battle removed) and was then saved as " Inf ", read back as 0.
TEST(Reliability, PopulationFileValueBeyondSinglePrecisionIsNotRead) {
  fakes::TempDir dir;
  fakes::Harness h;
  makeDirectory("warcode");
  h.app.run.iteration = 7;
  h.app.run.currentSurvivalScore = 95;
  writeLinesAtomic("warcode/kestrune.dat", {" 1200 ", " 1E+39 "});
  loadPopulationFile(h.app);
  EXPECT_EQ(h.app.run.iteration, 1200);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 95);
  writeLinesAtomic("warcode/kestrune.dat", {" 1E+40 ", " 100 "});
  loadPopulationFile(h.app);
  EXPECT_EQ(h.app.run.iteration, 1200);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 95);
}
