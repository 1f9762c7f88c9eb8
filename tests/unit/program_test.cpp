#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Program.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "evolution/Grid.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"
#include "support/Unwritable.h"
#include "ui/LastLines.h"
#include "ui/MainScreen.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::KeysExhausted;
using kestrune::fakes::TempDir;

namespace {

const Key kUp = Key::scan(kScanUp);
const Key kDown = Key::scan(kScanDown);
const Key kLeft = Key::scan(kScanLeft);
const Key kRight = Key::scan(kScanRight);

// Takes a bare file name and puts it under warcode, creating the directory when needed. A test of
// an empty grid must therefore create warcode itself.
void writeWarrior(const std::string& file, const std::string& name) {
  if (!isDirectory("warcode")) makeDirectory("warcode");
  writeLinesAtomic("warcode/" + file, {";Kestrune Warrior", ";name " + name, ";assert 1", "jmp 0", "end"});
}

// The path is built from this source file's location, because the tests work in temporary
// directories. A file that cannot be opened yields an empty string, so the layout comparison then
// fails instead of passing unnoticed.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "fixtures" / name);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Trailing line ends are dropped here as in fixture(), so the two can be compared directly, and a
// cleared screen becomes an empty string.
std::string trimmedDump(const ScreenModel& screen) {
  std::string s = screen.dump();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The characters of one row from `column` on, `length` of them.
std::string textAt(const ScreenModel& screen, int row, int column, int length) {
  // There is no stop at the right edge, so callers must ask for columns that exist.
  std::string out;
  for (int c = column; c < column + length; ++c) out += toUtf8(screen.cell(row, c).ch);
  return out;
}

// The main screen with the cursor where it stands, run until the script ends.
void runMainScreenUntilKeysEnd(Harness& h) { EXPECT_THROW(showMainScreen(h.app), KeysExhausted); }

}  // namespace

TEST(MainScreen, LayoutForGrid21) {
  TempDir dir;
  writeWarrior("Aa.red", "AaAa");
  writeWarrior("Ab.red", "AbAb");
  // The name begins with Qr although the file belongs to cell Uu, so the layout depends on whether
  // a cell is filled from the name or from the file.
  writeWarrior("Uu.red", "QrAb");
  Harness h;
  runMainScreenUntilKeysEnd(h);
  EXPECT_EQ(trimmedDump(h.screen()), fixture("main_grid21.txt"));
  EXPECT_EQ(h.screen().cell(3, 50).fg, kRed);
  EXPECT_EQ(h.screen().cell(3, 50).bg, kBlack);
  EXPECT_EQ(h.screen().cell(8, 50).fg, kLightGrey);
  EXPECT_EQ(h.screen().cell(6, 56).fg, kLightGrey);
  // Cursor on the first character of cell (1, 1), shown.
  EXPECT_EQ(h.screen().cursorRow(), 3);
  EXPECT_EQ(h.screen().cursorColumn(), 4);
  EXPECT_TRUE(h.screen().cursorVisible());
}

TEST(MainScreen, LayoutForGrid4) {
  TempDir dir;
  writeWarrior("Bc.red", "AbBc");
  writeWarrior("Dd.red", "DdDd");
  writeWarrior("Ea.red", "EaEa");  // outside a grid of 4
  Harness h;
  h.app.settings.gridSize = 4;
  setRunValues(h.app.run, h.app.settings);
  // The layout below relies on this column, 2 * 4 + 8, so the test stops here if it was not
  // derived from the new grid size.
  ASSERT_EQ(h.app.run.menuColumn, 16);
  runMainScreenUntilKeysEnd(h);
  EXPECT_EQ(trimmedDump(h.screen()), fixture("main_grid4.txt"));
  EXPECT_EQ(h.screen().cell(3, 16).fg, kRed);
}

// A step changes one coordinate and leaves the other alone: up from (1, 1) on a side of 21 gives
// (1, 21), shown as AU.RED, and right from (4, 4) on a side of 4 gives (1, 4), AD.RED. The first
// letter is the column, the second the row.
TEST(MainScreen, ArrowsMoveTheCursorWithWrapAround) {
  TempDir dir;
  struct Case {
    int side;
    int startColumn, startRow;
    Key key;
    int column, row;
    const char* name;
  };
  const Case cases[] = {
      {21, 1, 1, kUp, 1, 21, "AU.RED"},      {21, 1, 1, kLeft, 21, 1, "UA.RED"}, {21, 21, 21, kDown, 21, 1, "UA.RED"},
      {21, 21, 21, kRight, 1, 21, "AU.RED"}, {21, 1, 1, kDown, 1, 2, "AB.RED"},  {21, 1, 1, kRight, 2, 1, "BA.RED"},
      {4, 1, 1, kUp, 1, 4, "AD.RED"},        {4, 4, 4, kRight, 1, 4, "AD.RED"},  {4, 4, 4, kDown, 4, 1, "DA.RED"},
      {4, 1, 2, kLeft, 4, 2, "DB.RED"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.app.settings.gridSize = static_cast<float>(c.side);
    setRunValues(h.app.run, h.app.settings);
    // The start position is set after setRunValues, so that the call cannot replace it with its
    // own.
    h.app.run.selectedColumn = c.startColumn;
    h.app.run.selectedRow = c.startRow;
    h.console.press(c.key);
    runMainScreenUntilKeysEnd(h);
    EXPECT_EQ(h.app.run.selectedColumn, c.column) << c.name;
    EXPECT_EQ(h.app.run.selectedRow, c.row) << c.name;
    // Both sizes are covered by one formula: side 4 puts the menu at column 16 and side 21 at
    // column 50. The cursor checks below use the grid's own offsets, so cell (21, 1) means row 3,
    // column 44.
    const int menu = 2 * c.side + 8;
    EXPECT_EQ(textAt(h.screen(), 6, menu, 12), std::string("File: ") + c.name);
    EXPECT_EQ(h.screen().cursorRow(), c.row + 2) << c.name;
    EXPECT_EQ(h.screen().cursorColumn(), 2 * c.column + 2) << c.name;
  }
}

TEST(MainScreen, KeysThatDoNothing) {
  TempDir dir;
  makeDirectory("warcode");
  Harness h;
  // The reference picture comes from a separate harness that received no keys, so any trace left
  // by the ignored keys shows up as a difference.
  const std::string before = [&] {
    Harness first;
    EXPECT_THROW(showMainScreen(first.app), KeysExhausted);
    return first.screen().dump();
  }();
  // Esc, digits, Enter, function and other extended keys; tool letters on an empty cell, in both
  // cases.
  for (Key k : {Key::character(kKeyEsc), Key::character('1'), Key::character('9'), Key::character(kKeyEnter),
                Key::scan(59), Key::scan(71), Key::character('x'), Key::character('l'), Key::character('L'),
                Key::character('r'), Key::character('B'), Key::character('d')})
    h.console.press(k);
  runMainScreenUntilKeysEnd(h);
  EXPECT_EQ(h.screen().dump(), before);
  // An equal screen is not enough: a tool might have run and restored the picture, so the test
  // also looks for started commands.
  EXPECT_TRUE(h.runner.commands.empty());
  EXPECT_EQ(h.app.run.selectedColumn, 1);
  EXPECT_EQ(h.app.run.selectedRow, 1);
}

TEST(MainScreen, LettersActInEitherCase) {
  TempDir dir;
  makeDirectory("warcode");
  struct Case {
    char key;
    Next next;
  };
  const Case cases[] = {{'p', Next::ParametersMenu}, {'P', Next::ParametersMenu}, {'u', Next::MainScreen},
                        {'U', Next::MainScreen},     {'q', Next::Quit},           {'Q', Next::Quit}};
  for (const auto& c : cases) {
    Harness h;
    h.console.press(Key::character(c.key));
    EXPECT_EQ(showMainScreen(h.app), c.next) << c.key;
    // An empty queue shows that the letter was taken by the main screen and that no further key
    // was asked for.
    EXPECT_TRUE(h.console.keys.empty());
  }
  for (char a : {'a', 'A'}) {
    Harness h;
    h.console.press(Key::character(a));
    h.console.press(Key::character('z'));  // the About screen's key
    EXPECT_EQ(showMainScreen(h.app), Next::MainScreen);
    // The About text is still visible because showMainScreen returns before anything is redrawn;
    // the grid comes back with the next call.
    EXPECT_EQ(h.screen().rowTextTrimmed(2), " Kestrune - a program that evolves core-warriors");
    EXPECT_TRUE(h.console.keys.empty());
  }
}

TEST(MainScreen, UpdateReadsTheFilesAgain) {
  TempDir dir;
  writeWarrior("Ab.red", "AbAb");
  Harness h;
  h.console.press(Key::character('U'));
  writeWarrior("Bb.red", "BbBb");
  // The key was queued earlier, but the files are read at the first draw, so Bb is included
  // although it was written after the key press. U then marks the cache invalid and returns, which
  // leaves time to change the files before the second draw.
  ASSERT_EQ(showMainScreen(h.app), Next::MainScreen);  // first draw: Ab and Bb
  removeFile("warcode/Bb.red");
  writeWarrior("Cc.red", "CcCc");
  EXPECT_FALSE(h.app.run.gridCacheValid);
  runMainScreenUntilKeysEnd(h);  // redrawn from the files
  EXPECT_EQ(h.app.gridCache.at(2, 2), "  ");
  EXPECT_EQ(h.app.gridCache.at(3, 3), "Cc");
  // Cc is cell (3, 3), at row 5 and column 8. The check after it covers the old place of Bb, row 4
  // and column 6, which must be blank again.
  EXPECT_EQ(h.screen().cell(5, 8).ch, U'C');
  EXPECT_EQ(h.screen().cell(4, 6).ch, U' ');
}

TEST(MainScreen, SelectedWarriorName) {
  RunState run;
  run.selectedColumn = 1;
  run.selectedRow = 2;
  // Column 1 and row 2 become A and B. The menu shows names in upper case whatever the case of the
  // file on disk.
  EXPECT_EQ(selectedWarriorName(run), "AB.RED");
  run.selectedColumn = 21;
  run.selectedRow = 21;
  EXPECT_EQ(selectedWarriorName(run), "UU.RED");
}

TEST(Quit, WithoutAScoreFileThePopulationFileStays) {
  TempDir dir;
  makeDirectory("warcode");
  writeLinesAtomic("warcode/kestrune.dat", {" 5 ", " 100 "});
  Harness h;
  // This count differs from the stored 5, so an unwanted save would change the file. The score
  // file is the sign that a simulator has run; without it the counters are left unsaved.
  h.app.run.iteration = 500;
  h.screen().print("something");
  EXPECT_EQ(quitProgram(h.app), Next::End);
  EXPECT_EQ(readFile("warcode/kestrune.dat"), joinLines({" 5 ", " 100 "}));
  EXPECT_EQ(trimmedDump(h.screen()), "");
  // The second parameter asks for a restart instead of an end, and only the returned step tells
  // the two apart here.
  EXPECT_EQ(quitProgram(h.app, true), Next::Restart);
}

TEST(Quit, AfterASimulatorRunTheCountersAreSaved) {
  TempDir dir;
  makeDirectory("warcode");
  writeLinesAtomic("warcode/kestrune.dat", {" 5 ", " 100 "});
  writeLinesAtomic("score$.out", {"x"});
  Harness h;
  h.app.run.iteration = 1234;
  // A score with a fraction that binary can hold exactly, so the saved text is 97.5 without
  // rounding digits.
  h.app.run.currentSurvivalScore = 97.5f;
  EXPECT_EQ(quitProgram(h.app), Next::End);
  EXPECT_FALSE(canOpenForReading("score$.out"));
  EXPECT_EQ(readFile("warcode/kestrune.dat"), joinLines({" 1234 ", " 97.5 "}));
}

// A terminal that goes away while a screen waits for a key (its window closed) ends the program as
// by SIGHUP, with the counters saved as a quit saves them: the main screen after an evolution, a
// menu, a prompt within it, and the tools of the main screen (a listing, the delete question, a
// benchmark whose battles run). Once the program ended at once, the evolution's iterations
// uncounted; once a tool's loss was taken for a failure of the tool ("Error N at M", status 4).
// A first SIGTERM (a system shutdown) or SIGINT at a screen ends it the same way, by that signal:
// once it ended at once, the counters of an evolved population lost.
TEST(TerminalLost, AtAScreenTheCountersAreSavedAndTheProgramEndsAsByHangUp) {
  struct Case {
    Next at;
    std::vector<Key> keys;
    bool lostWhileBattlesRun = false;
    int sig = SIGHUP;
  };
  const std::vector<Case> cases = {
      {Next::MainScreen, {}},
      {Next::MainScreen, {kDown, kRight}},
      {Next::ParametersMenu, {}},
      {Next::ParametersMenu, {Key::character('a')}},  // within the prompt of a setting
      {Next::MainScreen, {Key::character('l')}},      // the listing waits for a key
      {Next::MainScreen, {Key::character('d')}},      // the delete question
      {Next::MainScreen, {Key::character('b')}, true},
      {Next::MainScreen, {}, false, SIGTERM},
      {Next::MainScreen, {}, false, SIGINT},
      {Next::ParametersMenu, {}, false, SIGTERM},
      {Next::OtherMenu, {}, false, SIGINT},
      {Next::ParametersMenu, {Key::character('a')}, false, SIGINT},
      {Next::MainScreen, {Key::character('d')}, false, SIGTERM},
      {Next::MainScreen, {Key::character('b')}, true, SIGTERM},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeWarrior("Aa.red", "AaAaAaAa");
    writeLinesAtomic("warcode/kestrune.dat", {" 5 ", " 100 "});
    writeLinesAtomic("score$.out", {"x"});  // an evolution ran since the last save
    writeLinesAtomic("opp.red", {";assert 1", "jmp 0"});
    Harness h;
    h.app.settings.benchmarkMask = "opp.red";
    h.app.run.iteration = 1234;
    h.app.run.currentSurvivalScore = 97.5f;
    h.console.keys.assign(c.keys.begin(), c.keys.end());
    h.console.lostAfterKeys = true;
    h.console.signalAfterKeys = c.sig;
    if (c.lostWhileBattlesRun)
      h.console.onPoll = [sig = c.sig]() -> std::optional<Key> { fakes::FakeConsole::throwEnding(sig); };
    const std::string what = std::to_string(static_cast<int>(c.at)) + " signal " + std::to_string(c.sig);
    try {
      runStep(h.app, c.at);
      ADD_FAILURE() << "the screen went on after the signal: " << what;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.endingSignal(), c.sig) << what;
      EXPECT_EQ(end.status(), 128 + c.sig) << what;
      EXPECT_TRUE(end.lines().empty()) << what;
    }
    EXPECT_EQ(readFile("warcode/kestrune.dat"), joinLines({" 1234 ", " 97.5 "})) << what;
    EXPECT_FALSE(canOpenForReading("score$.out")) << what;
    EXPECT_TRUE(canOpenForReading("warcode/Aa.red")) << what;  // no answer to the delete question
  }
}

// A score file that cannot be removed (immutable, or a directory by that name) must not cost the
// counters of every session from then on.
TEST(Quit, AScoreFileThatCannotBeRemovedStillLetsTheCountersBeSaved) {
  for (bool directory : {true, false}) {
    TempDir dir;
    makeDirectory("warcode");
    writeLinesAtomic("warcode/kestrune.dat", {" 5 ", " 100 "});
    // Optional because the directory pass needs none. Being declared after dir, it is destroyed
    // before dir.
    std::optional<fakes::UnwritableFile> unwritable;
    if (directory) {
      // The capitals also exercise the lookup without regard to case, and the file put inside
      // keeps the directory from being removed as an empty one.
      makeDirectory("SCORE$.OUT");
      writeLinesAtomic("SCORE$.OUT/x", {"x"});
    } else {
      writeLinesAtomic("score$.out", {"x"});
      unwritable.emplace("score$.out");
      // The unlink is a real attempt: where it succeeds, for instance because the process has
      // enough rights, the file is gone and the case cannot be tested, so the pass is skipped.
      if (!unwritable->ok() || ::unlink("score$.out") == 0) continue;  // only where it stays
    }
    Harness h;
    h.app.run.iteration = 1234;
    h.app.run.currentSurvivalScore = 97.5f;
    EXPECT_EQ(quitProgram(h.app), Next::End);
    EXPECT_EQ(readFile("warcode/kestrune.dat"), joinLines({" 1234 ", " 97.5 "})) << directory;
  }
}

TEST(Quit, AFailureToSaveStillEndsOrRestarts) {
  TempDir dir;  // no warcode directory: the population file cannot be written
  writeLinesAtomic("score$.out", {"x"});
  Harness h;
  EXPECT_EQ(quitProgram(h.app, true), Next::Restart);
  // The score file is removed even though the counters could not be written, so the order of the
  // two steps must not make one depend on the other.
  EXPECT_FALSE(canOpenForReading("score$.out"));
}

// Counters that could not be saved are not a normal quit: the general error line names the quit,
// and the status is not 0.
TEST(Quit, AFailureToSaveAtTheEndIsSaid) {
  TempDir dir;
  makeDirectory("warcode");
  makeDirectory("warcode/kestrune.dat");  // the population file cannot be written over this
  writeLinesAtomic("warcode/kestrune.dat/x", {"x"});
  writeLinesAtomic("score$.out", {"x"});
  Harness h;
  h.app.run.iteration = 1234;
  // A try block is used instead of EXPECT_THROW because the lines and the status inside the
  // exception are checked as well.
  try {
    quitProgram(h.app);
    FAIL() << "the quit ended as if the counters were saved";
  } catch (const ProgramEnd& end) {
    ASSERT_EQ(end.lines().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests that the line begins with
    // "Error ".
    EXPECT_EQ(end.lines()[0].rfind("Error ", 0), 0u) << end.lines()[0];
    EXPECT_NE(end.lines()[0].find(" at  8 "), std::string::npos) << end.lines()[0];
    EXPECT_EQ(end.status(), kExitGeneralError);
  }
}

TEST(TestWarrior, WrittenOnlyWhenATestingFlagIsOnAndTheFileIsMissing) {
  TempDir dir;
  {
    Harness h;
    ensureTestWarrior(h.app);
    EXPECT_FALSE(canOpenForReading("test.war"));
  }
  // Either flag alone is enough to have the file written. It is removed at the end of a pass,
  // since the next pass would otherwise find it and prove nothing.
  for (int which = 0; which < 2; ++which) {
    Harness h;
    (which == 0 ? h.app.settings.startTesting : h.app.settings.birthTesting) = 1;
    ensureTestWarrior(h.app);
    EXPECT_EQ(readFile("test.war"), std::optional<std::string>(";assert 1\r\njmp 0\r\n")) << which;
    removeFile("test.war");
  }
  {
    // An existing file, in any letter case, is not touched.
    writeFileAtomic("TEST.WAR", "mine\n");
    Harness h;
    h.app.settings.birthTesting = 1;
    ensureTestWarrior(h.app, TestWarriorScope::Creation);
    // A single entry in the listing shows that the search ignored case; otherwise a second file in
    // lower case could stand beside this one.
    EXPECT_EQ(listDirectory("."), std::vector<std::string>{"TEST.WAR"});
    EXPECT_EQ(readFile("TEST.WAR"), std::optional<std::string>("mine\n"));
  }
}

TEST(TestWarrior, AFailureOutsideACreationEndsTheProgramAndDeletesNothing) {
  TempDir dir;
  writeWarrior("Ab.red", "AbAb");
  Harness h;
  h.app.settings.startTesting = 1;
  h.app.settings.testWarriorFile = "missing/test.war";
  // The write itself draws nothing: the step that asked for it ends the program.
  EXPECT_THROW(ensureTestWarrior(h.app), TestWarriorUnwritten);
  EXPECT_EQ(h.screen().dump().find_first_not_of('\n'), std::string::npos);
  try {
    runStep(h.app, Next::EnsureTestWarriorThenParameters);
    FAIL() << "no failure";
  } catch (ProgramEnd& end) {
    // The second line says what really happened: no restart file is written here.
    EXPECT_EQ(end.lines(),
              (std::vector<std::string>{"Writing restart file...",
                                        "Test warrior file not written: missing/test.war: No such file or directory"}));
    EXPECT_EQ(end.status(), kExitCreationStopped);
    showLastLines(h.app, end);  // as the program's loop writes them
  }
  EXPECT_EQ(h.screen().rowTextTrimmed(3), "Writing restart file...");
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ab.red"});

  // Inside a creation it is a failure of that creation.
  EXPECT_THROW(ensureTestWarrior(h.app, TestWarriorScope::Creation), CreationFailure);

  // A name that exists but cannot be read is not replaced.
  std::filesystem::create_directory("test.war");
  h.app.settings.testWarriorFile = "test.war";
  EXPECT_THROW(ensureTestWarrior(h.app, TestWarriorScope::Creation), CreationFailure);
  EXPECT_TRUE(isDirectory("test.war"));
}

TEST(StartUp, WithoutAWarriorDirectoryTheCreationComesFirst) {
  TempDir dir;
  Harness h;
  // The values set here are deliberately different from the defaults. startUp must pass the
  // clock's seed to the random source and overwrite the rest: grid size back to 21, cursor to
  // column 1, cell text to blanks.
  h.clock.seed = 777;
  h.app.run.selectedColumn = 5;
  h.app.settings.gridSize = 4;
  h.app.gridCache.at(1, 1) = "Xx";
  EXPECT_EQ(startUp(h.app), Next::CreatePopulation);
  EXPECT_EQ(h.random.seeded, 777u);
  EXPECT_EQ(h.app.settings.gridSize, 21);
  EXPECT_EQ(h.app.run.selectedColumn, 1);
  EXPECT_EQ(h.app.run.menuColumn, 50);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 95);
  EXPECT_FALSE(h.app.run.gridCacheValid);
  EXPECT_EQ(h.app.gridCache.at(1, 1), "  ");
}

// The attempts of every run are numbered from 0: a seeded run that goes on from saved counters once
// drew the very streams of the run that saved them (looping `evolve --seed 1 --seconds 600` gave
// correlated runs). The streams are keyed by the iteration count read at the start as well; a fresh
// population (count 0) keeps those of the seed alone.
TEST(StartUp, ARunGoingOnFromSavedCountersDrawsStreamsOfItsOwn) {
  TempDir dir;
  writeWarrior("Aa.red", "AaAaAaAa");
  fakes::FakeConsole console;
  MersenneRandom random;
  fakes::RecordingRunner runner;
  fakes::FixedClock clock;
  fakes::FakeRunPool pool;
  Platform platform{console, random, runner, clock, pool};
  auto draws = [](RandomSource& r) {
    std::vector<double> v;
    for (int i = 0; i < 6; ++i) v.push_back(r.next());
    return v;
  };
  // The first draws of attempts 0 and 1 of a start from saved counters at `iteration`.
  auto startFrom = [&](double iteration) {
    {
      App saving(platform);
      setBuiltInDefaults(saving.settings);
      setRunValues(saving.run, saving.settings);
      saving.run.iteration = iteration;
      savePopulationFile(saving);
    }
    App app(platform);
    EXPECT_EQ(startUp(app), Next::MainScreen);
    EXPECT_EQ(app.run.iteration, iteration);
    std::vector<double> both = draws(*random.attemptStream(0));
    for (double d : draws(*random.attemptStream(1))) both.push_back(d);
    return both;
  };
  MersenneRandom seedAlone;
  seedAlone.seed(clock.seed);
  std::vector<double> fresh = draws(*seedAlone.attemptStream(0));
  for (double d : draws(*seedAlone.attemptStream(1))) fresh.push_back(d);

  EXPECT_EQ(startFrom(0), fresh);
  const std::vector<double> at20 = startFrom(20);
  EXPECT_NE(at20, fresh);
  EXPECT_EQ(startFrom(20), at20);  // the same seed and counters: the same streams
  EXPECT_NE(startFrom(21), at20);
  EXPECT_EQ(startFrom(0), fresh);  // a start after those: nothing of them is kept
}

TEST(StartUp, DefaultsFileIsReadBeforeTheRunValues) {
  TempDir dir;
  makeDirectory("warcode");
  Settings s;
  setBuiltInDefaults(s);
  s.gridSize = 4;
  s.minSurvivalScore = 50;
  s.startTesting = 1;
  writeLinesAtomic("kestrune.def", defaultsFileLines(s));
  Harness h;
  EXPECT_EQ(startUp(h.app), Next::MainScreen);
  // Column 16 and score 50 both come from the file. If the run values were set before the file was
  // read, they would be 50 and 95, the results of the built-in settings.
  EXPECT_EQ(h.app.run.menuColumn, 16);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 50);
  // startTesting alone has the test warrior written, but evaluation needs birthTesting as well.
  EXPECT_FALSE(h.app.run.evaluationEnabled);
  EXPECT_EQ(readFile("test.war"), std::optional<std::string>(";assert 1\r\njmp 0\r\n"));
}

