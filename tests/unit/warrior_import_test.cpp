// The warrior format's check and the conversion of pMARS's listing into lines of the layout.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/Program.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Settings.h"
#include "evolution/ForeignWarriors.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFormat.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "simulator/WarriorImport.h"
#include "support/Fakes.h"
#include "support/TestSeed.h"

using namespace kestrune;

namespace {

std::string warriorText(const std::vector<std::string>& instructions, const std::string& name = "AbAb") {
  std::string text = ";Kestrune Warrior\r\n;name " + name + "\r\n;assert 1\r\n";
  for (const std::string& line : instructions) text += line + "\r\n";
  return text + "end\r\n";
}

// The name has quotes of its own, so it ends only at the quote before the length. START labels the
// second instruction, index 1. The number -39999 depends on the core size: it becomes 40001 at
// 80000 and has no form at 300000.
const std::string kListing =
    "Program \"Gate \"Keeper\"\" (length 4) by \"Anonymous\"\n"
    "\n"
    "       ORG      START\n"
    "       DAT.F  #     3, #    -5     \n"
    "START  MOV.I  $     3, @    -1     \n"
    "       ADD.AB #  3044, $-39999     \n"
    "       JMP.B  $    -2, <    -5     \n"
    "\n";

}  // namespace

// A field is five characters, the first a blank or a minus unless a fifth digit needs it. Numbers
// are brought within half the core of zero: 7999 at 8000 becomes -1, while 4000, exactly half,
// stays positive. Where a negative form would need six characters the core size is added, so
// -25537 at 55440 becomes 29903. At 200000 neither -99999 nor 100001 fits, so there is no text.
TEST(WarriorFormat, NumbersFitTheFieldOrAreTakenModuloTheCore) {
  struct Case {
    long long number, core;
    const char* text;  // nullptr: no form fits
  } cases[] = {
      {0, 8000, " 0   "},        {-4, 8000, "-4   "},     {123, 8000, " 123 "},     {7999, 8000, "-1   "},
      {-40000, 8000, " 0   "},   {4000, 8000, " 4000"},   {-3999, 8000, "-3999"},   {9999, 55440, " 9999"},
      {-9999, 55440, "-9999"},   {10000, 55440, "10000"}, {-25537, 55440, "29903"}, {27720, 55440, "27720"},
      {-12345, 80000, "67655"},  {39999, 80000, "39999"}, {-39999, 80000, "40001"}, {-99999, 200000, nullptr},
      {150000, 200000, nullptr}, {19999, 20000, "-1   "}, {10000, 20000, "10000"},  {-10000, 20000, "10000"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> text = fieldNumberText(c.number, c.core);
    if (!c.text) {
      EXPECT_FALSE(text) << c.number << " at " << c.core << " gave '" << text.value_or("") << "'";
      continue;
    }
    ASSERT_TRUE(text) << c.number << " at " << c.core;
    EXPECT_EQ(*text, c.text) << c.number << " at " << c.core;
  }
}

TEST(WarriorFormat, LinesOfTheLayoutPassAndHandWrittenOnesDoNot) {
  const AssembledInstruction widest{"mov", "ab", '{', -9999, '}', 55439};
  std::optional<std::string> line = layoutLineOf(widest, 55440);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "mov.ab {-9999, }-1   ");
  EXPECT_TRUE(isLayoutLine(*line));
  EXPECT_EQ(*layoutLineOf({"dat", "f", '$', 40000, '$', -12345}, 80000), "dat.f  $40000, $67655");

  EXPECT_FALSE(warriorFormatProblem(warriorText({*line, "jmp.b  $-1   , $ 0   "})));
  struct Case {
    std::string text;
    const char* problem;
  } cases[] = {
      {warriorText({"mov 0, 1"}), "line 4 is not in the 21-column layout"},
      {warriorText({"jmp.b  $-1   , $ 0   ", "start   mov.i  $0, $1"}), "line 5 is not in the 21-column layout"},
      {";redcode-94\n;name Hand Imp\n;assert 1\nmov.i  $ 0   , $ 1   \n end start\n",
       "line 5 is not in the 21-column layout"},
      {";Kestrune Warrior\r\n", "no four-letter name on its second line"},
      {"", "no four-letter name on its second line"},
      {warriorText({}), "no instruction before its \"end\" line"},
      {warriorText({"mov.i  $ 0   , $ 1   "}, "Ab"), "no four-letter name on its second line"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> problem = warriorFormatProblem(c.text);
    ASSERT_TRUE(problem) << c.text;
    EXPECT_EQ(*problem, c.problem) << c.text;
  }
}

TEST(WarriorFormat, EveryChildOfAnImportedWarriorKeepsTheLayout) {
  Settings s;
  setBuiltInDefaults(s);
  s.perfectCopyRate = 0;
  s.lineChangeRate = 1;
  ImportOutcome outcome = importedCode(s, kListing, "");
  ASSERT_TRUE(outcome.code) << outcome.refusal.reason;
  MersenneRandom random;
  random.seed(fakes::testSeed("WarriorFormat.EveryChildOfAnImportedWarriorKeepsTheLayout"));
  const std::string parent = warriorText(outcome.code->lines);
  for (int i = 0; i < 200; ++i) {
    // A random core size: numbers mutated in stay within the 5 columns whatever it is.
    s.coreSize = static_cast<float>(40 + random.pick(60000));
    std::optional<ChildCopy> child = copyChild(s, random, "", "AbAb", {3, 4}, &parent);
    ASSERT_TRUE(child);
    std::string text;
    // The child's lines already include the header and the end line, so joining them gives a whole
    // file to check.
    for (const std::string& l : child->lines) text += l + "\r\n";
    EXPECT_FALSE(warriorFormatProblem(text)) << text;
  }
}

TEST(WarriorImport, ListingBecomesLinesWithAJumpToTheStart) {
  Settings s;
  setBuiltInDefaults(s);
  s.coreSize = 80000;
  ImportOutcome outcome = importedCode(s, kListing, "");
  ASSERT_TRUE(outcome.code) << outcome.refusal.reason;
  EXPECT_EQ(outcome.code->name, "Gate \"Keeper\"");
  EXPECT_EQ(outcome.code->start, 1u);
  EXPECT_TRUE(outcome.code->jumpAdded);
  // The jump goes in front and moves the start from index 1 to 2, hence $ 2. The four instructions
  // move together, so their references to one another still hold; only -39999 is written
  // differently, as 80000 - 39999 = 40001.
  const std::vector<std::string> expected{
      "jmp.b  $ 2   , $ 0   ", "dat.f  # 3   , #-5   ", "mov.i  $ 3   , @-1   ",
      "add.ab # 3044, $40001", "jmp.b  $-2   , <-5   ",
  };
  EXPECT_EQ(outcome.code->lines, expected);
}

// With five cells and a limit of five, the jump must take the room of an empty cell, which is
// either left out or overwritten, so each accepted case ends at five lines. By index the cells are
// 0 first, 1 the start, 2 middle, 3 the JMP and 4 last.
TEST(WarriorImport, AtPmarsLimitAnEmptyCellMakesRoomForTheJump) {
  Settings s;
  setBuiltInDefaults(s);
  // Five cells, the start the second: first, MOV $3 @-1 (to the last and the first), middle,
  // JMP $-2 (back to the start), last.
  auto listing = [](const std::string& first, const std::string& middle, const std::string& last) {
    std::string out = "Program \"Wall\" (length 5) by \"Anonymous\"\n\n       ORG      START\n";
    out += "       " + first + "\nSTART  MOV.I  $     3, @    -1     \n";
    out += "       " + middle + "\n       JMP.B  $    -2, $     0     \n";
    return out + "       " + last + "\n\n";
  };
  // Of the two DATs only the one with $ 0 in both fields counts as empty. The other carries a
  // number the warrior may use, so it can be moved but not dropped.
  const std::string empty = "DAT.F  $     0, $     0     ", data = "DAT.F  #     0, #     7     ",
                    split = "SPL.B  $     1, $     0     ";
  const std::string dataLine = "dat.f  # 0   , # 7   ";
  s.pmarsBaseCommand = "pmars -b -l 5";
  struct Case {
    const char* what;
    std::string first, middle, last;
    // An index in the listing, not counting the jump. In the third case the DAT moves from cell 0
    // to 2, so @-1 at cell 1 becomes @ 1, and its own 0 and 7 become -2 and 5, the same places
    // seen from there. In the fourth, cell 2 goes: $ 3 from cell 1 and $-2 from cell 3 cross it
    // and shrink to $ 2 and $-1, while @-1 does not cross it and stays.
    std::optional<std::size_t> leftOut;
    bool replaced;
    std::vector<std::string> lines;
  } cases[] = {
      {"the last cell empty: left out, nothing else changes",
       data,
       data,
       empty,
       4,
       false,
       {"jmp.b  $ 2   , $ 0   ", dataLine, "mov.i  $ 3   , @-1   ", dataLine, "jmp.b  $-2   , $ 0   "}},
      {"the first cell empty: it becomes the jump",
       empty,
       data,
       data,
       std::nullopt,
       true,
       {"jmp.b  $ 1   , $ 0   ", "mov.i  $ 3   , @-1   ", dataLine, "jmp.b  $-2   , $ 0   ", dataLine}},
      {"the first cell a DAT: it moves into the empty one, the fields that named it and its own mended",
       data,
       empty,
       data,
       std::nullopt,
       true,
       {"jmp.b  $ 1   , $ 0   ", "mov.i  $ 3   , @ 1   ", "dat.f  #-2   , # 5   ", "jmp.b  $-2   , $ 0   ", dataLine}},
      {"the first cell code: an empty one within left out, the references across it one shorter",
       split,
       empty,
       data,
       2,
       false,
       {"jmp.b  $ 2   , $ 0   ", "spl.b  $ 1   , $ 0   ", "mov.i  $ 2   , @-1   ", "jmp.b  $-1   , $ 0   ", dataLine}},
  };
  for (const Case& c : cases) {
    ImportOutcome outcome = importedCode(s, listing(c.first, c.middle, c.last), "");
    ASSERT_TRUE(outcome.code) << c.what << ": " << outcome.refusal.reason;
    EXPECT_EQ(outcome.code->leftOut, c.leftOut) << c.what;
    EXPECT_EQ(outcome.code->jumpAdded, c.leftOut.has_value()) << c.what;
    EXPECT_EQ(outcome.code->jumpReplaced, c.replaced) << c.what;
    EXPECT_EQ(outcome.code->start, 1u) << c.what;
    EXPECT_EQ(outcome.code->lines, c.lines) << c.what;
  }

  // No cell is empty here, so nothing can make way for the jump, and the warrior is refused rather
  // than shortened.
  ImportOutcome refused = importedCode(s, listing(data, data, data), "");
  EXPECT_FALSE(refused.code);
  EXPECT_NE(refused.refusal.reason.find("too long for pMARS with a jump to its start"), std::string::npos);

  s.pmarsBaseCommand = "pmars -b";  // the default limit of 100: room for the jump
  ImportOutcome jumped = importedCode(s, listing(data, data, data), "");
  ASSERT_TRUE(jumped.code);
  EXPECT_TRUE(jumped.code->jumpAdded);
  EXPECT_EQ(jumped.code->lines.size(), 6u);
}

TEST(WarriorImport, RefusalsSayWhy) {
  Settings s;
  setBuiltInDefaults(s);
  // The third argument is the error text of pMARS. The 100 in the reason is the length limit, not
  // the 101 of the message.
  EXPECT_EQ(importedCode(s, "", "Error:\n        Too many instructions (about 101 more)\nNumber of errors: 1\n")
                .refusal.reason,
            "too long for pMARS (more than 100 instructions)");
  EXPECT_EQ(importedCode(s, "", "Error in line 3: ';assert CORESIZE==8000'\n        Assertion in this line fails\n")
                .refusal.reason,
            "does not assemble: Error in line 3: ';assert CORESIZE==8000': Assertion in this line fails");
  // pMARS quotes the warrior's own line, so an escape byte in it is shown as a ? and cannot act on
  // the terminal.
  EXPECT_EQ(importedCode(s, "", "Error in line 1: 'a\x1b[2J'\n        Bad\n").refusal.reason,
            "does not assemble: Error in line 1: 'a?[2J': Bad");
  EXPECT_EQ(importedCode(s, "", "").refusal.reason, "does not assemble: pMARS listed no instructions");
  // A listing cut short, or with a line no instruction, is none.
  EXPECT_FALSE(parseListing(kListing.substr(0, kListing.size() - 40)));
  std::string bad = kListing;
  bad.replace(bad.find("ADD.AB"), 6, "ADD AB");
  EXPECT_FALSE(parseListing(bad));
  // At 300000, -39999 needs six characters and so does 260001, its value modulo the core. One such
  // number refuses the whole warrior.
  s.coreSize = 300000;
  EXPECT_EQ(importedCode(s, kListing, "").refusal.reason,
            "a number that the line's 5 columns cannot hold at core size 300000");
}

TEST(WarriorImport, TheLengthLimitIsTheBaseCommandsLastL) {
  Settings s;
  setBuiltInDefaults(s);
  // The last -l wins, with its number attached or as the next word. Where no usable number
  // follows, as in "-l x" or a -l at the very end, the limit is 100.
  struct Case {
    const char* command;
    int limit;
  } cases[] = {{"pmars -b", 100},     {"pmars -b -l 200 -d 200", 200},
               {"pmars -l50 -b", 50}, {"pmars -l 20 -l 30", 30},
               {"pmars -l x", 100},   {"pmars -b -l", 100}};
  for (const Case& c : cases) {
    s.pmarsBaseCommand = c.command;
    EXPECT_EQ(pmarsLengthLimit(s), c.limit) << c.command;
  }
}

TEST(ReproductionLength, NoChildGrowsBeyondPmarsLimit) {
  Settings s;
  setBuiltInDefaults(s);
  s.perfectCopyRate = 0;
  s.lineChangeRate = 1;
  s.maxWarriorLength = 5;
  s.pmarsBaseCommand = "pmars -b -l 12";
  MersenneRandom random;
  random.seed(fakes::testSeed("ReproductionLength.NoChildGrowsBeyondPmarsLimit"));
  // The parent is already at the limit of twelve, and past maxWarriorLength, so a single line more
  // in a child would break the limit.
  std::vector<std::string> lines(12, "mov.i  $ 0   , $ 1   ");
  for (int i = 0; i < 300; ++i) {
    const std::string parent = warriorText(lines);
    std::optional<ChildCopy> child = copyChild(s, random, "", "AbAb", {3, 4}, &parent);
    ASSERT_TRUE(child);
    ASSERT_LE(child->lines.size(), 12u + 4u);
    // Sixteen lines are three of header, twelve instructions and the end line. Only such a full
    // child becomes the next parent, stripped of the other four, so each round starts at twelve
    // instructions, where growth would show.
    if (child->lines.size() == 16u) lines.assign(child->lines.begin() + 3, child->lines.end() - 1);
  }
}

namespace {

void put(const std::string& path, const std::string& text) { writeFileAtomic(path, text); }

}  // namespace

// Before an evolution: every cell file that is there and not a warrior of the program's is found,
// in cell order; what the engine counts as no file at all (a directory, a FIFO) is passed over.
TEST(ForeignWarriors, FindsTheFirstCellFileNotInTheFormat) {
  fakes::TempDir dir;
  Settings s;
  setBuiltInDefaults(s);
  s.gridSize = 4;
  makeDirectory("warcode");
  EXPECT_FALSE(findForeignWarrior(s));
  put("warcode/Ab.red", warriorText({"mov.i  $ 0   , $ 1   "}));
  makeDirectory("warcode/Ac.red");
  put("warcode/Ee.red", ";redcode-94\n;name Outside The Grid\n mov 0, 1\n");  // beyond a 4x4 grid
  put("warcode/notes.txt", "not a cell\n");
  EXPECT_FALSE(findForeignWarrior(s));
  put("warcode/CB.RED", ";redcode-94\n;name Hand Imp\n;assert 1\nstart mov 0, 1\n end start\n");
  // An empty file counts as foreign too, unlike a directory. Dd comes after Cb in cell order, so
  // it is reported only once CB.RED is gone.
  put("warcode/Dd.red", "");
  std::optional<ForeignWarrior> found = findForeignWarrior(s);
  ASSERT_TRUE(found);
  // Named as it is on disk: the user moves it out by that name.
  EXPECT_EQ(found->path, "warcode/CB.RED");
  EXPECT_EQ(found->problem, "line 4 is not in the 21-column layout");
  EXPECT_EQ(foreignWarriorLine(*found),
            "warcode/CB.RED is not in Kestrune's warrior format (line 4 is not in the 21-column layout): move it "
            "out of warcode/ and bring it in with kestrune import FILE");
  removeFile("warcode/CB.RED");
  found = findForeignWarrior(s);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "warcode/Dd.red");
}

