// The menu paths that end in the pause, a restart or the test warrior.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/Program.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"
#include "support/MenuRun.h"
#include "ui/Menus.h"

using namespace kestrune;
using fakes::Harness;
using fakes::KeysExhausted;
using fakes::TempDir;

namespace {

using fakes::Menu;

// Answers nullopt when the typed keys run out while the menu still waits for one, which leaves the
// screen as it was at that moment for the test to look at.
std::optional<Next> run(Harness& h, Menu menu, const std::string& typed = "") { return fakes::runMenu(h, menu, typed); }

// The dump puts a line break after each screen row, so a text that wraps at the edge is found only
// if the break is written into it.
bool shows(const ScreenModel& s, const std::string& text) { return s.dump().find(text) != std::string::npos; }

// A std::string rather than a char pointer, so that it can be joined to the literals and the
// toggles with +.
const std::string kEsc = "\x1b";
const char* const kBadData = " Bad data... correct or restore defaults";
const char* const kPause = "       ---- press any key ----";

}  // namespace

// Three runs type ever longer versions of the same keys, each with a fresh harness: one ends in
// the pause, one after the pause, one after the value is put right.
TEST(ParametersMenu, BadDataKeepsTheUserInTheMenu) {
  TempDir dir;
  writeFileAtomic("kestrune.def", "old");
  // Esc has to come before 4. The file is written once, above the loop, and the last run with 4
  // saves over it, so in the other order the check for "old" would fail in the Esc pass.
  for (const std::string& leave : {kEsc, std::string("4")}) {
    SCOPED_TRACE(leave);
    // Stopped in the pause: the message and the pause line are on the screen.
    Harness paused;
    EXPECT_EQ(run(paused, parametersMenu, "b500\r" + leave), std::nullopt);
    EXPECT_TRUE(shows(paused.screen(), kBadData)) << paused.screen().dump();
    EXPECT_TRUE(shows(paused.screen(), kPause));
    // After a key the menu is drawn again with the value.
    Harness again;
    EXPECT_EQ(run(again, parametersMenu, "b500\r" + leave + "x"), std::nullopt);
    // The rejected 500 stays in the settings and on the screen; the menu does not go back to the
    // earlier value.
    EXPECT_EQ(again.screen().rowTextTrimmed(5), "     B) Maximum survival score  500");
    EXPECT_FALSE(shows(again.screen(), kBadData));
    EXPECT_EQ(readFile("kestrune.def"), "old");
    // Once the value is mended the menu can be left.
    Harness mended;
    // The x answers the pause, b125 replaces the bad value, and the second leave key is then
    // accepted.
    EXPECT_EQ(run(mended, parametersMenu, "b500\r" + leave + "xb125\r" + leave), Next::MainScreen);
  }
}

TEST(ParametersMenu, ReloadAndRestoreRestart) {
  TempDir dir;
  {
    Harness h;
    writeFileAtomic("kestrune.def", "saved");
    EXPECT_EQ(run(h, parametersMenu, "5"), Next::QuitAndRestart);
    EXPECT_EQ(readFile("kestrune.def"), "saved");
  }
  for (const char* yes : {"y", "Y"}) {
    Harness h;
    // Written anew for each answer, because the pass before deleted it.
    writeFileAtomic("kestrune.def", "saved");
    EXPECT_EQ(run(h, parametersMenu, std::string("6") + yes), Next::QuitAndRestart);
    EXPECT_FALSE(std::filesystem::exists("kestrune.def"));
  }
  Harness none;  // no file to delete
  EXPECT_EQ(run(none, parametersMenu, "6y"), Next::QuitAndRestart);
}

TEST(StartEvalMenu, EscWritesTheTestWarriorOnlyWhenATestIsOn) {
  TempDir dir;
  struct Case {
    const char* toggles;
    bool written;
  };
  // Each key flips its test, so "bb" turns it on and off again and no file is due.
  const Case cases[] = {{"", false}, {"c", true}, {"b", true}, {"bc", true}, {"bb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toggles);
    // Clears what the case before may have written, or a case that expects no file would fail on a
    // leftover.
    std::filesystem::remove("test.war");
    Harness h;
    // The menu answers the step; the program's loop writes the file on the way to the Parameters menu.
    EXPECT_EQ(run(h, startEvalMenu, c.toggles + kEsc), Next::EnsureTestWarriorThenParameters);
    EXPECT_FALSE(std::filesystem::exists("test.war"));
    EXPECT_EQ(runStep(h.app, Next::EnsureTestWarriorThenParameters), Next::ParametersMenu);
    EXPECT_EQ(std::filesystem::exists("test.war"), c.written);
  }
}

TEST(StartEvalMenu, ATestWarriorThatCannotBeWrittenAfterEscEndsTheProgram) {
  TempDir dir;
  Harness h;
  // The directory "missing" does not exist in the fresh temporary directory, so the file cannot be
  // created there.
  h.app.settings.testWarriorFile = "missing/test.war";
  // An assertion, because the step below depends on the settings this menu run leaves in h: the c
  // has turned a test on, which makes the file needed.
  ASSERT_EQ(run(h, startEvalMenu, "c" + kEsc), Next::EnsureTestWarriorThenParameters);
  try {
    runStep(h.app, Next::EnsureTestWarriorThenParameters);
    FAIL() << "no failure";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.lines(),
              (std::vector<std::string>{"Writing restart file...",
                                        "Test warrior file not written: missing/test.war: No such file or directory"}));
    EXPECT_EQ(end.status(), kExitCreationStopped);
  }
}