TEST(StartUp, CountersComeFromThePopulationFile) {
  TempDir dir;
  makeDirectory("warcode");
  writeLinesAtomic("warcode/KESTRUNE.DAT", {" 4567 ", " 110 "});
  Harness h;
  EXPECT_EQ(startUp(h.app), Next::MainScreen);
  // The saved counters must be loaded after the run values are set, or the survival score would
  // fall back from 110 to the default 95.
  EXPECT_EQ(h.app.run.iteration, 4567);
  EXPECT_EQ(h.app.run.currentSurvivalScore, 110);
}

TEST(StartUp, BadDefaultsEndTheStart) {
  TempDir dir;
  makeDirectory("warcode");
  Settings s;
  setBuiltInDefaults(s);
  // One value outside its accepted range is enough to reject the whole file, so startUp throws
  // before any screen is chosen.
  s.pmarsvGraphics = 2;
  writeLinesAtomic("kestrune.def", defaultsFileLines(s));
  Harness h;
  try {
    startUp(h.app);
    FAIL() << "bad data accepted";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.lines(), std::vector<std::string>{"Bad data in kestrune.def file - correct or delete"});
  }
}

// The check the program makes before it takes the terminal agrees with the start-up's own.
TEST(StartUp, DefaultsAreCheckedWithoutAScreen) {
  TempDir dir;
  const std::string bad = "Bad data in kestrune.def file - correct or delete";
  EXPECT_EQ(defaultsFileProblem(), std::nullopt);  // no file: the built-in defaults
  Settings s;
  setBuiltInDefaults(s);
  s.minSurvivalScore = 50;
  writeLinesAtomic("kestrune.def", defaultsFileLines(s));
  EXPECT_EQ(defaultsFileProblem(), std::nullopt);
  std::vector<std::string> lines = defaultsFileLines(s);
  // The index counts from 0 in the order defaultsFileLines writes, so a setting inserted earlier
  // in that list shifts this index and the one below.
  lines[8] = " 2 ";  // pmarsvGraphics
  writeLinesAtomic("kestrune.def", lines);
  EXPECT_EQ(defaultsFileProblem(), bad);
  lines = defaultsFileLines(s);
  lines[18] = " 101 ";  // more instructions than the list holds
  // The lower-case file has to go first, or two files would match the same name where the file
  // system distinguishes case.
  removeFile("kestrune.def");
  writeLinesAtomic("KESTRUNE.DEF", lines);  // found without regard to case
  EXPECT_EQ(defaultsFileProblem(), bad);
  EXPECT_EQ(listDirectory("."), std::vector<std::string>{"KESTRUNE.DEF"});  // nothing else written
}

