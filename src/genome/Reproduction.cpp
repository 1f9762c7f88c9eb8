#include "genome/Reproduction.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "base/Settings.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFormat.h"
#include "platform/Random.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace {

// The child being written: its lines so far and its line count as it grows and shrinks.
struct Copy {
  const Settings& s;
  RandomSource& random;
  double localChance;
  int lineCount;
  int limit;
  int longest;  // pMARS's limit: no child grows beyond it, however long its parent was brought in
  std::vector<std::string>& out;
};

// A new address mode in the mode column `column`.
template <int column>
bool newMode(Copy& c, std::string& line, int) {
  placeText(line, column, 1, pickWord(c.random, c.s.addressModeList) + " ");
  return true;
}

// A new number written over the number field at `column`: its text and three spaces, cut to the
// field's width.
template <int column>
bool newNumber(Copy& c, std::string& line, int lineIndex) {
  std::string text = lineNumberText(generateNumber(c.s, c.random, c.localChance, lineIndex, c.lineCount)) + "   ";
  placeText(line, column, kNumberWidth, text.substr(0, kNumberWidth));
  return true;
}

// One change a line of a child may take, drawn when the line is chosen for a change and made when
// a further draw meets the chance of its group. `apply` edits the line (line `lineIndex` of the
// parent) and answers whether it stays in the child.
struct MutationOperator {
  float Settings::*groupChance;
  bool (*apply)(Copy& copy, std::string& line, int lineIndex);
};

// The operators in the order of their draw: an operator's number is its place here.
constexpr MutationOperator kMutationOperators[] = {
    {&Settings::sizeChangeChance,  // insert a new line before the line
     [](Copy& c, std::string&, int lineIndex) {
       if (c.lineCount != c.limit && c.lineCount < c.longest) {
         c.out.push_back(generateLine(c.s, c.random, c.localChance, lineIndex, c.lineCount));
         ++c.lineCount;
       }
       return true;
     }},
    {&Settings::sizeChangeChance,  // delete the line, unless it is the only one
     [](Copy& c, std::string&, int) {
       if (c.lineCount == 1) return true;
       --c.lineCount;
       return false;
     }},
    {&Settings::instChangeChance,  // a new opcode
     [](Copy& c, std::string& line, int) {
       std::string word = pickWord(c.random, c.s.instructionList) + "   ";
       placeText(line, 1, 3, word.substr(0, 3));
       return true;
     }},
    {&Settings::instChangeChance,  // a new modifier, on a line that has one while modifiers are in use
     [](Copy& c, std::string& line, int) {
       if (c.s.modifierList.usable() > 0 && line.size() >= kModifierDotColumn && line[kModifierDotColumn - 1] == '.') {
         std::string word = pickWord(c.random, c.s.modifierList) + " ";
         placeText(line, 5, 2, word.substr(0, 2));
       }
       return true;
     }},
    {&Settings::addrChangeChance, newMode<kAModeColumn>},
    {&Settings::dataChangeChance, newNumber<kANumberColumn>},
    {&Settings::addrChangeChance, newMode<kBModeColumn>},
    {&Settings::dataChangeChance, newNumber<kBNumberColumn>},
};

constexpr int kMutationOperatorCount = static_cast<int>(std::size(kMutationOperators));

}  // namespace

int insertionLimit(float maxWarriorLength) { return static_cast<int>(std::ceil(maxWarriorLength)); }

std::optional<ChildCopy> copyChild(const Settings& s, RandomSource& random, const std::string& parentPath,
                                   const std::string& parentName, Cell child, const std::string* parentText) {
  const double localChance = newLocalChance(s, random);
  ChildCopy result;
  result.name = parentName.substr(0, 2) + cellCode(child.x, child.y);

  std::optional<std::vector<std::string>> parentLines =
      parentText ? instructionLinesOfText(*parentText) : readInstructionLines(parentPath);
  if (!parentLines) return std::nullopt;

  std::vector<std::string>& childLines = result.lines;
  writeWarriorHeader(childLines, result.name);
  Copy copy{s,
            random,
            localChance,
            static_cast<int>(parentLines->size()),
            insertionLimit(s.maxWarriorLength),
            pmarsLengthLimit(s),
            childLines};

  bool perfect = random.next() < s.perfectCopyRate;
  int lineIndex = 0;
  for (const std::string& line : *parentLines) {
    ++lineIndex;
    if (random.next() > s.lineChangeRate || perfect) {
      childLines.push_back(line);
      continue;
    }
    const MutationOperator& op = kMutationOperators[random.pick(kMutationOperatorCount) - 1];
    if (random.next() > s.*op.groupChance) {
      childLines.push_back(line);
      continue;
    }
    std::string changed = line;
    if (op.apply(copy, changed, lineIndex)) childLines.push_back(std::move(changed));
  }
  childLines.push_back("end");
  return result;
}

bool passesBirthTest(const Settings& s, const RunState& run, int firstScore) {
  const double score = firstScore;
  return !(score < run.currentSurvivalScore || score < s.requiredTestScore);
}

}  // namespace kestrune