TEST(StartEvalMenu, BeginNewPopulationStopsOnBadData) {
  TempDir dir;
  std::filesystem::create_directory("warcode");
  writeFileAtomic("warcode/Aa.red", "x");
  Harness h;
  // Set directly, so that the bad value is met only when the menu checks the data before its save.
  h.app.settings.roundsForTest = 40;
  // The 3 chooses the new population, y confirms it and x answers the pause. The check comes
  // before the save and the removal, so the old warrior is still there and no defaults file
  // appears.
  EXPECT_EQ(run(h, startEvalMenu, "3yx"), Next::ParametersMenu);
  EXPECT_TRUE(std::filesystem::exists("warcode/Aa.red"));
  EXPECT_FALSE(std::filesystem::exists("kestrune.def"));
  // The message follows the question on its row, wrapping at the edge.
  EXPECT_TRUE(shows(h.screen(),
                    "Save data, remove warriors and create new population?  Bad data... correct or re\n"
                    "store defaults\n"))
      << h.screen().dump();
}

// A defaults file that cannot be written ends the program with the general error line at the
// defaults save (4), from every menu that saves it, and nothing the save was to precede is done.
TEST(Menus, ADefaultsFileThatCannotBeWrittenIsAFailureAtTheDefaultsSave) {
  TempDir dir;
  // A directory in the way makes the write fail whatever rights the tests run with, unlike a
  // read-only file, which root could still replace.
  std::filesystem::create_directory("kestrune.def");  // no file can be written in its place
  std::filesystem::create_directory("warcode");
  writeFileAtomic("warcode/Aa.red", "x");
  struct Case {
    Next step;
    const char* typed;
  };
  const Case cases[] = {{Next::ParametersMenu, "4"}, {Next::StartEvalMenu, "3y"}, {Next::OtherMenu, "l10\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Harness h;
    h.console.type(c.typed);
    try {
      runStep(h.app, c.step);
      FAIL() << "no failure";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.lines(), (std::vector<std::string>{"Error  75  at  4 "}));
      EXPECT_EQ(end.status(), kExitGeneralError);
    }
    EXPECT_TRUE(std::filesystem::is_directory("kestrune.def"));
    EXPECT_EQ(readFile("warcode/Aa.red"), "x");  // the new population was not begun
  }
}

TEST(InstructionMenu, MoreWordsThanTheListHoldsLeaveItUnchanged) {
  // For key 2 the 51 words are one more than kModifierCapacity. The whole answer is refused, not
  // cut to the words that would fit.
  for (auto [key, words] : {std::pair{'1', 101}, std::pair{'2', 51}, std::pair{'3', 51}}) {
    SCOPED_TRACE(key);
    std::string answer;
    for (int i = 0; i < words; ++i) answer += "x ";
    Harness paused;
    Settings before = paused.app.settings;
    EXPECT_EQ(run(paused, instructionMenu, std::string(1, key) + answer + "\r"), std::nullopt);
    EXPECT_TRUE(shows(paused.screen(), " Too many entries, list unchanged"));
    EXPECT_TRUE(shows(paused.screen(), kPause));
    // Comparing the lines that would be saved covers every setting that goes into the file, not
    // only the list that was typed.
    EXPECT_EQ(defaultsFileLines(paused.app.settings), defaultsFileLines(before));

    Harness again;
    EXPECT_EQ(run(again, instructionMenu, std::string(1, key) + answer + "\rx"), std::nullopt);
    EXPECT_EQ(again.screen().rowTextTrimmed(19), "   Press Esc when done");
    // The copy was taken from the other harness; this works because each harness starts with the
    // same settings.
    EXPECT_EQ(defaultsFileLines(again.app.settings), defaultsFileLines(before));
  }
  // One word fewer fits exactly.
  Harness full;
  std::string answer;
  for (int i = 0; i < kModifierCapacity; ++i) answer += "x ";
  // An accepted list brings no pause: the menu simply waits for the next key, hence nullopt again.
  // The blank after the last word does not count as a further entry.
  EXPECT_EQ(run(full, instructionMenu, "2" + answer + "\r"), std::nullopt);
  EXPECT_EQ(full.app.settings.modifierList.count, 50);
}

TEST(OtherMenu, AnAcceptedGridSizeIsSavedAndRestarts) {
  TempDir dir;
  struct Case {
    const char* typed;
    float grid;
  };
  // The answer is read as a number at its start: 4.5 comes out as 4, and the words after 12 are
  // ignored.
  const Case cases[] = {{"l10\r", 10}, {"l21\r", 21}, {"l4\r", 4}, {"l4.5\r", 4}, {"l 12 cells\r", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Removed so that the file compared below can only come from this case's own save.
    std::filesystem::remove("kestrune.def");
    Harness h;
    EXPECT_EQ(run(h, otherMenu, c.typed), Next::QuitAndRestart);
    EXPECT_EQ(h.app.settings.gridSize, c.grid);
    EXPECT_EQ(readFile("kestrune.def"), joinLines(defaultsFileLines(h.app.settings)));
  }
}

TEST(OtherMenu, BadDataOnTheGridSizeSaveGoesToTheParametersMenu) {
  TempDir dir;
  writeFileAtomic("kestrune.def", "old");
  Harness h;
  // The grid size 10 is accepted on its own in the test above, so it is the 40 typed at g that
  // stops the save. The x answers the pause.
  EXPECT_EQ(run(h, otherMenu, "g40\rl10\rx"), Next::ParametersMenu);
  // The new size stays in the settings although nothing was saved, so it is still there when the
  // user goes on to the Parameters menu.
  EXPECT_EQ(h.app.settings.gridSize, 10);
  EXPECT_EQ(readFile("kestrune.def"), "old");
  EXPECT_TRUE(shows(h.screen(), kBadData));
}