TEST(StartUp, EvaluationOnlyWhenBothTestingFlagsAreOn) {
  for (int start = 0; start < 2; ++start)
    for (int birth = 0; birth < 2; ++birth) {
      TempDir dir;
      Harness h;
      h.app.settings.startTesting = static_cast<float>(start);
      h.app.settings.birthTesting = static_cast<float>(birth);
      // finishStartUp is called directly because startUp would load the defaults again and lose
      // the flags set above.
      EXPECT_EQ(finishStartUp(h.app), Next::MainScreen);
      EXPECT_EQ(h.app.run.evaluationEnabled, start == 1 && birth == 1) << start << birth;
    }
}

// The file stays until the question is answered: a program that ends at the question asks again.
TEST(RestartFile, ReadAndTheCreationResumes) {
  TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/restart.dat", " 3             17 \r\n");
  Harness h;
  EXPECT_EQ(startUp(h.app), Next::CreatePopulation);
  // The column comes first in the file and the row second, with any number of blanks between them.
  EXPECT_EQ(h.app.run.restartColumn, 3);
  EXPECT_EQ(h.app.run.restartRow, 17);
  // startUp only reads the position. The file is still there afterwards, so nothing is lost if the
  // program ends before the user answers.
  EXPECT_EQ(readFile("warcode/restart.dat"), " 3             17 \r\n");
}

