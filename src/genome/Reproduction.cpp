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
void changeNumber(App& app, std::string& line, int column, double localChance, int lineIndex, int lineCount) {
  std::string text = lineNumberText(generateNumber(app, localChance, lineIndex, lineCount)) + "   ";
  placeText(line, column, kNumberWidth, text.substr(0, kNumberWidth));
}

struct Copy {
  App& app;
  double localChance;
  int lineCount;
  int limit;
  std::vector<std::string>& out;

  // Applies operator `op` to the line `line` (line `lineIndex` of the parent) and writes the outcome.
  void mutate(int op, std::string line, int lineIndex) {
    const Settings& s = app.settings;
    switch (op) {
      case kInsertLine:
        if (lineCount != limit) {
          out.push_back(generateLine(app, localChance, lineIndex, lineCount));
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
        std::string word = pickWord(app, s.instructionList) + "   ";
        placeText(line, 1, 3, word.substr(0, 3));
        break;
      }
      case kChangeModifier:
        if (s.modifierList.usable() > 0 && line.size() >= kModifierDotColumn &&
            line[kModifierDotColumn - 1] == '.') {
          std::string word = pickWord(app, s.modifierList) + " ";
          placeText(line, 5, 2, word.substr(0, 2));
        }
        break;
      case kChangeAMode:
        placeText(line, kAModeColumn, 1, pickWord(app, s.addressModeList) + " ");
        break;
      case kChangeANumber:
        changeNumber(app, line, kANumberColumn, localChance, lineIndex, lineCount);
        break;
      case kChangeBMode:
        placeText(line, kBModeColumn, 1, pickWord(app, s.addressModeList) + " ");
        break;
      case kChangeBNumber:
        changeNumber(app, line, kBNumberColumn, localChance, lineIndex, lineCount);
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
  double score = scores->firstScore;
  return !(score < app.run.currentSurvivalScore || score < app.settings.requiredTestScore);
}

BirthResult reproduceWarrior(App& app, Cell parent, const std::string& parentName, Cell child) {
  const Settings& s = app.settings;
  const std::string parentPath = warriorPath(s, parent);
  const std::string childPath = warriorPath(s, child);

  double localChance = newLocalChance(app);
  const std::string childName = parentName.substr(0, 2) + cellCode(child.x, child.y);

  std::optional<std::vector<std::string>> parentLines = readInstructionLines(parentPath);
  if (!parentLines) handleReproductionFailure(app, parentPath, childPath, parentName, childName);

  std::vector<std::string> childLines;
  writeWarriorHeader(childLines, childName);
  Copy copy{app, localChance, static_cast<int>(parentLines->size()), insertionLimit(s.maxWarriorLength),
            childLines};

  bool perfect = app.random.next() < s.perfectCopyRate;
  int lineIndex = 0;
  for (const std::string& line : *parentLines) {
    ++lineIndex;
    if (app.random.next() > s.lineChangeRate || perfect) {
      childLines.push_back(line);
      continue;
    }
    int op = app.random.pick(8);
    if (app.random.next() > groupChance(s, op)) {
      childLines.push_back(line);
      continue;
    }
    copy.mutate(op, line, lineIndex);
  }
  childLines.push_back("end");

  // The child appears under its name only when it is complete: a write that fails leaves nothing of
  // it behind, and the parent is not to blame.
  try {
    writeLinesAtomic(childPath, childLines);
  } catch (const IoError& e) {
    handleChildWriteFailure(app, parentName, childName, e);
  }

  if (app.run.evaluationEnabled && !birthTest(app, childPath)) {
    // Still in the birth test's failure handling: a child that cannot be deleted ends the evolution.
    if (!removeFile(childPath) && readFile(childPath)) throw BattleFailure();
    return BirthResult::Rejected;
  }
  return BirthResult::Born;
}

}  // namespace kestrune
