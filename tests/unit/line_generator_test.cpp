/*
 * Checks the text of generated instruction lines against scripted draws, so that each expected
 * string can be worked out by hand. A line takes its draws in a fixed order: instruction,
 * modifier, A mode, A number, B mode, B number, and each number takes two, one to choose local or
 * core and one for the value. A draw added, dropped or moved shifts the fields after it. The
 * number rule, its text and the local chance are also checked alone, and a seeded generator then
 * tests the layout over many lines.
 */
#include <gtest/gtest.h>

#include "genome/LineGenerator.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

// The draw that picks entry `entry` (1-based) of a list of `count` entries.
double entry(int entry, int count) { return (entry - 0.5) / count; }

struct LineCase {
  const char* name;
  // An entry draw sits in the middle of its slice: entry(2, 12) is 1.5 / 12 = 0.125, so rounding
  // cannot tip the pick into a neighbouring entry.
  std::vector<double> draws;
  int lineIndex;
  int lineCount;
  bool noModifiers;
  const char* expected;
};

}  // namespace

TEST(LineGenerator, MakesTheFixedColumnLineFromDrawsInOrder) {
  // Default lists: dat mov spl jmz jmn jmp ... (12), a b ab ba f x i (7), # $ @ * < > { } (8).
  const std::vector<LineCase> cases = {
      {"modifier i, A core 123, B local -4",
       {entry(2, 12), entry(7, 7), entry(2, 8), 0.9, 123.5 / 8000, entry(3, 8), 0.1, 0.0},
       5,
       5,
       false,
       "mov.i  $ 123 , @-4   "},
      {"core values 0 and 7999",
       {entry(1, 12), entry(5, 7), entry(1, 8), 0.9, 0.0, entry(2, 8), 0.9, 7999.5 / 8000},
       1,
       1,
       false,
       "dat.f  # 0   , $ 7999"},
      {"two-letter modifier, local -2 and 1 on line 3 of 5",
       {entry(3, 12), entry(3, 7), entry(5, 8), 0.1, 0.0, entry(6, 8), 0.1, 3.5 / 5},
       3,
       5,
       false,
       "spl.ab <-2   , > 1   "},
      {"no modifiers",
       {entry(6, 12), entry(2, 8), 0.9, 5.5 / 8000, entry(1, 8), 0.9, 0.0},
       1,
       3,
       true,
       "jmp    $ 5   , # 0   "},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.random.strict = true;
    h.random.values.assign(c.draws.begin(), c.draws.end());
    // An empty modifier list takes no draw, so this case scripts seven draws instead of eight. The
    // list keeps its count beside its entries, so both are cleared.
    if (c.noModifiers) {
      h.app.settings.modifierList.count = 0;
      h.app.settings.modifierList.entries.clear();
    }
    std::string line = generateLine(h.app.settings, h.random, 0.5, c.lineIndex, c.lineCount);
    EXPECT_EQ(line, c.expected);
    // Seven characters for instruction and modifier, six for a mode and its number, two for the
    // comma and blank, six again: 21.
    EXPECT_EQ(line.size(), 21u);
    EXPECT_TRUE(h.random.values.empty()) << "draws left over";
  }
}

TEST(LineGenerator, PaddedEntriesGiveTheSameLineAsBareWords) {
  auto lineWith = [](std::vector<std::string> ops, std::vector<std::string> mods, std::vector<std::string> modes) {
    fakes::Harness h;
    auto& s = h.app.settings;
    s.instructionList = {static_cast<float>(ops.size()), ops};
    s.modifierList = {static_cast<float>(mods.size()), mods};
    s.addressModeList = {static_cast<float>(modes.size()), modes};
    std::vector<std::string> lines;
    // With two entries in each list 0.1 picks the first and 0.6 the second (0.6 * 2 = 1.2). The
    // value draws 0.5 and 0.25 give 4000 and 2000 in a core of 8000.
    for (double u : {0.1, 0.6}) {
      h.random.values = {u, u, u, 0.9, 0.5, u, 0.9, 0.25};
      lines.push_back(generateLine(h.app.settings, h.random, 0.5, 1, 1));
    }
    return lines;
  };
  auto bare = lineWith({"x", "mov"}, {"a", "ab"}, {"#", "$"});
  auto padded = lineWith({"x  ", "mov"}, {"a ", "ab"}, {"# ", "$"});
  EXPECT_EQ(bare, padded);
  EXPECT_EQ(bare[0], "x.a    # 4000, # 2000");
  EXPECT_EQ(bare[1], "mov.ab $ 4000, $ 2000");
}