TEST(RestartFile, Forms) {
  TempDir dir;
  makeDirectory("warcode");
  struct Case {
    const char* text;
    bool used;
    int column, row;
  };
  // Both numbers must be readable or the position is refused and stays at (1, 1). Numbers outside
  // the grid are accepted and pulled to the nearest edge: 30 and 40 become 21 and 21, while 0 and
  // -2 become 1 and 1.
  const Case cases[] = {
      {" 5  9 ", true, 5, 9},
      {"5\n9\n", true, 5, 9},  // any blanks between, line ends included
      {" 21             21 ", true, 21, 21},
      {" 30  40 ", true, 21, 21},  // kept within the grid
      {" 0  -2 ", true, 1, 1},
      {" 3 ", false, 1, 1},  // ends before the row
      {"", false, 1, 1},
      {" 3  x ", false, 1, 1},
      {"abc", false, 1, 1},
  };
  for (const auto& c : cases) {
    writeFileAtomic("warcode/RESTART.DAT", c.text);
    Harness h;
    EXPECT_EQ(takeRestartPosition(h.app), c.used) << c.text;
    EXPECT_EQ(h.app.run.restartColumn, c.column) << c.text;
    EXPECT_EQ(h.app.run.restartRow, c.row) << c.text;
    // The file was written in capitals and is read back in lower case, so this check also depends
    // on names being matched without regard to case.
    EXPECT_EQ(readFile("warcode/restart.dat"), c.text) << c.text;  // left as it is either way
  }
}

