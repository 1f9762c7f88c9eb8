#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "base/Failures.h"
#include "evolution/StoreFilesInternal.h"
#include "genome/Reproduction.h"
#include "platform/files/Files.h"
#include "support/Evolve.h"
#include "support/Fakes.h"
#include "support/FileFaults.h"

using namespace kestrune;

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kMov = "mov.i  $ 123 , @-4   ";
const std::string kJmp = "jmp    $ 5   , # 0   ";

double entry(int entry, int count) { return (entry - 0.5) / count; }
double op(int k) { return (k - 0.5) / 8; }

// Draws that start a reproduction: localChance 0.5, not a perfect copy.
const std::vector<double> kStart = {0.5, 0.9};
// Draws of one line considered for operator k whose group chance is met.
std::vector<double> change(int k) { return {0.05, op(k), 0.5}; }
const double kKeep = 0.9;  // a line-change draw that leaves the line alone

std::vector<double> concat(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Reproduction : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  fakes::Harness h;
  Cell parent{3, 2};  // Cb
  Cell child{4, 3};   // Dc

  void SetUp() override {
    makeDirectory("warcode");
    h.random.strict = true;
  }

  void writeParent(const Lines& body, const std::string& name = "CbCb", bool withEnd = true) {
    Lines lines{";Kestrune Warrior", ";name " + name, ";assert 1"};
    lines.insert(lines.end(), body.begin(), body.end());
    if (withEnd) lines.push_back("end");
    writeLinesAtomic(warriorPath(h.app.settings, parent), lines);
  }
  // The evolution's birth from the parent into the child's cell, `draws` those of the copy: whether
  // the child stays.
  bool reproduce(const std::vector<double>& draws) {
    removeFile(warriorPath(h.app.settings, child));  // an empty cell, as a birth needs
    EXPECT_EQ(fakes::evolveOnce(h, parent, child, draws), Next::MainScreen);
    EXPECT_TRUE(h.random.values.empty()) << h.random.values.size() << " draws left over";
    return canOpenForReading(warriorPath(h.app.settings, child));
  }
  // The same, for a birth that ends the program: its last lines.
  Lines reproduceEnding(const std::vector<double>& draws) {
    try {
      fakes::evolveOnce(h, parent, child, draws);
      ADD_FAILURE() << "the program should end";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status(), kExitReproductionError);
      return end.lines();
    }
    return {};
  }
  std::optional<Lines> childBody() { return readInstructionLines(warriorPath(h.app.settings, child)); }
};

}  // namespace

TEST_F(Reproduction, OperatorsEditTheirColumns) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<double> opDraws;  // operator, group and the operator's own draws
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"opcode", kMov, concat({change(3), {entry(3, 12)}}), {"spl.i  $ 123 , @-4   "}},
      {"modifier ab", kMov, concat({change(4), {entry(3, 7)}}), {"mov.ab $ 123 , @-4   "}},
      {"modifier x", kMov, concat({change(4), {entry(6, 7)}}), {"mov.x  $ 123 , @-4   "}},
      {"modifier on a line without one", kJmp, change(4), {kJmp}},
      {"A mode", kMov, concat({change(5), {entry(7, 8)}}), {"mov.i  { 123 , @-4   "}},
      {"B mode", kMov, concat({change(7), {entry(8, 8)}}), {"mov.i  $ 123 , }-4   "}},
      {"A number", kMov, concat({change(6), {0.9, 5000.5 / 8000}}), {"mov.i  $ 5000, @-4   "}},
      {"B number 3", kMov, concat({change(8), {0.9, 3.5 / 8000}}), {"mov.i  $ 123 , @ 3   "}},
      {"B number local", kMov, concat({change(8), {0.1, 0.7}}), {"mov.i  $ 123 , @ 0   "}},
      {"the top of the operator draw is the B number",
       kMov,
       {0.05, 0.99999, 0.5, 0.9, 3.5 / 8000},
       {"mov.i  $ 123 , @ 3   "}},
      {"the only line is never deleted", kMov, change(2), {kMov}},
      {"insert before the line",
       kMov,
       concat({change(1), {entry(1, 12), entry(5, 7), entry(1, 8), 0.9, 0.0, entry(2, 8), 0.9, 7999.5 / 8000}}),
       {"dat.f  # 0   , $ 7999", kMov}},
      {"line not chosen for a change", kMov, {0.11}, {kMov}},
      // A line shorter than the layout (edited by hand) keeps its length.
      {"short line: opcode", "jmp 0", concat({change(3), {entry(3, 12)}}), {"spl 0"}},
      {"short line: B number", "jmp 0", concat({change(8), {0.9, 3.5 / 8000}}), {"jmp 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeParent({c.line});
    h.app.settings.lineChangeRate = 0.1f;
    EXPECT_TRUE(reproduce(concat({kStart, c.opDraws})));
    EXPECT_EQ(childBody(), c.expected);
  }
}

