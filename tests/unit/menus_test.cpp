/*
 * Drives the program's menus with scripted keys against fake platform pieces, then checks the
 * drawn rows, the settings, the files on disk and the step the menu asks for next. A test builds a
 * Harness, queues keys through run or directly on its console, and reads the results from its
 * screen and its app. An empty result from run means the keys ran out while the menu was still
 * waiting, which leaves the screen as a user would see it; a Next value means the menu was left.
 * File names are relative, so a test that writes or reads files needs its TempDir in place before
 * the first of them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>

#include "base/DefaultsFile.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "support/BuiltInDefaultsFile.h"
#include "support/Fakes.h"
#include "support/MenuRun.h"
#include "ui/Menus.h"

using namespace kestrune;
using fakes::Harness;
using fakes::KeysExhausted;
using fakes::TempDir;

namespace {

using fakes::Menu;

// Keys already queued on h.console are used as well, which is why typed may stay empty: scan codes
// such as the arrows cannot be written in a string and have to be pressed beforehand.
std::optional<Next> run(Harness& h, Menu menu, const std::string& typed = "") { return fakes::runMenu(h, menu, typed); }

// Fills up to the 80 columns that rowText returns, so characters left over from an earlier drawing
// make a comparison fail. "     Esc) Exit" has 14 characters and gets 66 blanks; a text longer
// than 80 would be cut.
std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// One expected screen row, counted from 1, with its text as far as the last visible character.
struct Row {
  int row;
  const char* text;
};

// Compares just the rows that are listed. Both sides are full rows, so "95 " and "95" count as the
// same text and trailing blanks are not told apart. A mismatch does not stop the loop, and the
// screen dump goes with each failure.
void expectRows(const ScreenModel& s, const std::vector<Row>& rows) {
  for (const Row& r : rows) EXPECT_EQ(s.rowText(r.row), padded(r.text)) << "row " << r.row << "\n" << s.dump();
}

// The screen's version after drawing a menu with no keys.
std::uint64_t versionAfterDrawing(Menu menu, const std::string& typed) {
  // A fresh Harness makes this count start where the test's own count starts; if the two versions
  // are equal, the test's keys drew nothing beyond the first picture.
  Harness h;
  run(h, menu, typed);
  return h.screen().version();
}

// A separate string rather than an escape inside longer literals: a hex escape takes in every hex
// digit that follows, so "\x1bc" would not be Esc and then c.
const char* const kEsc = "\x1b";

}  // namespace

// ---- Parameters menu ----

TEST(ParametersMenu, Rows) {
  Harness h;
  // This is 2^24 + 1, the first whole number a float cannot hold. A float anywhere on the way to
  // the screen would show 16777216.
  h.app.run.iteration = 16777217;
  h.app.run.currentSurvivalScore = 97.5f;
  EXPECT_EQ(run(h, parametersMenu), std::nullopt);
  // Numbers keep a column in front for the sign and drop the zero before the decimal point, so 0.1
  // appears as " .1". The sign column is used in the next test, where -1 begins one column further
  // left.
  expectRows(h.screen(), {
                             {1, ""},
                             {2, "     Iteration = 16777217   Current survival score = 97.5 "},
                             {3, ""},
                             {4, "     A) Minimum survival score  95 "},
                             {5, "     B) Maximum survival score  125 "},
                             {6, "     C) Score adjust interval   200 "},
                             {7, "     D) Always remove losers    Yes"},
                             {8, "     E) Line change rate        .1 "},
                             {9, "     F) Perfect copy rate       .2 "},
                             {10, "     G) Remove tie rate         .3 "},
                             {11, "     H) Pmarsv mode             Text"},
                             {12, "     I) Benchmark rounds        20 "},
                             {13, "     J) Benchmark warriors      *.red"},
                             {14, ""},
                             {15, "     1) Start/eval options"},
                             {16, "     2) Instruction options"},
                             {17, "     3) Other options"},
                             {18, "     4) Save as defaults"},
                             {19, "     5) Reload last save"},
                             {20, "     6) Restore defaults"},
                             {21, ""},
                             {22, "     Esc) Exit"},
                             {23, ""},
                             {24, ""},
                         });
  // The cursor rests below the last menu line, on the row where the restore question is later
  // asked.
  EXPECT_EQ(h.screen().cursorRow(), 24);
  EXPECT_EQ(h.screen().cursorColumn(), 1);
}

// The first key picks the entry and the characters up to Enter are the answer; the two switches, D
// and H, act at once and take no Enter.
TEST(ParametersMenu, KeysChangeTheSettingsAndTheMenuShowsThem) {
  struct Case {
    const char* typed;
    int row;
    const char* text;
  };
  // A numeric answer is read as far as it makes a number: "7.5xyz" gives 7.5, " 40 rounds" gives
  // 40, and "abc" or nothing gives 0. A text answer ends at a comma, so "*.red,x" is stored as
  // "*.red". The rates take 2 and -1 without complaint, as no range is checked here.
  const Case cases[] = {
      {"a12\r", 4, "     A) Minimum survival score  12 "},
      {"A12\r", 4, "     A) Minimum survival score  12 "},
      {"aabc\r", 4, "     A) Minimum survival score  0 "},
      {"a\r", 4, "     A) Minimum survival score  0 "},
      {"b500\r", 5, "     B) Maximum survival score  500 "},
      {"c7.5xyz\r", 6, "     C) Score adjust interval   7.5 "},
      {"d", 7, "     D) Always remove losers    No"},
      {"dD", 7, "     D) Always remove losers    Yes"},
      {"e0.25\r", 8, "     E) Line change rate        .25 "},
      {"f2\r", 9, "     F) Perfect copy rate       2 "},
      {"G-1\r", 10, "     G) Remove tie rate        -1 "},
      {"h", 11, "     H) Pmarsv mode             Graphics"},
      {"hh", 11, "     H) Pmarsv mode             Text"},
      {"i 40 rounds\r", 12, "     I) Benchmark rounds        40 "},
      {"j*.red,x\r", 13, "     J) Benchmark warriors      *.red"},
      {"J  bench/*.RED \r", 13, "     J) Benchmark warriors      bench/*.RED"},
      {"j\r", 13, "     J) Benchmark warriors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts from the built-in values; otherwise the results of "d" and "dD" would
    // depend on the cases before them.
    Harness h;
    EXPECT_EQ(run(h, parametersMenu, c.typed), std::nullopt);
    // The Exit row and the resting cursor show that the whole menu was drawn again after the
    // prompt, not just the changed row.
    expectRows(h.screen(), {{c.row, c.text}, {22, "     Esc) Exit"}});
    EXPECT_EQ(h.screen().cursorRow(), 24);
    EXPECT_EQ(h.screen().cursorColumn(), 1);
  }
  // The stored value needs its own look, because a blank at the end of a mask cannot be told from
  // the padding of the row.
  Harness h;
  run(h, parametersMenu, "j  bench/*.RED \r");
  EXPECT_EQ(h.app.settings.benchmarkMask, "bench/*.RED ");  // trailing blanks stay
}

TEST(ParametersMenu, WhereTheKeysLead) {
  // Needed for key 4, which writes kestrune.def before it leaves the menu.
  TempDir dir;
  struct Case {
    const char* typed;
    Next next;
  };
  // The last case passes through a prompt and a restore answered with no before it presses 1, so
  // neither of them may swallow a key or leave the menu early.
  const Case cases[] = {
      {"1", Next::StartEvalMenu}, {"2", Next::InstructionMenu}, {"3", Next::OtherMenu},
      {"4", Next::MainScreen},    {kEsc, Next::MainScreen},     {"a5\r6n1", Next::StartEvalMenu},
  };
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(run(h, parametersMenu, c.typed), c.next) << c.typed;
  }
}

TEST(ParametersMenu, SaveWritesTheDefaultsFile) {
  TempDir dir;
  Harness h;
  // Stops the test if the menu was not left, since the file checks below would then say nothing
  // about a save.
  ASSERT_EQ(run(h, parametersMenu, "4"), Next::MainScreen);
  const std::vector<std::string> expected(std::begin(kBuiltInFile), std::end(kBuiltInFile));
  // A wrong number of lines is reported here as two numbers instead of as a long difference
  // between two texts below.
  ASSERT_EQ(expected.size(), builtInDefaultsLineCount());
  // The whole file is compared, line ends included. A missing file makes the comparison fail,
  // because readFile then has no value to equal the text.
  EXPECT_EQ(readFile("kestrune.def"), joinLines(expected));
}

TEST(ParametersMenu, ASaveOfBadSettingsWritesNothingAndLeavesTheSayingToTheMenu) {
  TempDir dir;
  // The old text stands for an earlier save; finding it afterwards proves that the settings are
  // checked before the file is replaced.
  writeFileAtomic("kestrune.def", "old");
  Harness h;
  h.app.settings.roundsPerBattle = 40;  // above the 33 a score can be read for
  // One key lies ready so that a pause inside saveDefaults would use it up and show as an empty
  // queue at the end.
  h.console.type("k");
  EXPECT_FALSE(saveDefaults(h.app));
  EXPECT_EQ(readFile("kestrune.def"), "old");
  EXPECT_EQ(h.screen().dump().find("Bad data"), std::string::npos);
  EXPECT_EQ(h.console.keys.size(), 1u);  // no key waited for
}

TEST(ParametersMenu, RestoreAnsweredNoKeepsEverything) {
  TempDir dir;
  // Enter, Esc and an unrelated letter count as no, just as n does, so a slip of the finger cannot
  // cost the user the saved file.
  for (const char* answer : {"n", "\r", kEsc, "x"}) {
    Harness h;
    // Written anew for each answer, so a file changed by one answer cannot affect the check of the
    // next.
    writeFileAtomic("kestrune.def", "old");
    EXPECT_EQ(run(h, parametersMenu, std::string("6") + answer), std::nullopt);
    EXPECT_EQ(readFile("kestrune.def"), "old");
    EXPECT_EQ(h.screen().rowText(22), padded("     Esc) Exit"));  // drawn again
  }
}

TEST(ParametersMenu, RestoreAsksFirst) {
  Harness h;
  // The keys end at the question, which leaves it on the screen to be read.
  EXPECT_EQ(run(h, parametersMenu, "6"), std::nullopt);
  EXPECT_EQ(h.screen().rowText(24), padded("Restore default variables? "));
  // The question is 27 characters long with its final blank, so the answer is awaited in column
  // 28.
  EXPECT_EQ(h.screen().cursorColumn(), 28);
}

TEST(ParametersMenu, UnnamedKeysDoNothingAndDoNotRedraw) {
  // The baseline comes from a menu that got no keys; the same menu is then given keys it does not
  // know.
  const std::uint64_t drawn = versionAfterDrawing(parametersMenu, "");
  Harness h;
  // k and 7 come right after the last letter and the last digit the menu offers, so they catch a
  // range that reaches one too far.
  h.console.type("k7z\r ");
  // An extended key must not be taken for a character: Alt-A carries a scan code of its own and
  // may not open the prompt of entry A.
  for (int scan : {kScanUp, kScanDown, kScanLeft, kScanRight, 59 /* F1 */, 30 /* Alt-A */})
    h.console.press(Key::scan(scan));
  EXPECT_EQ(run(h, parametersMenu), std::nullopt);
  // Equal versions say more than equal pictures: drawing the same menu a second time would look
  // the same but raise the version.
  EXPECT_EQ(h.screen().version(), drawn);
  Settings builtIn;
  setBuiltInDefaults(builtIn);
  // Comparing the lines of the defaults file covers the saved settings in one step, whichever of
  // them a stray key might have changed.
  EXPECT_EQ(defaultsFileLines(h.app.settings), defaultsFileLines(builtIn));
}