TEST(RestartFile, AShortFileStaysAndTheNormalStartGoesOn) {
  TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/restart.dat", " 3 \r\n");
  Harness h;
  EXPECT_EQ(startUp(h.app), Next::MainScreen);
  EXPECT_EQ(readFile("warcode/restart.dat"), std::optional<std::string>(" 3 \r\n"));
}

namespace {

// A console whose keyboard fails after the scripted keys: stands for any failure on the main screen.
class FailingConsole : public kestrune::fakes::FakeConsole {
 public:
  Key waitKey() override {
    if (keys.empty()) throw IoError(kErrorPathAccess, "keyboard");
    return FakeConsole::waitKey();
  }
};

}  // namespace

TEST(Program, QuitEndsTheRunWithNoLines) {
  TempDir dir;
  writeWarrior("Ab.red", "AbAb");
  Harness h;
  h.console.press(kDown);
  h.console.press(Key::character('q'));
  // runProgram receives the platform and not h.app, so its settings come from the defaults or
  // files in the directory. The default outcome means no closing lines and a normal exit status.
  EXPECT_EQ(runProgram(h.platform), ProgramOutcome{});
  EXPECT_EQ(trimmedDump(h.screen()), "");
}

namespace {

// A console that keeps the screen as it stood at every wait for a key.
class WatchingConsole : public kestrune::fakes::FakeConsole {
 public:
  std::vector<std::string> screens;
  Key waitKey() override {
    screens.push_back(screen().dump());
    return FakeConsole::waitKey();
  }
};

// Members are initialised in the order of their declaration, so platform has to stay last: it is
// built from the five devices above it.
struct WatchedRun {
  WatchingConsole console;
  kestrune::fakes::ScriptedRandom random;
  kestrune::fakes::RecordingRunner runner;
  kestrune::fakes::FixedClock clock;
  kestrune::fakes::FakeRunPool pool;
  Platform platform{console, random, runner, clock, pool};
};

}  // namespace

