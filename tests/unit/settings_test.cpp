/*
 * Checks the settings at three levels: the built-in values, the validation rules, and the text of
 * the defaults file. Nearly every test starts from setBuiltInDefaults, since reading a file
 * changes only the items it reaches and leaves the rest as they were. The round trips go from
 * Settings through defaultsFileLines and joinLines to readDefaultsText, into a second Settings
 * whose values or lines are then compared. The table kBuiltInFile is the expected file text, and
 * the tests of bad or short input build their text from it by line position. The last tests walk
 * settingsTable, so a new setting is covered without being named here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Settings.h"
#include "platform/files/Files.h"
#include "support/BuiltInDefaultsFile.h"
#include "support/Fakes.h"

using namespace kestrune;

TEST(Settings, BuiltInDefaultsPassAndListsAreParsed) {
  Settings s;
  setBuiltInDefaults(s);
  EXPECT_TRUE(validateSettings(s));
  EXPECT_EQ(s.instructionList.count, 12);
  EXPECT_EQ(s.instructionList.entries.front(), "dat");
  EXPECT_EQ(s.instructionList.entries.back(), "sne");
  EXPECT_EQ(s.modifierList.entries, (std::vector<std::string>{"a", "b", "ab", "ba", "f", "x", "i"}));
  EXPECT_EQ(s.addressModeList.entries.size(), 8u);
  EXPECT_EQ(s.addressModeList.entries[7], "}");
}

TEST(Settings, ValidationRules) {
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    bool valid;
  };
  // The cases mostly stand in pairs on either side of a limit, such as 300 and 300.5 for the
  // maximum survival score. A fractional grid size is valid, but a flag must be exactly 0 or 1.
  const Case cases[] = {
      {"min equal max", [](Settings& s) { s.minSurvivalScore = s.maxSurvivalScore = 110; }, true},
      {"min above max", [](Settings& s) { s.minSurvivalScore = 126; }, false},
      {"max 300", [](Settings& s) { s.maxSurvivalScore = 300; }, true},
      {"max 300.5", [](Settings& s) { s.maxSurvivalScore = 300.5f; }, false},
      {"grid 4", [](Settings& s) { s.gridSize = 4; }, true},
      {"grid 21", [](Settings& s) { s.gridSize = 21; }, true},
      {"grid 3", [](Settings& s) { s.gridSize = 3; }, false},
      {"grid 22", [](Settings& s) { s.gridSize = 22; }, false},
      {"grid 4.5", [](Settings& s) { s.gridSize = 4.5f; }, true},
      {"no modifiers", [](Settings& s) { s.modifierList = {}; }, true},
      {"no instructions", [](Settings& s) { s.instructionList = {}; }, false},
      {"no address modes", [](Settings& s) { s.addressModeList = {}; }, false},
      {"core 40",
       [](Settings& s) {
         // Both values sit on their lower limit at once; the two cases that follow take each one
         // to 39 alone, so a failure tells which limit moved.
         s.coreSize = 40;
         s.maxCycles = 40;
       },
       true},
      {"core 39", [](Settings& s) { s.coreSize = 39; }, false},
      {"cycles 39", [](Settings& s) { s.maxCycles = 39; }, false},
      {"processes 1", [](Settings& s) { s.maxProcesses = 1; }, true},
      {"processes 0", [](Settings& s) { s.maxProcesses = 0; }, false},
      {"flag 0.5", [](Settings& s) { s.startTesting = 0.5f; }, false},
      {"flag 2", [](Settings& s) { s.alwaysRemoveLosers = 2; }, false},
      {"rate 0 and 1",
       [](Settings& s) {
         s.lineChangeRate = 0;
         s.perfectCopyRate = 1;
       },
       true},
      {"rate -0.1", [](Settings& s) { s.removeTieRate = -0.1f; }, false},
      {"empty mode parms",
       [](Settings& s) {
         s.graphicsModeParm.clear();
         s.textModeParm.clear();
       },
       true},
      {"empty pmars command", [](Settings& s) { s.pmarsBaseCommand.clear(); }, false},
      {"negative free numbers",
       [](Settings& s) {
         // These three have no lower limit at zero, unlike the rates and the process count.
         s.scoreAdjustInterval = -1;
         s.benchmarkRounds = -5;
         s.delayBeforeTesting = -3;
       },
       true},
      {"rounds 34", [](Settings& s) { s.roundsPerBattle = 34; }, false},
      {"test rounds 0", [](Settings& s) { s.roundsForTest = 0; }, false},
      {"length 101", [](Settings& s) { s.maxWarriorLength = 101; }, false},
      {"required 301", [](Settings& s) { s.requiredTestScore = 301; }, false},
      {"empty mask", [](Settings& s) { s.benchmarkMask.clear(); }, false},
  };
  for (const auto& c : cases) {
    // A fresh Settings for each case keeps an earlier change from deciding a later result.
    Settings s;
    setBuiltInDefaults(s);
    c.change(s);
    EXPECT_EQ(validateSettings(s), c.valid) << c.what;
  }
}

TEST(Settings, FractionalGridSizeIsFloored) {
  Settings s;
  setBuiltInDefaults(s);
  s.gridSize = 4.9f;
  EXPECT_EQ(s.grid(), 4);
  RunState run;
  setRunValues(run, s);
  EXPECT_EQ(run.menuColumn, 16);
  // The same run is set up again, so setRunValues has to replace what the first call left. Going
  // from grid 4 to grid 21 moves the menu column from 16 to 50: 17 cells more, 34 columns more,
  // two columns a cell.
  s.gridSize = 21;
  setRunValues(run, s);
  EXPECT_EQ(run.menuColumn, 50);
  EXPECT_EQ(run.parkColumn, 50);
  EXPECT_EQ(run.currentSurvivalScore, 95);
}

TEST(DefaultsFile, BuiltInDefaultsGiveTheTablesLinesAndReadBack) {
  Settings s;
  setBuiltInDefaults(s);
  auto lines = defaultsFileLines(s);
  ASSERT_EQ(lines.size(), builtInDefaultsLineCount());
  // Both sizes must agree before the loop, which indexes kBuiltInFile by the number of lines
  // written; ASSERT stops the test where EXPECT would let it run past the table.
  ASSERT_EQ(std::size(kBuiltInFile), lines.size()) << "tests/support/BuiltInDefaultsFile.h is not the built-in file";
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], kBuiltInFile[i]) << "line " << i + 1;

  Settings back;
  setBuiltInDefaults(back);
  // Two values are spoiled on purpose, one number and one list, so that a reader which changed
  // nothing could not pass.
  back.gridSize = 5;
  back.instructionList = {};
  ASSERT_TRUE(readDefaultsText(joinLines(lines), back));
  EXPECT_EQ(defaultsFileLines(back), lines);
}

TEST(DefaultsFile, ShortFileKeepsTheRestAndEntriesKeepTheirBlanks) {
  Settings s;
  setBuiltInDefaults(s);
  std::string text;
  for (int i = 0; i < 18; ++i) text += std::string(kBuiltInFile[i]) + "\n";
  // Replaces exactly four characters, the width of a two-digit number between its blanks. A wider
  // first line would leave its tail behind the 99.
  text.replace(0, 4, " 99 ");  // first line
  Settings loaded;
  setBuiltInDefaults(loaded);
  loaded.gridSize = 7;  // stands for "a value the file does not reach"
  ASSERT_TRUE(readDefaultsText(text, loaded));
  EXPECT_EQ(loaded.minSurvivalScore, 99);
  EXPECT_EQ(loaded.startDensity, 0.5f);
  EXPECT_EQ(loaded.gridSize, 7);
  EXPECT_EQ(loaded.instructionList.entries, s.instructionList.entries);

  // No modifiers: the address-mode count follows at once; an address mode keeps a leading blank,
  // an instruction loses it.
  Settings t;
  setBuiltInDefaults(t);
  t.modifierList = {};
  t.instructionList = {1, {" mov"}};
  t.addressModeList = {2, {" #", "$"}};
  auto lines = defaultsFileLines(t);
  // 11 instruction lines, the 7 modifiers and 6 address modes fewer than the built-in file.
  ASSERT_EQ(lines.size(), defaultsFileLineCount(t));
  // The emptied modifier list still writes its count line, which is why 7 lines go and not 8. The
  // instructions drop from 12 to 1 and the address modes from 8 to 2.
  ASSERT_EQ(lines.size(), builtInDefaultsLineCount() - 11 - 7 - 6);
  Settings u;
  setBuiltInDefaults(u);
  ASSERT_TRUE(readDefaultsText(joinLines(lines), u));
  EXPECT_EQ(u.modifierList.usable(), 0);
  EXPECT_EQ(u.instructionList.entries, std::vector<std::string>{"mov"});
  EXPECT_EQ(u.addressModeList.entries, (std::vector<std::string>{" #", "$"}));
  // This item stands after the lists, so a reader that lost step in them would put some other line
  // here.
  EXPECT_EQ(u.gridSize, 21);
}

TEST(DefaultsFile, CountAboveCapacityIsCorrupt) {
  Settings s;
  setBuiltInDefaults(s);
  std::string text;
  for (int i = 0; i < 18; ++i) text += std::string(kBuiltInFile[i]) + "\r\n";
  // This is the instruction count, with no entries after it. A list cut short is accepted by
  // itself, so the refusal comes from the count.
  text += " 101 \r\n";
  EXPECT_FALSE(readDefaultsText(text, s));
}

// A line past the bound is bad data wherever it stands (a number, a text, a list entry, an address
// mode read as a whole line, the last line); a line of the bound's length still reads.
TEST(DefaultsFile, ALineLongerThanTheBoundIsCorrupt) {
  const std::size_t last = std::size(kBuiltInFile) - 1;
  // Zero-based positions: 0 is a number, 10 the benchmark mask, 20 the second instruction (count
  // at 18, entries from 19), and 41 the second address mode (modifier count at 31, address mode
  // count at 39). They shift if an item or a built-in list entry is added before them.
  for (std::size_t line : {std::size_t{0}, std::size_t{10}, std::size_t{20}, std::size_t{41}, last}) {
    for (std::size_t length : {kLongestDefaultsLine, kLongestDefaultsLine + 1}) {
      SCOPED_TRACE("line " + std::to_string(line + 1) + ", " + std::to_string(length) + " bytes");
      std::string text;
      for (std::size_t i = 0; i < std::size(kBuiltInFile); ++i) {
        std::string item = kBuiltInFile[i];
        // Pads the line to exactly the wanted length: the item, one comma, then the filler. The
        // comma ends a value, so a number still reads as itself; an address mode takes in the
        // filler and is read all the same. The item must be shorter than the wanted length, as the
        // subtraction is unsigned.
        if (i == line) item += "," + std::string(length - item.size() - 1, 'x');
        text += item + "\r\n";
      }
      Settings s;
      setBuiltInDefaults(s);
      EXPECT_EQ(readDefaultsText(text, s), length <= kLongestDefaultsLine);
    }
  }
}

TEST(DefaultsFile, LoadEndsTheProgramOnBadData) {
  kestrune::fakes::TempDir dir;
  kestrune::fakes::Harness h;
  std::string text;
  // Only the ninth line differs from the built-in file, and it is still a well-formed number, so
  // it is the value that is refused and not the shape of the file.
  for (std::size_t i = 0; i < std::size(kBuiltInFile); ++i)
    text += std::string(i == 8 ? " 2 " : kBuiltInFile[i]) + "\r\n";
  writeFileAtomic("kestrune.def", text);
  try {
    loadDefaults(h.app);
    FAIL() << "bad data accepted";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.lines(), std::vector<std::string>{"Bad data in kestrune.def file - correct or delete"});
  }
}

TEST(DefaultsFile, EmptyOrMissingFileKeepsTheBuiltInDefaults) {
  kestrune::fakes::TempDir dir;
  kestrune::fakes::Harness h;
  // The first load finds no file, the second an empty one. Comparing the written lines covers
  // every item the file holds.
  loadDefaults(h.app);
  writeFileAtomic("kestrune.def", "");
  loadDefaults(h.app);
  Settings s;
  setBuiltInDefaults(s);
  EXPECT_EQ(defaultsFileLines(h.app.settings), defaultsFileLines(s));
}

TEST(DefaultsFile, AListCutShortStillSavesAsManyEntriesAsItsCount) {
  // The file ends inside a list whose count is above the entries it had: the missing entries are
  // empty, and a save writes exactly count entry lines so the items after the list keep their places.
  std::string text;
  for (int i = 0; i < 18; ++i) text += std::string(kBuiltInFile[i]) + "\r\n";
  text += " 15 \r\naaa\r\nbbb\r\n";
  Settings s;
  setBuiltInDefaults(s);
  ASSERT_TRUE(readDefaultsText(text, s));
  ASSERT_EQ(s.instructionList.usable(), 15);
  EXPECT_EQ(s.instructionList.entries[0], "aaa");
  // Only the first two entries came from the file. Entries 3 to 12 keep the built-in names, and 13
  // to 15, which had none, are empty.
  EXPECT_EQ(s.instructionList.entries[2], "spl");
  EXPECT_EQ(s.instructionList.entries[14], "");
  auto lines = defaultsFileLines(s);
  // A count of 15 against the built-in 12 gives three more lines.
  EXPECT_EQ(lines.size(), builtInDefaultsLineCount() + 3);
  Settings back;
  setBuiltInDefaults(back);
  ASSERT_TRUE(readDefaultsText(joinLines(lines), back));
  EXPECT_EQ(defaultsFileLines(back), lines);
  EXPECT_EQ(back.gridSize, 21);
  // Empty instruction names do not make the settings invalid.
  EXPECT_TRUE(validateSettings(back));
}

TEST(DefaultsFile, ATextWithACommaIsWrittenUnchangedAndReadUpToTheComma) {
  Settings s;
  setBuiltInDefaults(s);
  s.benchmarkMask = "a,b";
  auto lines = defaultsFileLines(s);
  EXPECT_EQ(lines[10], "a,b");
  Settings back;
  setBuiltInDefaults(back);
  ASSERT_TRUE(readDefaultsText(joinLines(lines), back));
  // The reader drops the rest of the line after the comma, so "b" is not taken for the next item.
  EXPECT_EQ(back.benchmarkMask, "a");
  EXPECT_EQ(back.startTesting, 0);  // the items after it keep their lines
  EXPECT_EQ(back.testWarriorFile, "test.war");
}

// A value that stands for no number (too large for single precision it reads as infinity) is bad
// data in any number of the file, so that no such value is ever written back as 0.
TEST(DefaultsFile, EveryNumberTooLargeOrNotFiniteIsBadData) {
  // Counts the lines tried, so the test cannot pass by finding no numbers at all.
  int numbers = 0;
  for (std::size_t i = 0; i < std::size(kBuiltInFile); ++i) {
    if (kBuiltInFile[i][0] != ' ') continue;  // the file writes every number with a leading blank
    ++numbers;
    for (const char* huge : {" 1E+39 ", " -1E+39 "}) {
      std::string text;
      for (std::size_t k = 0; k < std::size(kBuiltInFile); ++k)
        text += std::string(k == i ? huge : kBuiltInFile[k]) + "\n";
      Settings s;
      setBuiltInDefaults(s);
      // Either step may do the refusing: the reader may let an infinity through as long as the
      // validation then stops it. The count lines of the lists are tried too, as they also begin
      // with a blank.
      EXPECT_FALSE(readDefaultsText(text, s) && validateSettings(s)) << "line " << i + 1 << ": " << huge;
    }
  }
  EXPECT_GT(numbers, 0);

  for (const SettingEntry& e : settingsTable()) {
    if (e.kind == SettingEntry::Kind::Text) continue;
    // Here the values skip the file and go straight into the settings. NaN needs its own try
    // because every ordered comparison with it is false, so a check for "below least or above
    // most" would let it pass.
    for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
      Settings s;
      setBuiltInDefaults(s);
      (e.kind == SettingEntry::Kind::List ? (s.*e.list).count : s.*e.number) = v;
      EXPECT_FALSE(validateSettings(s)) << e.row.label << v;
    }
  }
}

// Every setting given a value of its own (none its default, each one it may hold) is written and
// read back as it was, in the table's order.
TEST(DefaultsFile, EverySettingRoundTripsInTheTablesOrder) {
  Settings s;
  setBuiltInDefaults(s);
  // Numbers the settings from 1, which makes each text and list entry unique; two items swapped in
  // the file would show.
  int n = 0;
  for (const SettingEntry& e : settingsTable()) {
    ++n;
    switch (e.kind) {
      case SettingEntry::Kind::Toggle: s.*e.number = 1 - e.defaultNumber; break;
      case SettingEntry::Kind::Number: {
        // With both limits finite, the value lies between one and seven eighths of the range: for
        // 0 to 300 and n = 3 that is 4/8, or 150. With only an upper limit it is n below that
        // limit, otherwise n above the default.
        const SettingRange& r = e.range;
        float v = e.defaultNumber + static_cast<float>(n);
        if (std::isfinite(r.least) && std::isfinite(r.most))
          v = r.least + (r.most - r.least) * static_cast<float>(n % 7 + 1) / 8;
        else if (std::isfinite(r.most))
          v = r.most - static_cast<float>(n);
        // In a bounded range one sixteenth can never equal one of the eighths, so the value moves
        // off the default.
        if (v == e.defaultNumber) v = r.least + (r.most - r.least) / 16;
        s.*e.number = v;
        break;
      }
      case SettingEntry::Kind::Text: s.*e.text = "text" + std::to_string(n); break;
      case SettingEntry::Kind::List: s.*e.list = {2, {"x" + std::to_string(n), "y" + std::to_string(n)}}; break;
    }
  }
  // The values must also agree with each other, as a minimum survival score above the maximum is
  // refused. A new table row shifts n for those after it and can upset this.
  ASSERT_TRUE(validateSettings(s));
  const std::vector<std::string> lines = defaultsFileLines(s);
  Settings back;
  setBuiltInDefaults(back);
  ASSERT_TRUE(readDefaultsText(joinLines(lines), back));
  EXPECT_EQ(defaultsFileLines(back), lines);
  // Equal lines alone would not show a digit lost in writing, since both texts would lack it; the
  // values themselves are compared as well.
  for (const SettingEntry& e : settingsTable()) {
    SCOPED_TRACE(e.row.label);
    switch (e.kind) {
      case SettingEntry::Kind::Number:
      case SettingEntry::Kind::Toggle:
        EXPECT_EQ(back.*e.number, s.*e.number);
        // The target began with the defaults, so a different value proves that it came from the
        // file.
        EXPECT_NE(back.*e.number, e.defaultNumber);
        break;
      case SettingEntry::Kind::Text: EXPECT_EQ(back.*e.text, s.*e.text); break;
      case SettingEntry::Kind::List: EXPECT_EQ((back.*e.list).entries, (s.*e.list).entries); break;
    }
  }
}

// Each menu key changes one setting, and every setting of a menu has a row to show it.
TEST(Settings, EveryMenuKeyNamesOneSetting) {
  for (const SettingEntry& e : settingsTable()) {
    SCOPED_TRACE(e.row.label);
    EXPECT_NE(*e.row.label, '\0');
    // A toggle is let off having a prompt; the other kinds must have one.
    if (e.kind != SettingEntry::Kind::Toggle) {
      EXPECT_NE(*e.row.prompt, '\0');
    }
    for (const SettingEntry& other : settingsTable()) {
      // The same key may serve in two different menus. An entry is told from the others by its
      // address, so settingsTable must give the same stored entries on each call.
      if (&other == &e || other.row.menu != e.row.menu) continue;
      EXPECT_NE(other.row.key, e.row.key) << other.row.label;
    }
  }
}