// ---- Start/eval options ----

TEST(StartEvalMenu, Rows) {
  Harness h;
  // With no keys the menu draws once and then runs out of input, so these are the rows for the
  // built-in settings.
  EXPECT_EQ(run(h, startEvalMenu), std::nullopt);
  expectRows(h.screen(), {
                             {1, ""},
                             {2, ""},
                             {3, ""},
                             {4, "     A) Start Density            .5 "},
                             {5, "     B) Start Testing            Off"},
                             {6, "     C) Birth Testing            Off"},
                             {7, "     D) Delay before testing     3000 "},
                             {8, "     E) Required test score      300 "},
                             {9, "     F) Rounds for test          5 "},
                             {10, "     G) Test warrior file        test.war"},
                             {11, ""},
                             {12, "     1) Edit test warrior"},
                             {13, "     2) Run test warrior"},
                             {14, "     3) Begin new population"},
                             {15, ""},
                             {16, "     Press Esc when done"},
                             {17, ""},
                             {18, ""},
                         });
  // The question about a new population appears on this same row, as a later test checks.
  EXPECT_EQ(h.screen().cursorRow(), 18);
  EXPECT_EQ(h.screen().cursorColumn(), 1);
}

TEST(StartEvalMenu, KeysChangeTheSettingsAndTheMenuShowsThem) {
  struct Case {
    const char* typed;
    int row;
    const char* text;
  };
  // "b" and "bB" show that a switch goes on and then off again. "Ax" reads as 0 because no number
  // starts the answer, and "x,y" is cut at the comma as in the Parameters menu.
  const Case cases[] = {
      {"a.7\r", 4, "     A) Start Density            .7 "},
      {"Ax\r", 4, "     A) Start Density            0 "},
      {"b", 5, "     B) Start Testing            On"},
      {"B", 5, "     B) Start Testing            On"},
      {"bB", 5, "     B) Start Testing            Off"},
      {"c", 6, "     C) Birth Testing            On"},
      {"d100\r", 7, "     D) Delay before testing     100 "},
      {"e500\r", 8, "     E) Required test score      500 "},
      {"F40\r", 9, "     F) Rounds for test          40 "},
      {"gmy.war\r", 10, "     G) Test warrior file        my.war"},
      {"gx,y\r", 10, "     G) Test warrior file        x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Harness h;
    EXPECT_EQ(run(h, startEvalMenu, c.typed), std::nullopt);
    // The line about Esc is checked with the changed row to see that the lower part of the menu
    // came back after the prompt.
    expectRows(h.screen(), {{c.row, c.text}, {16, "     Press Esc when done"}});
    EXPECT_EQ(h.screen().cursorRow(), 18);
  }
}

TEST(StartEvalMenu, UnnamedKeysDoNothingAndDoNotRedraw) {
  const std::uint64_t drawn = versionAfterDrawing(startEvalMenu, "");
  Harness h;
  // h and 4 lie just past the last letter and digit of this menu; Enter alone chooses nothing
  // either.
  h.console.type("h4z\r");
  h.console.press(Key::scan(kScanDown));
  EXPECT_EQ(run(h, startEvalMenu), std::nullopt);
  EXPECT_EQ(h.screen().version(), drawn);
}

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string at once, because the pointer from getenv may stop
    // being valid when the variable is changed below.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable while an empty string sets it to nothing; the editor test
    // needs the two as separate cases.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // A variable that did not exist before is removed again rather than left behind empty, so tests
  // that follow find the environment as it was.
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Just the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* name_;
  // Empty when the variable was not set at all, which differs from one set to an empty string.
  std::optional<std::string> old_;
};

}  // namespace