TEST(Program, WithoutAPopulationTheCreationIsOfferedFirst) {
  TempDir dir;
  WatchedRun r;
  // N answers the question and q leaves the main screen, which gives two waits and therefore two
  // stored screens. The size is asserted before the elements are used.
  r.console.type("Nq");  // no starting population; then quit from the main screen
  EXPECT_EQ(runProgram(r.platform), ProgramOutcome{});
  ASSERT_EQ(r.console.screens.size(), 2u);
  EXPECT_NE(r.console.screens[0].find(" Create starting population? (Y/N)"), std::string::npos);
  EXPECT_NE(r.console.screens[1].find("File: AA.RED"), std::string::npos);
  // The directory is created even when the user declines a population, so the next start no longer
  // counts as a first one.
  EXPECT_TRUE(isDirectory("warcode"));
}

TEST(Program, ARestartFileOffersToContinueTheCreation) {
  TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/restart.dat", " 3             17 \r\n");
  WatchedRun r;
  r.console.type("nq");
  EXPECT_EQ(runProgram(r.platform), ProgramOutcome{});
  ASSERT_EQ(r.console.screens.size(), 2u);
  EXPECT_NE(r.console.screens[0].find(" Continue creating starting population? (Y/N)"), std::string::npos);
  // Once the question has been answered with no, the file is removed and will not prompt again.
  // startUp alone leaves it in place.
  EXPECT_FALSE(canOpenForReading("warcode/restart.dat"));
}