TEST(LineGenerator, OneLetterModifierLeavesColumnSixBlank) {
  fakes::Harness h;
  h.random.values = {entry(2, 12), entry(1, 7), entry(1, 8), 0.9, 0.0, entry(1, 8), 0.9, 0.0};
  std::string line = generateLine(h.app.settings, h.random, 0.5, 1, 1);
  EXPECT_EQ(line.substr(0, 7), "mov.a  ");
}

TEST(LineGenerator, NumbersAboveFiveCharactersLoseTheirLastDigit) {
  fakes::Harness h;
  h.app.settings.coreSize = 20000;
  h.random.values = {entry(2, 12), entry(7, 7), entry(1, 8), 0.9, 12345.5 / 20000, entry(1, 8), 0.9, 9999.5 / 20000};
  // With its sign column " 12345" is six characters, and the field keeps the first five. " 9999"
  // just fits.
  EXPECT_EQ(generateLine(h.app.settings, h.random, 0.5, 1, 1), "mov.i  # 1234, # 9999");
}

TEST(LineGenerator, NumberRule) {
  struct Case {
    double localChance;
    double u;
    double v;
    int lineIndex;
    int lineCount;
    double expected;
  };
  const std::vector<Case> cases = {
      {0.5, 0.49, 0.999, 1, 1, 0},                                  // a one-line warrior: every local number is 0
      {0.5, 0.0, 0.0, 1, 1, 0},       {0.5, 0.1, 0.0, 3, 5, -2},    // line 3 of 5: -2 ..
      {0.5, 0.1, 0.999, 3, 5, 2},                                   // .. 2
      {0.5, 0.5, 0.999, 3, 5, 7992},                                // u equal to the chance is not local
      {0.0, 0.0, 0.0, 3, 5, 0},                                     // chance 0: never local
      {-0.3, 0.0, 0.999, 3, 5, 7992}, {1.0, 0.999, 0.0, 3, 5, -2},  // chance 1: always local
      {1.7, 0.999, 0.999, 3, 5, 2},
  };
  for (const Case& c : cases) {
    fakes::Harness h;
    h.random.strict = true;
    h.random.values = {c.u, c.v};
    EXPECT_EQ(generateNumber(h.app.settings, h.random, c.localChance, c.lineIndex, c.lineCount), c.expected)
        << "chance " << c.localChance << " u " << c.u << " v " << c.v;
  }
}

// The text comes back whole here; the cut to five characters belongs to the line.
TEST(LineGenerator, NumberText) {
  EXPECT_EQ(lineNumberText(0), " 0");
  EXPECT_EQ(lineNumberText(123), " 123");
  EXPECT_EQ(lineNumberText(-4), "-4");
  EXPECT_EQ(lineNumberText(12345678), " 12345678");
}

// The draw moves the chance by variance * (draw - 0.5), so the last case is 1 + 1 * (0.9 - 0.5) =
// 1.4. The number rule takes such a chance as always local.
TEST(LineGenerator, NewLocalChanceSpreadsAroundTheSetting) {
  fakes::Harness h;
  h.random.strict = true;
  h.random.values = {0.0, 0.5, 0.75};
  EXPECT_NEAR(newLocalChance(h.app.settings, h.random), 0.4, 1e-6);
  EXPECT_NEAR(newLocalChance(h.app.settings, h.random), 0.5, 1e-6);
  EXPECT_NEAR(newLocalChance(h.app.settings, h.random), 0.55, 1e-6);
  h.app.settings.localNumberChance = 1;
  h.app.settings.localChanceVariance = 1;
  h.random.values = {0.9};
  EXPECT_NEAR(newLocalChance(h.app.settings, h.random), 1.4, 1e-6);  // not clamped
}

TEST(LineGenerator, RandomLinesKeepTheLayout) {
  for (bool modifiers : {true, false}) {
    fakes::Harness h;
    MersenneRandom random;
    random.seed(7);
    Platform p{h.console, random, h.runner, h.clock, h.pool};
    App app(p);
    setBuiltInDefaults(app.settings);
    if (!modifiers) app.settings.modifierList = {};
    for (int i = 0; i < 2000; ++i) {
      int count = 1 + i % 25;
      int index = 1 + i % count;
      std::string line = generateLine(app.settings, app.random, 0.5, index, count);
      // Stops the test on a short line, since the checks below index into it.
      ASSERT_EQ(line.size(), 21u);
      EXPECT_EQ(line[3] == '.', modifiers) << line;
      EXPECT_EQ(line[6], ' ');
      EXPECT_EQ(line.substr(13, 2), ", ");
      if (!modifiers) {
        EXPECT_EQ(line.substr(3, 3), "   ");
      }
    }
  }
}