// E with a hand-written warrior in a cell: the screen names it, nothing is evolved or deleted, and
// the main screen comes back.
TEST(ForeignWarriors, EPassesOverNothing) {
  fakes::TempDir dir;
  fakes::Harness h;
  h.app.settings.gridSize = 4;
  writeLinesAtomic("kestrune.def", defaultsFileLines(h.app.settings));
  makeDirectory("warcode");
  const std::string mine = ";redcode-94\r\n;name Mine\r\n;assert 1\r\nmov 0, 1\r\n";  // no end line either
  put("warcode/Aa.red", mine);
  put("warcode/Bb.red", warriorText({"mov.i  $ 0   , $ 1   "}, "BbBb"));
  // The keys are queued before the program runs and are taken in this order: e asks for the
  // evolution, x leaves the message, q quits from the main screen.
  h.console.type("e");
  h.console.type("x");  // the key after the message
  h.console.type("q");
  // What E shows in place of the evolution: the file, and how to bring it in.
  bool named = false;
  // Called when the program waits for a key. White space is folded into single blanks, so a
  // sentence broken across rows is still found, and a match is kept in named because later screens
  // replace the message.
  h.console.onWaitKey = [&] {
    std::string shown;  // the screen's words, whatever rows they were filled into
    for (char c : h.screen().dump())
      if (!std::isspace(static_cast<unsigned char>(c)) || (!shown.empty() && shown.back() != ' '))
        shown += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    named = named || (shown.find("warcode/Aa.red is not in Kestrune's warrior format") != std::string::npos &&
                      shown.find("kestrune import") != std::string::npos);
  };
  const ProgramOutcome outcome = runProgram(h.platform);
  EXPECT_EQ(outcome.status, kExitNormal);
  EXPECT_TRUE(named) << "no screen named the file and kestrune import";
  // The file must still be byte for byte what was written, and the empty pool shows that no
  // command was run for the well-formed warrior in Bb.red either.
  EXPECT_EQ(readFile("warcode/Aa.red"), mine);
  EXPECT_TRUE(h.pool.commands.empty());
}