TEST(Program, BadDefaultsEndWithTheirLine) {
  TempDir dir;
  // Two lines are far fewer than defaultsFileLines writes, so the file is rejected before the main
  // screen is reached.
  writeFileAtomic("kestrune.def", " 95 \r\n 94 \r\n");
  Harness h;
  EXPECT_EQ(runProgram(h.platform),
            (ProgramOutcome{{"Bad data in kestrune.def file - correct or delete"}, kExitBadDefaults}));
}

TEST(Program, AFailureOnTheMainScreenShowsTheGeneralErrorLine) {
  TempDir dir;
  makeDirectory("warcode");
  FailingConsole console;
  kestrune::fakes::ScriptedRandom random;
  kestrune::fakes::RecordingRunner runner;
  kestrune::fakes::FixedClock clock;
  kestrune::fakes::FakeRunPool pool;
  Platform platform{console, random, runner, clock, pool};
  console.press(kRight);
  // 75 is the number carried by the file error from the keyboard. The error line appears both in
  // the outcome and on the screen.
  EXPECT_EQ(runProgram(platform), (ProgramOutcome{{"Error  75  at  1 "}, kExitGeneralError}));
  // Written without clearing the screen; the cursor stood on the grid, so the line goes below it
  // rather than over it.
  EXPECT_EQ(console.screen().rowTextTrimmed(2).substr(0, 5), "  ╔");
  // The 42 blanks are 21 empty cells of two columns each. With the frame on both sides and three
  // blanks after it, the menu begins at column 50.
  EXPECT_EQ(console.screen().rowTextTrimmed(3), "  ║" + std::string(42, ' ') + "║   KESTRUNE 2.7");
  EXPECT_EQ(console.screen().rowText(25).substr(0, 18), "Error  75  at  1  ");
}

TEST(Program, OtherFailuresCarryTheirOwnNumbers) {
  TempDir dir;
  makeDirectory("warcode");
  Harness h;  // the script runs out of keys: a failure that is no file error
  EXPECT_EQ(runProgram(h.platform), (ProgramOutcome{{"Error  51  at  1 "}, kExitGeneralError}));
}

