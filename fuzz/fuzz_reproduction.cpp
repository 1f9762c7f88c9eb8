// A child as the evolution copies and writes it, from any parent file, with any sound settings and
// any random draws: a parent without its "end" line gives no child (the reproduction error path);
// otherwise the child is a complete warrior with the lineage's name, within the length limit, its
// lines keep their length and their fixed columns, the parent is untouched, and the birth test's
// verdict follows the survival and required scores.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "genome/LineGenerator.h"
#include "genome/Reproduction.h"
#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"

using namespace kestrune;
using kestrune::fuzzing::putFile;

namespace {

float chance(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? (in.ConsumeBool() ? 1.0f : 0.0f) : in.ConsumeProbability<float>();
}

void fuzzList(FuzzedDataProvider& in, VocabularyList& list, int capacity, int width, bool mayBeEmpty) {
  if (!in.ConsumeBool()) return;  // the built-in list
  int n = in.ConsumeIntegralInRange<int>(mayBeEmpty ? 0 : 1, capacity);
  list.entries.clear();
  // Entries come from lines of the defaults file or from typed answers: never a line end.
  for (int i = 0; i < n; ++i) {
    std::string e = in.ConsumeRandomLengthString(width + 2);
    for (char& c : e)
      if (c == '\r' || c == '\n') c = ' ';
    list.entries.push_back(e);
  }
  list.count = static_cast<float>(n);
}

// Columns a mutation never writes: the dot of the modifier, the separators.
bool fixedColumnsKept(const std::string& parent, const std::string& child) {
  if (parent.size() != child.size()) return false;
  for (int column : {4, 7, 14, 15})
    if (parent.size() >= static_cast<std::size_t>(column) && parent[column - 1] != child[column - 1]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::fuzzDirectory();
  std::filesystem::remove_all("warcode");
  makeDirectory("warcode");

  fakes::Harness h;
  Settings& s = h.app.settings;
  s.perfectCopyRate = chance(in);
  s.lineChangeRate = chance(in);
  s.sizeChangeChance = chance(in);
  s.instChangeChance = chance(in);
  s.addrChangeChance = chance(in);
  s.dataChangeChance = chance(in);
  s.localNumberChance = chance(in);
  s.localChanceVariance = in.ConsumeFloatingPointInRange<float>(-2, 2);
  s.maxWarriorLength = in.ConsumeFloatingPointInRange<float>(1, 100);
  s.coreSize = in.ConsumeBool() ? 8000.0f : in.ConsumeFloatingPointInRange<float>(40, 3e38f);
  fuzzList(in, s.instructionList, kInstructionCapacity, kInstructionWidth, false);
  fuzzList(in, s.modifierList, kModifierCapacity, kModifierWidth, true);
  fuzzList(in, s.addressModeList, kAddressModeCapacity, kAddressModeWidth, false);
  FUZZ_CHECK(validateSettings(s));

  h.app.run.evaluationEnabled = in.ConsumeBool();
  h.app.run.currentSurvivalScore = in.ConsumeFloatingPointInRange<float>(0, 300);
  s.requiredTestScore = in.ConsumeFloatingPointInRange<float>(0, 300);
  in.ConsumeBool();  // (was whether the birth test's score could be read; kept for the seeds)
  // A birth test's raw score of 0 to 3 points a round.
  const double rounds = scoredRunRounds(s, ScoredRunKind::BirthTest);
  const int raw = in.ConsumeIntegralInRange<int>(0, 3 * static_cast<int>(rounds));
  const int score = normalisedScore(std::to_string(raw), rounds);

  Cell parent{in.ConsumeIntegralInRange<int>(1, 21), in.ConsumeIntegralInRange<int>(1, 21)};
  Cell child{in.ConsumeIntegralInRange<int>(1, 21), in.ConsumeIntegralInRange<int>(1, 21)};
  if (child == parent) child.x = parent.x % 21 + 1;
  std::string parentName = in.ConsumeBytesAsString(4);
  for (char& c : parentName)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') c = 'q';

  std::size_t draws = in.ConsumeIntegralInRange<std::size_t>(0, 400);
  for (std::size_t i = 0; i < draws; ++i)
    h.random.values.push_back(std::fmin(in.ConsumeProbability<double>(), 0.9999999999));
  h.random.fallback = std::fmin(in.ConsumeProbability<double>(), 0.9999999999);
  // A chance of 0 still lets a draw of exactly 0 through.
  bool zeroDrawn = h.random.fallback == 0;
  for (double v : h.random.values) zeroDrawn = zeroDrawn || v == 0;

  std::string parentText = in.ConsumeRemainingBytesAsString();
  const std::string parentPath = warriorPath(s, parent), childPath = warriorPath(s, child);
  putFile(parentPath, parentText);
  const std::string childName = parentName.substr(0, 2) + cellCode(child.x, child.y);
  std::optional<std::vector<std::string>> parentLines = readInstructionLines(parentPath);

  // Read from the file, and from its text as the evolution hands it over: the same child.
  const std::vector<double> scripted(h.random.values.begin(), h.random.values.end());
  std::optional<ChildCopy> copy = copyChild(s, h.random, parentPath, parentName, child);
  h.random.values.assign(scripted.begin(), scripted.end());
  std::optional<ChildCopy> fromText = copyChild(s, h.random, parentPath, parentName, child, &parentText);
  FUZZ_CHECK(copy.has_value() == fromText.has_value());
  if (copy) FUZZ_CHECK(copy->name == fromText->name && copy->lines == fromText->lines);

  if (!parentLines) {
    FUZZ_CHECK(!copy);
    return 0;
  }
  FUZZ_CHECK(copy && copy->name == childName);
  writeLinesAtomic(childPath, copy->lines);
  FUZZ_CHECK(readFile(parentPath) == parentText);
  FUZZ_CHECK(passesBirthTest(s, h.app.run, score) ==
             (score >= h.app.run.currentSurvivalScore && score >= s.requiredTestScore));

  // The child: header, body, "end", every line ended by CR LF.
  auto childText = readFile(childPath);
  FUZZ_CHECK(childText.has_value());
  FUZZ_CHECK(childText->size() >= 2 && childText->substr(childText->size() - 5) == "end\r\n");
  std::vector<std::string> lines = splitLines(*childText);
  FUZZ_CHECK(lines.size() >= 4);
  FUZZ_CHECK(lines[0] == ";Kestrune Warrior" && lines[1] == ";name " + childName && lines[2] == ";assert 1");
  FUZZ_CHECK(readWarriorName(childPath) == childName);
  std::vector<std::string> body(lines.begin() + 3, lines.end() - 1);
  const std::vector<std::string>& pl = *parentLines;

  std::size_t limit = static_cast<std::size_t>(insertionLimit(s.maxWarriorLength));
  // A parent within the limit has a child within it; a longer parent may grow (only equality stops it).
  if (pl.size() <= limit) FUZZ_CHECK(body.size() <= limit);
  FUZZ_CHECK(body.size() >= std::min<std::size_t>(pl.size(), 1));
  if (s.perfectCopyRate == 1.0f) FUZZ_CHECK(body == pl);
  if (s.sizeChangeChance == 0.0f && !zeroDrawn) {
    FUZZ_CHECK(body.size() == pl.size());
    for (std::size_t i = 0; i < pl.size(); ++i) FUZZ_CHECK(fixedColumnsKept(pl[i], body[i]));
  }
  // Every line of the child is a parent line, changed within its own length, or a new line.
  for (const std::string& line : body) {
    bool fromParent = false;
    for (const std::string& p : pl)
      if (fixedColumnsKept(p, line)) {
        fromParent = true;
        break;
      }
    if (!(fromParent || line.size() == static_cast<std::size_t>(kLineWidth))) {
      std::fprintf(stderr, "child line [%s]\n", line.c_str());
      for (auto& p : pl) std::fprintf(stderr, "parent line [%s]\n", p.c_str());
    }
    FUZZ_CHECK(fromParent || line.size() == static_cast<std::size_t>(kLineWidth));
  }
  return 0;
}