TEST(StartEvalMenu, EditRunsTheUsersEditorOnTheTestWarrior) {
  struct Case {
    const char* visual;
    const char* editor;
    const char* command;
  };
  // VISUAL comes before EDITOR, and vi is used when neither gives a command. An empty variable
  // counts as one that is not set, as the third and fifth cases show.
  const Case cases[] = {
      {"code --wait", "nano", "code --wait"},
      {nullptr, "nano -w", "nano -w"},
      {"", "nano", "nano"},
      {nullptr, nullptr, "vi"},
      {"", "", "vi"},
  };
  for (const Case& c : cases) {
    // Both objects live for one pass of the loop, so each case starts from the real environment.
    EnvVar visual("VISUAL", c.visual);
    EnvVar editor("EDITOR", c.editor);
    Harness h;
    // The blank and the semicolon would split the name, or start a second command, if it were put
    // into the command text as it stands.
    h.app.settings.testWarriorFile = "my test; rm x.war";
    EXPECT_EQ(run(h, startEvalMenu, "1"), std::nullopt);
    // The piece is fetched by index below, so the test has to stop here when no command was run.
    ASSERT_EQ(h.runner.commands.size(), 1u);
    const auto& pieces = h.runner.commands[0].pieces;
    ASSERT_EQ(pieces.size(), 2u);
    // The editor's setting is a fragment because it may bring options of its own, as in "code
    // --wait"; the file name is an argument, which keeps it one word whatever characters it holds.
    EXPECT_EQ(pieces[0].kind, CommandPiece::Kind::Fragment);
    EXPECT_EQ(pieces[0].text, c.command);
    EXPECT_EQ(pieces[1].kind, CommandPiece::Kind::Argument);
    EXPECT_EQ(pieces[1].text, "my test; rm x.war");
    EXPECT_EQ(h.screen().rowText(16), padded("     Press Esc when done"));  // drawn again
  }
}