TEST_F(Reproduction, ModifierChangeNeedsModifiersInUse) {
  h.app.settings.modifierList = {};
  writeParent({kMov});
  reproduce(concat({kStart, change(4)}));
  EXPECT_EQ(childBody(), Lines{kMov});
}

TEST_F(Reproduction, GroupChancesBelongToTheirOperators) {
  // Group chances: size 0.1, instructions 0.2, addresses 0.3, data 0.4. A group draw of 0.25 meets
  // the address and data chances only.
  auto& s = h.app.settings;
  s.sizeChangeChance = 0.1f;
  s.instChangeChance = 0.2f;
  s.addrChangeChance = 0.3f;
  s.dataChangeChance = 0.4f;
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    writeParent({kMov, kMov});
    bool met = k >= 5;
    std::vector<double> draws = concat({kStart, {0.05, op(k), 0.25}});
    if (met && (k == 5 || k == 7)) draws.push_back(entry(7, 8));
    if (met && (k == 6 || k == 8)) draws.insert(draws.end(), {0.9, 0.5});
    draws.push_back(kKeep);
    reproduce(draws);
    EXPECT_EQ(childBody().value()[0] != kMov, met);
  }
}

TEST_F(Reproduction, NumberChangeUsesTheLinePosition) {
  // Line 18 of 18: a local offset to line 1 is -17.
  writeParent(Lines(18, kMov));
  std::vector<double> draws = kStart;
  for (int i = 1; i < 18; ++i) draws.push_back(kKeep);
  draws = concat({draws, change(6), {0.1, 0.0}});
  reproduce(draws);
  auto body = childBody().value();
  ASSERT_EQ(body.size(), 18u);
  EXPECT_EQ(body[17], "mov.i  $-17  , @-4   ");
  EXPECT_EQ(body[16], kMov);
}

TEST_F(Reproduction, DeletionRemovesTheLineFromTheChild) {
  writeParent({kMov, kJmp});
  reproduce(concat({kStart, change(2), {kKeep}}));
  EXPECT_EQ(childBody(), Lines{kJmp});
}