TEST(MainScreen, ToolsActOnAnOccupiedCellInEitherCase) {
  TempDir dir;
  writeWarrior("Ab.red", "AbAb");
  {
    Harness h;
    // Row 2 in the default column 1 is cell Ab, the one with a file. On an empty cell the same
    // letters do nothing.
    h.app.run.selectedRow = 2;
    h.console.press(Key::character('L'));
    h.console.press(Key::character(kKeyEsc));  // leaves the List tool
    EXPECT_EQ(showMainScreen(h.app), Next::MainScreen);
    EXPECT_EQ(h.screen().rowTextTrimmed(2), ";name AbAb");
  }
  {
    // The simulator is handed the name the file really has.
    Harness h;
    h.app.run.selectedRow = 2;
    h.console.press(Key::character('r'));
    h.console.press(Key::character(' '));
    EXPECT_EQ(showMainScreen(h.app), Next::MainScreen);
    ASSERT_EQ(h.runner.commands.size(), 1u);
    bool named = false;
    for (const auto& piece : h.runner.commands[0].pieces)
      if (piece.kind == CommandPiece::Kind::Argument && piece.text == "warcode/Ab.red") named = true;
    EXPECT_TRUE(named) << h.runner.commands[0].line();
  }
  {
    // The benchmark announces each battle with the name of the "File:" line; pMARS still gets the
    // real one.
    Harness h;
    h.app.settings.benchmarkMask = "opp.red";
    writeLinesAtomic("opp.red", {";assert 1", "jmp 0"});
    h.app.run.selectedRow = 2;
    std::string during;
    // Later steps overwrite the battle announcement, so the first refreshed screen that contains "
    // vs " is saved for the check after the run.
    h.console.onRefresh = [&] {
      if (during.empty() && h.screen().dump().find(" vs ") != std::string::npos) during = h.screen().dump();
    };
    h.console.onPoll = [] { return std::optional<Key>(); };  // no key while the battles run
    h.console.press(Key::character('b'));
    h.console.press(Key::character(' '));
    EXPECT_EQ(showMainScreen(h.app), Next::MainScreen);
    ASSERT_EQ(h.pool.commands.size(), 1u);
    EXPECT_NE(during.find("\nwarcode/AB.RED vs opp.red\n"), std::string::npos) << during;
    // The real file name goes to the simulator, because a name in capitals would not be found
    // where the file system distinguishes case. The double arrow shows that results are appended.
    EXPECT_NE(h.pool.commands[0].line().find(" warcode/Ab.red opp.red>>"), std::string::npos)
        << h.pool.commands[0].line();
  }
}

TEST(Program, ReloadLastSaveRestartsWithFreshSettingsAndRunValues) {
  TempDir dir;
  writeWarrior("Ab.red", "AbAb");
  Harness h;
  h.console.press(kDown);
  h.console.press(Key::character('p'));
  h.console.press(Key::character('5'));  // Reload last save: quit and start again
  h.console.press(Key::character('q'));
  EXPECT_EQ(runProgram(h.platform), ProgramOutcome{});
  // The final q must be read by the main screen of the second run. Had the reload ended the
  // program, this key would still be in the queue.
  EXPECT_TRUE(h.console.keys.empty());
}

// The line a program ends with is written as the screen's last text, once and whole on its row, so
// it stands right above the shell's next output.
TEST(LastLine, StandsWholeBelowEverythingElse) {
  const std::string line = "Repro error, deleting AaAa AaAb";  // 31 columns
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> texts;  // rows and columns that show something first
    int cursorRow, cursorColumn;
    int row, column;  // where the line starts; 0: not written
  };
  // A line of 31 columns starting at column 50 ends exactly at column 80, so it fits; from column
  // 60 it would need column 90 and moves to the start of row 18. Text on the cursor's row to its
  // right, or on any lower row, pushes the line below the last row in use.
  const Case cases[] = {
      {"a fresh row", {{3, 1}}, 5, 1, 5, 1},
      {"after text on the cursor's row", {{16, 16}, {17, 1}}, 17, 16, 17, 16},
      {"the park place of a 21x21 evolution: to row 25", {{24, 3}, {17, 30}}, 17, 50, 25, 1},
      {"text below the cursor ends at row 20", {{20, 5}}, 12, 10, 21, 1},
      {"no room in the rest of the row", {{17, 1}}, 17, 60, 18, 1},
      {"exactly the rest of the row", {}, 17, 50, 17, 50},
      {"text further right on the cursor's row", {{5, 70}}, 5, 1, 6, 1},
      {"every row shows something: not written", {{25, 1}}, 3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ScreenModel s;
    for (auto [r, col] : c.texts) {
      s.locate(r, col);
      s.print("x");
    }
    // The wording of the case name selects this setup, so renaming that case would leave the rows
    // unfilled.
    if (std::string(c.what).find("every row") == 0)
      for (int r = 1; r <= 25; ++r) {
        s.locate(r, 1);
        s.print("x");
      }
    // Taken after the preparation and before the write, so the unwritten case can be compared with
    // an untouched screen.
    const std::string before = s.dump();
    s.locate(c.cursorRow, c.cursorColumn);
    writeLastLines(s, {line});
    if (c.row == 0) {
      EXPECT_EQ(s.dump(), before) << c.what;
      continue;
    }
    // Byte positions equal columns here because both the line and the filler text are plain ASCII.
    EXPECT_EQ(s.rowText(c.row).substr(static_cast<std::size_t>(c.column - 1), line.size()), line) << c.what;
    // Nothing after it on its row, nothing below: the last text of the screen.
    EXPECT_EQ(s.rowTextTrimmed(c.row).size(), static_cast<std::size_t>(c.column - 1) + line.size()) << c.what;
    for (int r = c.row + 1; r <= 25; ++r) EXPECT_EQ(s.rowTextTrimmed(r), "") << c.what << " row " << r;
    EXPECT_EQ(s.dump().find(line), s.dump().rfind(line)) << c.what;
  }
}