namespace {

// Builds a small population of four files: two warriors, the saved counters and a restart
// position. Tests that expect nothing to be removed count on exactly these four. The directory is
// made in the current one, so a TempDir must be alive.
void makePopulation() {
  std::filesystem::create_directory("warcode");
  writeFileAtomic("warcode/Aa.red", "x");
  writeFileAtomic("warcode/Bc.red", "x");
  writeFileAtomic("warcode/kestrune.dat", " 5 \r\n 95 \r\n");
  writeFileAtomic("warcode/restart.dat", " 1 \r\n 1 \r\n");
}

}  // namespace

TEST(StartEvalMenu, BeginNewPopulationAnsweredNoChangesNothing) {
  TempDir dir;
  makePopulation();
  Harness h;
  EXPECT_EQ(run(h, startEvalMenu, "3n"), std::nullopt);
  EXPECT_EQ(listDirectory("warcode").size(), 4u);
  // The settings are saved after a yes, so a no leaves no defaults file behind.
  EXPECT_FALSE(std::filesystem::exists("kestrune.def"));
  EXPECT_EQ(h.screen().rowText(16), padded("     Press Esc when done"));

  // A second run stops at the question to read its text, which the answered run above has already
  // replaced with the menu.
  Harness asked;
  EXPECT_EQ(run(asked, startEvalMenu, "3"), std::nullopt);
  EXPECT_EQ(asked.screen().rowText(18), padded("Save data, remove warriors and create new population? "));
}

TEST(StartEvalMenu, BeginNewPopulationSavesRemovesAndRestarts) {
  TempDir dir;
  makePopulation();
  Harness h;
  // Differs from the built-in .5, so the file can match only if the current settings were saved
  // and not the defaults.
  h.app.settings.startDensity = 0.25f;
  // The capital is taken as a yes too; the tests below use the small letter.
  EXPECT_EQ(run(h, startEvalMenu, "3Y"), Next::NewPopulation);
  EXPECT_FALSE(std::filesystem::exists("warcode"));
  EXPECT_EQ(readFile("kestrune.def"), joinLines(defaultsFileLines(h.app.settings)));
  // No command was handed to the runner, so the files are removed by the program itself and not
  // through a shell.
  EXPECT_TRUE(h.runner.commands.empty());
}

TEST(StartEvalMenu, BeginNewPopulationNeverReachesThroughLinks) {
  TempDir dir;
  std::filesystem::create_directory("outside");
  writeFileAtomic("outside/keep.red", "keep");
  makePopulation();
  // A relative link target is resolved from the directory that holds the link, hence the "../" in
  // front. The link bears the name of a cell and so counts as one of the program's files, though
  // it leads to a file elsewhere.
  std::filesystem::create_symlink("../outside/keep.red", "warcode/Cc.red");
  std::filesystem::create_directory_symlink("../outside", "warcode/linkdir");
  {
    Harness h;
    EXPECT_EQ(run(h, startEvalMenu, "3y"), Next::NewPopulation);
  }
  // The link of a cell name goes, the user's link to a folder stays; nothing outside is touched.
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"linkdir"});
  // Had the removal followed either link, keep.red would be missing here.
  EXPECT_EQ(listDirectory("outside"), std::vector<std::string>{"keep.red"});
  EXPECT_EQ(readFile("outside/keep.red"), "keep");
  // Removing a link takes away the link and not the folder behind it. The directory is then empty
  // and can be removed, which frees its name for the link made next.
  std::filesystem::remove("warcode/linkdir");
  std::filesystem::remove("warcode");

  // A warrior directory that is itself a link: only the link goes.
  std::filesystem::create_directory_symlink("outside", "warcode");
  {
    Harness h;
    EXPECT_EQ(run(h, startEvalMenu, "3y"), Next::NewPopulation);
  }
  // Asks about the link itself: a check that follows links would also be false for a link that
  // stayed but led nowhere.
  EXPECT_FALSE(std::filesystem::is_symlink("warcode"));
  EXPECT_EQ(readFile("outside/keep.red"), "keep");
}