TEST_F(Reproduction, InsertionIsBlockedOnlyAtTheLengthLimit) {
  const std::vector<double> insert =
      concat({change(1), {entry(1, 12), entry(5, 7), entry(1, 8), 0.9, 0.0, entry(2, 8), 0.9, 0.0}});
  struct Case {
    const char* name;
    float maxLength;
    int parentLines;
    bool deleteFirst;  // line 1 deleted, then the insertion tried on line 2
    bool inserted;
    std::size_t childLines;
  };
  const std::vector<Case> cases = {
      {"at the limit", 25, 25, false, false, 25},
      {"below the limit", 25, 24, false, true, 25},
      {"a deletion makes room", 25, 25, true, true, 25},
      {"a parent above a lowered limit still grows", 25, 26, false, true, 27},
      {"fractional limit: the next whole count", 25.5f, 25, false, true, 26},
      {"fractional limit reached", 25.5f, 26, false, false, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.app.settings.maxWarriorLength = c.maxLength;
    writeParent(Lines(static_cast<std::size_t>(c.parentLines), kMov));
    std::vector<double> draws = kStart;
    if (c.deleteFirst) draws = concat({draws, change(2)});
    if (c.inserted)
      draws = concat({draws, insert});
    else
      draws = concat({draws, change(1)});
    int kept = c.parentLines - 1 - (c.deleteFirst ? 1 : 0);
    for (int i = 0; i < kept; ++i) draws.push_back(kKeep);
    reproduce(draws);
    auto body = childBody().value();
    EXPECT_EQ(body.size(), c.childLines);
    EXPECT_EQ(body[0] == "dat.f  # 0   , $ 0   ", c.inserted);
  }
}

TEST_F(Reproduction, ExactCopies) {
  const Lines body{kMov, kJmp, "spl.ab <-2   , > 1   "};
  writeParent(body);
  // A perfect copy still draws the line-change chance of every line.
  h.app.settings.perfectCopyRate = 1;
  reproduce({0.5, 0.99, 0.0, 0.0, 0.0});
  EXPECT_EQ(childBody(), body);
  EXPECT_EQ(readFile("warcode/Dc.red"),
            ";Kestrune Warrior\r\n;name CbDc\r\n;assert 1\r\n" + joinLines(body) + "end\r\n");

  h.app.settings.perfectCopyRate = 0;
  h.app.settings.lineChangeRate = 0;
  reproduce({0.5, 0.0, 0.01, 0.5, 0.99});
  EXPECT_EQ(childBody(), body);
}

TEST_F(Reproduction, ChildIsNamedAfterTheParentsLineage) {
  h.app.settings.perfectCopyRate = 1;
  writeParent({kMov});
  reproduce({0.5, 0.0, 0.0});
  EXPECT_EQ(readWarriorName("warcode/Dc.red"), "CbDc");

  parent = child;
  child = {5, 4};
  reproduce({0.5, 0.0, 0.0});
  EXPECT_EQ(readWarriorName("warcode/Ed.red"), "CbEd");
}

TEST_F(Reproduction, ParentWithoutEndDeletesBothAndEnds) {
  writeParent({kMov, kJmp}, "CbCb", false);
  writeFileAtomic("warcode/DC.RED", ";only one line\r\n");  // the child cell counts as empty
  h.random.strict = false;
  EXPECT_EQ(reproduceEnding({0.5}), Lines{"Repro error, deleting CbCb CbDc"});
  EXPECT_TRUE(listDirectory("warcode").empty());
  EXPECT_NE(h.screen().dump().find("Repro error, deleting CbCb CbDc"), std::string::npos);
}

TEST_F(Reproduction, AParentGoneFromDiskIsAnEmptyCell) {
  // Its cell is passed over: no child, no direction drawn, and the evolution goes on.
  writeParent({kMov});
  removeFile(warriorPath(h.app.settings, parent));
  EXPECT_EQ(fakes::evolveOnce(h, parent, child), Next::MainScreen);
  EXPECT_EQ(h.random.values.size(), 1u);  // the direction's draw is left
  EXPECT_TRUE(listDirectory("warcode").empty());
  EXPECT_EQ(h.app.run.iteration, 0);
}

// A child that cannot be written costs nothing but the child: the parent stays as it was, nothing of
// the child is left, and the last line says which child failed and why.
TEST_F(Reproduction, ChildWriteFailureKeepsTheParent) {
  const struct {
    int error;  // put on the child's write; 0: a directory stands in the child's place
    const char* reason;
  } cases[] = {
      {ENOSPC, "the disk is full"},  {EDQUOT, "the disk is full"}, {EROFS, "read-only file system"},
      {EACCES, "permission denied"}, {0, "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove_all("warcode");
    makeDirectory("warcode");
    writeParent({kMov, kJmp});
    const std::string parentText = readFile("warcode/Cb.red").value();
    if (c.error == 0) makeDirectory("warcode/Dc.red");
    fakes::FileFaults fault;  // on the child's write, wherever it goes
    fault.failWritesWhere([&](const std::string&, const std::string& data) {
      return data.find(";name CbDc") != std::string::npos ? c.error : 0;
    });
    h.random.strict = false;
    h.random.fallback = 0.99;
    const std::string line = std::string("Repro error, cannot write CbDc: ") + c.reason + "; CbCb kept";
    EXPECT_EQ(reproduceEnding({}), Lines{line});
    EXPECT_NE(h.screen().dump().find(line), std::string::npos);
    EXPECT_EQ(readFile("warcode/Cb.red"), parentText);
    EXPECT_EQ(listDirectory("warcode"), (c.error == 0 ? Lines{"Cb.red", "Dc.red"} : Lines{"Cb.red"}));
  }
}

// The report pMARS gives for a birth test whose child scored `raw` points.
std::string scoreReport(int raw) {
  return "CbDc by Anonymous scores " + std::to_string(raw) + "\nJmp by Anonymous scores 0\nResults: 0 0 20\n";
}

TEST_F(Reproduction, BirthTest) {
  struct Case {
    float survival;
    float required;
    int raw;  // over 20 rounds
    bool born;
  };
  const std::vector<Case> cases = {
      {110, 100, 21, false},  // 105: below the survival score now in force
      {110, 100, 22, true},   // 110
      {95, 300, 59, false},   // 295: below the required test score
      {95, 300, 60, true},    // 300
      {0, 0, 0, true},
  };
  h.app.settings.perfectCopyRate = 1;
  h.app.settings.roundsForTest = 20;
  h.app.run.evaluationEnabled = true;
  writeParent({kMov});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    h.pool.commands.clear();
    std::string tested;  // the child's file as the run is given it
    h.pool.act = [&](const Command& command) {
      // The child is complete before its test, under a hidden name the next start would delete
      // (a spare's, or one that says it is a newborn of Dc): nothing is under its own name until it
      // has passed.
      for (const CommandPiece& p : command.pieces)
        if (p.kind == CommandPiece::Kind::Argument && tested.empty()) tested = p.text;
      EXPECT_TRUE(isUnfinishedWriteName(tested)) << tested;
      EXPECT_NE(hiddenTag(tested), "Dc+") << tested;
      EXPECT_EQ(readWarriorName(tested), "CbDc");
      EXPECT_FALSE(readWarriorName("warcode/Dc.red"));
      return scoreReport(c.raw);
    };
    h.app.run.currentSurvivalScore = c.survival;
    h.app.settings.requiredTestScore = c.required;
    EXPECT_EQ(reproduce({0.5, 0.0, 0.0}), c.born);
    ASSERT_EQ(h.pool.commands.size(), 1u);
    EXPECT_EQ(h.pool.commands[0].line(), "pmars -b -r 20 -s 8000 -c 80000 -p 8000 " + tested + " test.war>score$.out");
    EXPECT_EQ(readWarriorName("warcode/Dc.red").has_value(), c.born);
    EXPECT_FALSE(readFile(tested));  // gone, either way
  }
}

TEST_F(Reproduction, NoBirthTestWithoutEvaluation) {
  h.app.settings.perfectCopyRate = 1;
  writeParent({kMov});
  EXPECT_TRUE(reproduce({0.5, 0.0, 0.0}));
  EXPECT_TRUE(h.pool.commands.empty());
  EXPECT_TRUE(h.runner.commands.empty());
}

TEST_F(Reproduction, UnreadableBirthTestScoreLeavesTheChild) {
  // A run stopped with Ctrl-C leaves its report short: the evolution ends, its iteration uncounted.
  h.pool.act = [](const Command&) { return std::string("CbDc by Anonymous scores 3\n"); };
  h.app.settings.perfectCopyRate = 1;
  h.app.run.evaluationEnabled = true;
  writeParent({kMov});
  EXPECT_EQ(fakes::evolveOnce(h, parent, child, {0.5, 0.0, 0.0}), Next::MainScreen);
  EXPECT_TRUE(h.random.values.empty());
  EXPECT_EQ(h.app.run.iteration, 0);
  EXPECT_EQ(h.pool.commands.size(), 1u);
  EXPECT_EQ(readWarriorName("warcode/Dc.red"), "CbDc");
  EXPECT_TRUE(canOpenForReading("warcode/Cb.red"));
}
