#include "genome/Reproduction.h"

#include <cmath>
#include <vector>

#include "frame/App.h"
#include "frame/Failures.h"
#include "genome/LineGenerator.h"
#include "platform/Files.h"

namespace kestrune {

namespace {

enum Operator {
  kInsertLine = 1,
  kDeleteLine,
  kChangeOpcode,
  kChangeModifier,
  kChangeAMode,
  kChangeANumber,
  kChangeBMode,
  kChangeBNumber,
};

float groupChance(const Settings& s, int op) {
  switch (op) {
    case kInsertLine:
    case kDeleteLine:
      return s.sizeChangeChance;
    case kChangeOpcode:
    case kChangeModifier:
      return s.instChangeChance;
    case kChangeAMode:
    case kChangeBMode:
      return s.addrChangeChance;
    default:
      return s.dataChangeChance;
  }
}

// A new number written over a number field: its text and three spaces, cut to the field's width.
void changeNumber(const Settings& s, RandomSource& random, std::string& line, int column, double localChance,
                  int lineIndex, int lineCount) {
  std::string text = lineNumberText(generateNumber(s, random, localChance, lineIndex, lineCount)) + "   ";
  placeText(line, column, kNumberWidth, text.substr(0, kNumberWidth));
}

struct Copy {
  const Settings& s;
  RandomSource& random;
  double localChance;
  int lineCount;
  int limit;
  std::vector<std::string>& out;

  // Applies operator `op` to the line `line` (line `lineIndex` of the parent) and writes the outcome.
  void mutate(int op, std::string line, int lineIndex) {
    switch (op) {
      case kInsertLine:
        if (lineCount != limit) {
          out.push_back(generateLine(s, random, localChance, lineIndex, lineCount));
          ++lineCount;
        }
        break;
      case kDeleteLine:
        if (lineCount != 1) {
          --lineCount;
          return;
        }
        break;
      case kChangeOpcode: {
        std::string word = pickWord(random, s.instructionList) + "   ";
        placeText(line, 1, 3, word.substr(0, 3));
        break;
      }
      case kChangeModifier:
        if (s.modifierList.usable() > 0 && line.size() >= kModifierDotColumn &&
            line[kModifierDotColumn - 1] == '.') {
          std::string word = pickWord(random, s.modifierList) + " ";
          placeText(line, 5, 2, word.substr(0, 2));
        }
        break;
      case kChangeAMode:
        placeText(line, kAModeColumn, 1, pickWord(random, s.addressModeList) + " ");
        break;
      case kChangeANumber:
        changeNumber(s, random, line, kANumberColumn, localChance, lineIndex, lineCount);
        break;
      case kChangeBMode:
        placeText(line, kBModeColumn, 1, pickWord(random, s.addressModeList) + " ");
        break;
      case kChangeBNumber:
        changeNumber(s, random, line, kBNumberColumn, localChance, lineIndex, lineCount);
        break;
    }
    out.push_back(std::move(line));
  }
};

}  // namespace

int insertionLimit(float maxWarriorLength) { return static_cast<int>(std::ceil(maxWarriorLength)); }

bool birthTest(App& app, const std::string& childPath) {
  std::optional<BattleScores> scores =
      runScoredBattle(app, ScoredRunKind::BirthTest, childPath, app.settings.testWarriorFile);
  if (!scores) throw BattleFailure();
  return passesBirthTest(app.settings, app.run, scores->firstScore);
}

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
  Copy copy{s, random, localChance, static_cast<int>(parentLines->size()), insertionLimit(s.maxWarriorLength),
            childLines};

  bool perfect = random.next() < s.perfectCopyRate;
  int lineIndex = 0;
  for (const std::string& line : *parentLines) {
    ++lineIndex;
    if (random.next() > s.lineChangeRate || perfect) {
      childLines.push_back(line);
      continue;
    }
    int op = random.pick(8);
    if (random.next() > groupChance(s, op)) {
      childLines.push_back(line);
      continue;
    }
    copy.mutate(op, line, lineIndex);
  }
  childLines.push_back("end");
  return result;
}

bool passesBirthTest(const Settings& s, const RunState& run, int firstScore) {
  const double score = firstScore;
  return !(score < run.currentSurvivalScore || score < s.requiredTestScore);
}

BirthResult reproduceWarrior(App& app, Cell parent, const std::string& parentName, Cell child) {
  const Settings& s = app.settings;
  const std::string parentPath = warriorPath(s, parent);
  const std::string childPath = warriorPath(s, child);

  std::optional<ChildCopy> copy = copyChild(s, app.random, parentPath, parentName, child);
  if (!copy) {
    handleReproductionFailure(app, parentPath, childPath, parentName,
                              parentName.substr(0, 2) + cellCode(child.x, child.y));
  }

  // The child appears under its name only when it is complete: a write that fails leaves nothing of
  // it behind, and the parent is not to blame.
  try {
    writeLinesAtomic(childPath, copy->lines);
  } catch (const IoError& e) {
    handleChildWriteFailure(app, parentName, copy->name, e);
  }

  if (app.run.evaluationEnabled && !birthTest(app, childPath)) {
    // Still in the birth test's failure handling: a child that cannot be deleted ends the evolution.
    if (!removeFile(childPath) && readFile(childPath)) throw BattleFailure();
    return BirthResult::Rejected;
  }
  return BirthResult::Born;
}

}  // namespace kestrune