TEST(StartEvalMenu, BeginNewPopulationWithoutWarriorDirectory) {
  TempDir dir;
  Harness h;
  // Having nothing to remove is not a failure; the settings are still saved and the creation comes
  // next.
  EXPECT_EQ(run(h, startEvalMenu, "3y"), Next::NewPopulation);
  EXPECT_TRUE(std::filesystem::exists("kestrune.def"));
}

// What the program put in warcode/ goes; a folder or a file of the user's stays, and the directory
// with it, and the creation still comes next.
TEST(StartEvalMenu, BeginNewPopulationLeavesTheUsersThingsAlone) {
  TempDir dir;
  makePopulation();
  writeFileAtomic("warcode/UU.RED", "x");                           // a cell of a 21x21 grid, in capitals
  writeFileAtomic("warcode/KESTRUNE.DAT", "x");                     // another spelling of the population file
  writeFileAtomic("warcode/.kestrune-tmp-77-a1B2c3.partial", "x");  // a write the program never finished
  writeFileAtomic("warcode/.kestrune-notes1", "x");                 // the user's, whatever it looks like
  std::filesystem::create_directory("warcode/mine");
  // Has the name of a warrior but lies one level down, so it shows that the removal does not go
  // into folders.
  writeFileAtomic("warcode/mine/Aa.red", "mine");
  writeFileAtomic("warcode/notes.txt", "notes");
  writeFileAtomic("warcode/Va.red", "v");  // no cell of any grid has the letter V
  // Begins with the name of a warrior file; the name must match as a whole for the file to be
  // removed.
  writeFileAtomic("warcode/Aa.red.bak", "bak");
  {
    Harness h;
    EXPECT_EQ(run(h, startEvalMenu, "3y"), Next::NewPopulation);
  }
  // The comparison depends on order as well: the names are listed by character code, with the dot
  // first, then capitals, then small letters.
  EXPECT_EQ(listDirectory("warcode"),
            (std::vector<std::string>{".kestrune-notes1", "Aa.red.bak", "Va.red", "mine", "notes.txt"}));
  EXPECT_EQ(readFile("warcode/mine/Aa.red"), "mine");
  EXPECT_EQ(readFile("warcode/notes.txt"), "notes");
}

