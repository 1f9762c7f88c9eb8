// Warriors brought in with the real pMARS: the imported warrior fights as the original (pMARS's
// fixed series of positions, -f): the same rounds where the start was the first instruction, close
// results where a jump to the start was put in front.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/Settings.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "genome/WarriorFormat.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "simulator/WarriorImport.h"
#include "support/Fakes.h"
#include "support/TestSeed.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = KESTRUNE_FIXTURES;

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

// What one pMARS run printed.
RunResult runOne(const Command& c) {
  ProcessPool pool(1);
  std::optional<std::vector<RunResult>> results = runInOrder(pool, {c}, {}, {});
  EXPECT_TRUE(results);
  return results ? results->front() : RunResult{};
}

// The file imported as the command would: assembled, converted, written with its header.
ImportedCode importInto(const Settings& s, const std::string& file, const std::string& to) {
  RunResult listed = runOne(listingCommand(s, file));
  ImportOutcome outcome = importedCode(s, listed.output, listed.errorTail);
  EXPECT_TRUE(outcome.code) << file << ": " << outcome.refusal.reason;
  if (!outcome.code) return {};
  std::vector<std::string> lines;
  writeWarriorHeader(lines, "AbAb");
  lines.insert(lines.end(), outcome.code->lines.begin(), outcome.code->lines.end());
  lines.push_back("end");
  writeLinesAtomic(to, lines);
  return *outcome.code;
}

// Wins, losses and ties of the first warrior in a fixed series of 50 rounds.
struct Rounds {
  int wins = -1, losses = -1, ties = -1;
  int score() const { return (3 * wins + ties) * 2; }  // per 100 rounds
};
Rounds fight(const std::string& first, const std::string& second, const std::string& options = "") {
  Command c;
  c.fragment("pmars -b -f -r 50" + options).text(" ").argument(first).text(" ").argument(second);
  const std::string out = runOne(c).output;
  Rounds r;
  const std::size_t at = out.rfind("Results:");
  EXPECT_NE(at, std::string::npos) << out;
  if (at != std::string::npos) std::istringstream(out.substr(at + 8)) >> r.wins >> r.losses >> r.ties;
  return r;
}

}  // namespace

TEST(WarriorImportPmars, TheImportedWarriorFightsAsTheOriginal) {
  fakes::TempDir dir;
  Settings s;
  setBuiltInDefaults(s);
  const char* opponents[] = {"stone.red", "seeker.red", "paper.red", "sitter.red", "imp.red"};
  struct Case {
    const char* file;
    bool jump;  // its start is elsewhere than its first instruction
  } cases[] = {{"imp.red", false},          {"stone.red", false},       {"tabbed.red", false},
               {"seeker.red", true},        {"paper.red", true},        {"import/gate.red", true},
               {"import/padded.red", true}, {"import/hidden.red", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImportedCode code = importInto(s, fixture(c.file), "imported.red");
    EXPECT_EQ(code.jumpAdded || code.jumpReplaced, c.jump);
    for (const char* opponent : opponents) {
      SCOPED_TRACE(opponent);
      const Rounds original = fight(fixture(c.file), fixture(opponent));
      const Rounds imported = fight("imported.red", fixture(opponent));
      if (!c.jump) {
        EXPECT_EQ(imported.wins, original.wins);
        EXPECT_EQ(imported.losses, original.losses);
        EXPECT_EQ(imported.ties, original.ties);
      } else {
        // Every instruction one cell further on: other positions of the same series, a close score.
        EXPECT_NEAR(imported.score(), original.score(), 45);
      }
    }
  }
}

// The widest numbers: a core far beyond what the line's 5 columns hold as written, every number
// normalised; the warrior still assembles and fights as the original at that core size.
TEST(WarriorImportPmars, LargeCoresAndNegativeOffsetsFit) {
  fakes::TempDir dir;
  Settings s;
  setBuiltInDefaults(s);
  s.coreSize = 80000;
  writeFileAtomic("wide.red",
                  ";redcode-94\n;name Wide\n;assert 1\nstep equ 39999\nptr dat #0, #-39000\n"
                  "start mov.i ptr, @ptr\n add.ab #step, ptr\n jmp start, <-12345\n end start\n");
  const ImportedCode code = importInto(s, "wide.red", "imported.red");
  for (const std::string& line : code.lines) EXPECT_TRUE(isLayoutLine(line)) << line;
  EXPECT_EQ(code.lines[1], "dat.f  # 0   , #41000");  // -39000 taken modulo 80000
  EXPECT_EQ(code.lines[3], "add.ab #39999, $-2   ");
  const std::string options = " -s 80000 -p 80000 -c 800000";
  const Rounds original = fight("wide.red", fixture("seeker.red"), options);
  const Rounds imported = fight("imported.red", fixture("seeker.red"), options);
  EXPECT_NEAR(imported.score(), original.score(), 45);
}

// An imported warrior breeds: its children, mutated, still assemble in pMARS.
TEST(WarriorImportPmars, ChildrenOfAnImportedWarriorAssemble) {
  fakes::TempDir dir;
  Settings s;
  setBuiltInDefaults(s);
  s.perfectCopyRate = 0;
  s.lineChangeRate = 0.5;
  importInto(s, fixture("import/gate.red"), "parent.red");
  MersenneRandom random;
  random.seed(fakes::testSeed("WarriorImportPmars.ChildrenOfAnImportedWarriorAssemble"));
  for (int i = 0; i < 20; ++i) {
    std::optional<ChildCopy> child = copyChild(s, random, "parent.red", "AbAb", {3, 4});
    ASSERT_TRUE(child);
    writeLinesAtomic("child.red", child->lines);
    RunResult listed = runOne(listingCommand(s, "child.red"));
    EXPECT_NE(listed.output.find("Program \""), std::string::npos) << listed.errorTail;
  }
}