// A file of the program's that cannot be removed: one line says so and the menu comes back; the
// creation does not start over what is left.
TEST(StartEvalMenu, BeginNewPopulationSaysWhyItCannot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes files from a read-only directory";
  TempDir dir;
  makePopulation();
  // Removing a file takes write permission on its directory, not on the file. Read and execute are
  // left so that the program can still list the directory and find the warriors.
  std::filesystem::permissions("warcode", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Harness h;
  EXPECT_EQ(run(h, startEvalMenu, "3y"), std::nullopt);  // waits at the pause
  // Write permission is given back as soon as the run is over, before the checks, so the directory
  // can be emptied again whatever they find.
  std::filesystem::permissions("warcode", std::filesystem::perms::owner_all);
  // The message goes on row 19, right below the question on row 18, and names the first file that
  // failed.
  EXPECT_EQ(h.screen().rowTextTrimmed(19), " Cannot remove warcode/Aa.red: Permission denied") << h.screen().dump();
  EXPECT_EQ(h.screen().rowTextTrimmed(20), "       ---- press any key ----");
  EXPECT_EQ(listDirectory("warcode").size(), 4u);

  // The run above ended at the pause. This one types an x to answer it, which shows that the menu
  // comes back instead of the creation starting.
  Harness again;
  std::filesystem::permissions("warcode", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(run(again, startEvalMenu, "3yx"), std::nullopt);
  std::filesystem::permissions("warcode", std::filesystem::perms::owner_all);
  EXPECT_EQ(again.screen().rowTextTrimmed(16), "     Press Esc when done");  // the menu again
}

// ---- Instruction options ----

TEST(InstructionMenu, Rows) {
  Harness h;
  EXPECT_EQ(run(h, instructionMenu), std::nullopt);
  // The lists are printed with one blank after each entry, and the address modes follow their
  // colon directly.
  expectRows(h.screen(), {
                             {1, ""},
                             {2, ""},
                             {3, "   1) Instructions..."},
                             {4, "   dat mov spl jmz jmn jmp djn add sub cmp slt sne "},
                             {5, ""},
                             {6, "   2) Modifiers: a b ab ba f x i "},
                             {7, ""},
                             {8, "   3) Address modes :# $ @ * < > { } "},
                             {9, ""},
                             {10, "   Choose from..."},
                             {11, ""},
                             {12, "   Instructions:  dat nop mov spl jmz jmn jmp djn add sub"},
                             {13, "                  cmp slt sne seq mod mul div ldp stp"},
                             {14, "   Modifiers:     a b ab ba f x i   (or none)"},
                             {15, "   Address Modes: # $ @ * < > { }"},
                             {16, ""},
                             {17, "   Note... no error checking!"},
                             {18, ""},
                             {19, "   Press Esc when done"},
                             {20, ""},
                             {21, ""},
                         });
  EXPECT_EQ(h.screen().cursorRow(), 21);
  EXPECT_EQ(h.screen().cursorColumn(), 1);
}

TEST(InstructionMenu, AnswersReplaceTheLists) {
  using Entries = std::vector<std::string>;
  // The built-in entries are not padded to a width, unlike typed ones: "a" here becomes "a " when
  // it comes from an answer.
  const Entries builtInInstructions = {"dat", "mov", "spl", "jmz", "jmn", "jmp",
                                       "djn", "add", "sub", "cmp", "slt", "sne"};
  const Entries builtInModifiers = {"a", "b", "ab", "ba", "f", "x", "i"};
  const Entries builtInModes = {"#", "$", "@", "*", "<", ">", "{", "}"};
  struct Case {
    const char* typed;
    Entries instructions, modifiers, modes;
    float modifierCount;
  };
  // An answer is split at blanks and each part is cut or filled to a fixed width: three for
  // instructions, two for modifiers, one for address modes. So "jmpz x" gives "jmp" and "x  ", and
  // "#$ @" gives "#" and "@". A tab does not split: "mov<tab>spl" is one part, cut to "mov". A
  // comma ends the answer unless it stands in quotes. A blank answer empties the modifiers but
  // leaves the other two lists as they were.
  const Case cases[] = {
      {"1  mov   spl jmp \r", {"mov", "spl", "jmp"}, builtInModifiers, builtInModes, 7},
      {"1jmpz x\r", {"jmp", "x  "}, builtInModifiers, builtInModes, 7},
      {"2a b ab\r", builtInInstructions, {"a ", "b ", "ab"}, builtInModes, 3},
      {"2\r", builtInInstructions, {}, builtInModes, 0},
      {"2   \r", builtInInstructions, {}, builtInModes, 0},
      {"1\r", builtInInstructions, builtInModifiers, builtInModes, 7},
      {"1    \r", builtInInstructions, builtInModifiers, builtInModes, 7},
      {"3\r", builtInInstructions, builtInModifiers, builtInModes, 7},
      {"1mov,spl\r", {"mov"}, builtInModifiers, builtInModes, 7},
      {"3#$ @\r", builtInInstructions, builtInModifiers, {"#", "@"}, 7},
      {"1\"a,b c\"\r", {"a,b", "c  "}, builtInModifiers, builtInModes, 7},
      {"1mov\tspl\r", {"mov"}, builtInModifiers, builtInModes, 7},
      {"1\"  \",x\r", builtInInstructions, builtInModifiers, builtInModes, 7},
      {"2f\r3@\r1dat\r", {"dat"}, {"f "}, {"@"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Harness h;
    EXPECT_EQ(run(h, instructionMenu, c.typed), std::nullopt);
    const Settings& s = h.app.settings;
    EXPECT_EQ(s.instructionList.entries, c.instructions);
    // The count is a setting of its own beside the entries, so every change of a list must bring
    // both into step.
    EXPECT_EQ(s.instructionList.count, static_cast<float>(c.instructions.size()));
    EXPECT_EQ(s.modifierList.entries, c.modifiers);
    EXPECT_EQ(s.modifierList.count, c.modifierCount);
    EXPECT_EQ(s.addressModeList.entries, c.modes);
    EXPECT_EQ(s.addressModeList.count, static_cast<float>(c.modes.size()));
    EXPECT_EQ(h.screen().rowText(19), padded("   Press Esc when done"));  // drawn again
  }
}

TEST(InstructionMenu, AnswersShowBackAsThePartsSay) {
  struct Case {
    const char* typed;
    int row;
    const char* text;
  };
  // The fill blanks show on the screen: "a " and the blank after each entry put two blanks between
  // a and b. An emptied modifier list leaves its heading with nothing behind it.
  const Case cases[] = {
      {"2a b ab\r", 6, "   2) Modifiers: a  b  ab "},
      {"2\r", 6, "   2) Modifiers:"},
      {"1jmpz x\r", 4, "   jmp x   "},
      {"3#$ @\r", 8, "   3) Address modes :# @ "},
  };
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(run(h, instructionMenu, c.typed), std::nullopt);
    expectRows(h.screen(), {{c.row, c.text}});
  }
}

TEST(InstructionMenu, FullListsAreTakenAndWrapPushingTheRestDown) {
  Harness h;
  std::string answer;
  // Two instructions in turn, beginning with spl, make each place in the wrapped text
  // recognisable. The list is filled exactly to its capacity.
  for (int i = 0; i < kInstructionCapacity; ++i) answer += (i % 2 ? "mov " : "spl ");
  EXPECT_EQ(run(h, instructionMenu, "1" + answer + "\r"), std::nullopt);
  ASSERT_EQ(h.app.settings.instructionList.count, 100);
  EXPECT_EQ(h.app.settings.instructionList.entries.size(), 100u);
  // "   " and 100 entries of four columns take six rows: the screen scrolled by two, so rows 1 and 2
  // (empty) are gone.
  const ScreenModel& s = h.screen();
  EXPECT_EQ(s.rowTextTrimmed(1), "   1) Instructions...");
  EXPECT_EQ(s.rowText(2).substr(0, 11), "   spl mov ");
  // The list starts on row 2 after the scroll, so its sixth row is row 7. The last entry is "mov
  // ": its m fills column 80 of the fifth row and the rest falls here.
  EXPECT_EQ(s.rowTextTrimmed(7), "ov");  // 403 columns: five full rows and three more
  EXPECT_EQ(s.rowTextTrimmed(8), "");
  // Normally on row 6: five extra rows push it down and the scroll by two brings it back up, which
  // gives row 9. The Esc line moves from 19 to 22 and the cursor from 21 to 24 in the same way.
  EXPECT_EQ(s.rowTextTrimmed(9), "   2) Modifiers: a b ab ba f x i");
  EXPECT_EQ(s.rowTextTrimmed(22), "   Press Esc when done");
  EXPECT_EQ(s.cursorRow(), 24);
}

TEST(InstructionMenu, KeysAndEsc) {
  const std::uint64_t drawn = versionAfterDrawing(instructionMenu, "");
  Harness h;
  // Letters choose entries in the other menus but nothing here, and 4 is one past the last digit.
  h.console.type("4aA\r");
  h.console.press(Key::scan(kScanUp));
  EXPECT_EQ(run(h, instructionMenu), std::nullopt);
  EXPECT_EQ(h.screen().version(), drawn);

  Harness esc;
  // Esc after a finished answer leaves the menu and keeps the change; it does not undo it.
  EXPECT_EQ(run(esc, instructionMenu, std::string("2\r") + kEsc), Next::ParametersMenu);
  EXPECT_EQ(esc.app.settings.modifierList.count, 0);
}

TEST(InstructionMenu, AnEmptyModifierListIsSavedWithoutEntries) {
  TempDir dir;
  Harness h;
  EXPECT_EQ(run(h, instructionMenu, std::string("2\r") + kEsc), Next::ParametersMenu);
  saveDefaults(h.app);
  auto lines = splitLines(*readFile("kestrune.def"));
  ASSERT_EQ(lines.size(), 57u);
  // The instruction count is at index 18 and its 12 entries run to index 30, so the modifier count
  // falls at 31. The count of address modes follows directly, with no line in between to stand for
  // the empty list.
  EXPECT_EQ(lines[31], " 0 ");
  EXPECT_EQ(lines[32], " 8 ");
}

// ---- Other options ----

TEST(OtherMenu, Rows) {
  Harness h;
  EXPECT_EQ(run(h, otherMenu), std::nullopt);
  expectRows(h.screen(), {
                             {1, ""},
                             {2, ""},
                             {3, "   A) Local number chance     .5 "},
                             {4, "   B) Local chance varience   .2 "},
                             {5, "   C) Chance of data change   1 "},
                             {6, "   D) Chance of size change   1 "},
                             {7, "   E) Chance of addr change   1 "},
                             {8, "   F) Chance of inst change   1 "},
                             {9, "   G) Rounds per battle       10 "},
                             {10, "   H) Max warrior length      25 "},
                             {11, "   I) Max instruction cycles  80000 "},
                             {12, "   J) Max processes           8000 "},
                             {13, "   K) Core size               8000 "},
                             {14, "   L) Grid size (restarts)    21 "},
                             {15, "   M) PMARS base comline     pmars -b"},
                             {16, "   N) PMARSV base comline    pmarsv -b"},
                             {17, "   O) Test PMARS comline     pmars -b -l 200 -d 200"},
                             {18, "   P) Graphics mode parm     -v 014"},
                             {19, "   Q) Text mode parm         -v 404"},
                             {20, ""},
                             {21, "   Press Esc when done"},
                             {22, ""},
                             {23, ""},
                         });
  // Prompts are answered below the Esc line, and the cursor comes back to this place after each of
  // them.
  EXPECT_EQ(h.screen().cursorRow(), 23);
  EXPECT_EQ(h.screen().cursorColumn(), 1);
}

TEST(OtherMenu, LowerCaseKeysChangeTheSettings) {
  struct Case {
    const char* typed;
    int row;
    const char* text;
  };
  // Numbers may carry an exponent: "1e6" is shown as 1000000. Quotes keep a comma in a text
  // answer, so "-v 404,x" is stored whole, while the unquoted "pmars -b,x" loses its end. Enter
  // alone empties a command. The grid size is left out because its answers are limited and have a
  // test below.
  const Case cases[] = {
      {"a.7\r", 3, "   A) Local number chance     .7 "},
      {"b0\r", 4, "   B) Local chance varience   0 "},
      {"c.5\r", 5, "   C) Chance of data change   .5 "},
      {"d.25\r", 6, "   D) Chance of size change   .25 "},
      {"e0\r", 7, "   E) Chance of addr change   0 "},
      {"fx\r", 8, "   F) Chance of inst change   0 "},
      {"g40\r", 9, "   G) Rounds per battle       40 "},
      {"h50\r", 10, "   H) Max warrior length      50 "},
      {"i1e6\r", 11, "   I) Max instruction cycles  1000000 "},
      {"j64\r", 12, "   J) Max processes           64 "},
      {"k4000\r", 13, "   K) Core size               4000 "},
      {"mpmars -b,x\r", 15, "   M) PMARS base comline     pmars -b"},
      {"m\r", 15, "   M) PMARS base comline"},
      {"npmarsv -b -k\r", 16, "   N) PMARSV base comline    pmarsv -b -k"},
      {"opmars -b -l 100\r", 17, "   O) Test PMARS comline     pmars -b -l 100"},
      {"p-v 013\r", 18, "   P) Graphics mode parm     -v 013"},
      {"q\"-v 404,x\"\r", 19, "   Q) Text mode parm         -v 404,x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Harness h;
    EXPECT_EQ(run(h, otherMenu, c.typed), std::nullopt);
    expectRows(h.screen(), {{c.row, c.text}, {21, "   Press Esc when done"}});
    EXPECT_EQ(h.screen().cursorRow(), 23);
  }
}

TEST(OtherMenu, CapitalsAndUnnamedKeysDoNothing) {
  const std::uint64_t drawn = versionAfterDrawing(otherMenu, "");
  Harness h;
  // A, L and Q belong to entries here but act in small letters alone, unlike in the Parameters and
  // Start/eval menus. r comes right after the last entry.
  h.console.type("ALQrz1\r");
  h.console.press(Key::scan(kScanLeft));
  EXPECT_EQ(run(h, otherMenu), std::nullopt);
  EXPECT_EQ(h.screen().version(), drawn);

  Harness esc;
  EXPECT_EQ(run(esc, otherMenu, std::string("g40\r") + kEsc), Next::ParametersMenu);
  EXPECT_EQ(esc.app.settings.roundsPerBattle, 40);  // no validation on leaving
}

TEST(OtherMenu, GridSizesOutsideTheRangeAreDropped) {
  TempDir dir;
  // Besides sizes that are too small or too large, an answer with a fraction is refused. "abc" and
  // an empty answer count as 0 for a number and so fall outside the range too.
  for (const char* typed : {"l3\r", "l22\r", "l21.5\r", "labc\r", "l\r", "l-10\r"}) {
    SCOPED_TRACE(typed);
    Harness h;
    EXPECT_EQ(run(h, otherMenu, typed), std::nullopt);
    EXPECT_EQ(h.app.settings.gridSize, 21);
    // A refused size must not save the settings on the way.
    EXPECT_FALSE(std::filesystem::exists("kestrune.def"));
    expectRows(h.screen(), {{14, "   L) Grid size (restarts)    21 "}});
  }
}

// ---- Prompts abandoned with Esc ----

TEST(Menus, EscAtAPromptKeepsTheOldValueAndStaysInTheMenu) {
  TempDir dir;
  struct Case {
    Menu menu;
    const char* typed;
    int row;
    const char* text;
    // A function for each case, since the settings to be looked at are of different types.
    std::function<bool(const Settings&)> kept;
  };
  // Esc differs from Enter most where an empty answer has a meaning: "2" and Enter would empty the
  // modifier list, and "m" and Enter the pMARS command. Text already typed, as in "oxyz", is
  // thrown away. Row 0 means that no row is compared.
  const Case cases[] = {
      {parametersMenu, "a12\x1b", 4, "     A) Minimum survival score  95 ",
       [](const Settings& s) { return s.minSurvivalScore == 95; }},
      {parametersMenu, "j\x1b", 13, "     J) Benchmark warriors      *.red",
       [](const Settings& s) { return s.benchmarkMask == "*.red"; }},
      {otherMenu, "m\x1b", 15, "   M) PMARS base comline     pmars -b",
       [](const Settings& s) { return s.pmarsBaseCommand == "pmars -b"; }},
      {otherMenu, "oxyz\x1b", 17, "   O) Test PMARS comline     pmars -b -l 200 -d 200",
       [](const Settings& s) { return s.testPmarsCommand == "pmars -b -l 200 -d 200"; }},
      {otherMenu, "l10\x1b", 14, "   L) Grid size (restarts)    21 ",
       [](const Settings& s) { return s.gridSize == 21; }},
      {instructionMenu, "2\x1b", 0, "",
       [](const Settings& s) { return s.modifierList.count == 7 && s.modifierList.entries.size() == 7; }},
      {instructionMenu, "1dat\x1b", 0, "", [](const Settings& s) { return s.instructionList.count == 12; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Harness h;
    EXPECT_EQ(run(h, c.menu, c.typed), std::nullopt);  // still in the menu when the keys ran out
    EXPECT_TRUE(c.kept(h.app.settings));
    if (c.row != 0) expectRows(h.screen(), {{c.row, c.text}});
    EXPECT_FALSE(std::filesystem::exists("kestrune.def"));
  }
  // The emptied pMARS command of before: Esc keeps the old one, so the Parameters menu can be left.
  Harness h;
  // The first Esc abandons the prompt and the second leaves the menu; if one did both, the second
  // key would not be needed.
  EXPECT_EQ(run(h, otherMenu, "m\x1b\x1b"), Next::ParametersMenu);
  EXPECT_TRUE(validateSettings(h.app.settings));
}
