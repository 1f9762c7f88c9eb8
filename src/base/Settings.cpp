#include "base/Settings.h"

#include <cmath>

#include "base/Text.h"

namespace kestrune {

namespace {

VocabularyList parseListLine(const char* line) {
  ItemReader reader(line);
  VocabularyList list;
  list.count = static_cast<float>(reader.nextNumber().value_or(0));
  for (int i = 0; i < static_cast<int>(list.count); ++i) {
    auto item = reader.nextItem();
    if (!item) break;
    list.entries.push_back(*item);
  }
  return list;
}

bool flag(float v) { return v == 0.0f || v == 1.0f; }
bool unit(float v) { return v >= 0.0f && v <= 1.0f; }
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// A number too large for single precision reads as infinity; such a value cannot be written back
// (its number text reads as 0), so it is bad data like any value out of range.
bool allFinite(const Settings& s) {
  for (float v : {s.minSurvivalScore, s.maxSurvivalScore, s.scoreAdjustInterval, s.alwaysRemoveLosers,
                  s.lineChangeRate, s.perfectCopyRate, s.removeTieRate, s.pmarsvGraphics, s.benchmarkRounds,
                  s.startDensity, s.startTesting, s.birthTesting, s.delayBeforeTesting, s.requiredTestScore,
                  s.roundsForTest, s.localNumberChance, s.localChanceVariance, s.dataChangeChance,
                  s.sizeChangeChance, s.addrChangeChance, s.instChangeChance, s.roundsPerBattle,
                  s.maxWarriorLength, s.maxCycles, s.maxProcesses, s.coreSize, s.gridSize,
                  s.instructionList.count, s.modifierList.count, s.addressModeList.count})
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

int Settings::grid() const {
  if (!(gridSize >= 1)) return 1;
  if (gridSize >= 21) return 21;
  return static_cast<int>(std::floor(gridSize));
}

void setBuiltInDefaults(Settings& s) {
  s = Settings{};
  s.minSurvivalScore = 95;
  s.maxSurvivalScore = 125;
  s.scoreAdjustInterval = 200;
  s.alwaysRemoveLosers = 1;
  s.lineChangeRate = 0.1f;
  s.perfectCopyRate = 0.2f;
  s.removeTieRate = 0.3f;
  s.pmarsvGraphics = 0;
  s.benchmarkRounds = 20;
  s.benchmarkMask = "*.red";
  s.startDensity = 0.5f;
  s.startTesting = 0;
  s.birthTesting = 0;
  s.delayBeforeTesting = 3000;
  s.requiredTestScore = 300;
  s.roundsForTest = 5;
  s.testWarriorFile = "test.war";
  s.localNumberChance = 0.5f;
  s.localChanceVariance = 0.2f;
  s.dataChangeChance = 1;
  s.sizeChangeChance = 1;
  s.addrChangeChance = 1;
  s.instChangeChance = 1;
  s.roundsPerBattle = 10;
  s.maxWarriorLength = 25;
  s.maxCycles = 80000;
  s.maxProcesses = 8000;
  s.coreSize = 8000;
  s.gridSize = 21;
  s.pmarsBaseCommand = "pmars -b";
  s.pmarsvBaseCommand = "pmarsv -b";
  s.testPmarsCommand = "pmars -b -l 200 -d 200";
  s.graphicsModeParm = "-v 014";
  s.textModeParm = "-v 404";
  s.instructionList = parseListLine(kBuiltInInstructions);
  s.modifierList = parseListLine(kBuiltInModifiers);
  s.addressModeList = parseListLine(kBuiltInAddressModes);
}

bool validateSettings(const Settings& s) {
  bool ok = true;
  ok &= within(s.gridSize, 4, 21);
  ok &= !s.warriorDir.empty() && !s.benchmarkMask.empty() && !s.testWarriorFile.empty();
  ok &= within(s.maxWarriorLength, 1, 100);
  ok &= s.instructionList.count >= 1 && s.modifierList.count >= 0 && s.addressModeList.count >= 1;
  ok &= within(s.roundsPerBattle, 1, 33);
  ok &= within(s.roundsForTest, 1, 33);
  ok &= flag(s.startTesting) && flag(s.birthTesting) && flag(s.pmarsvGraphics) && flag(s.alwaysRemoveLosers);
  ok &= unit(s.localNumberChance) && unit(s.dataChangeChance) && unit(s.sizeChangeChance) &&
        unit(s.addrChangeChance) && unit(s.instChangeChance) && unit(s.lineChangeRate) &&
        unit(s.removeTieRate) && unit(s.perfectCopyRate);
  ok &= s.minSurvivalScore <= s.maxSurvivalScore && s.minSurvivalScore >= 0 && s.maxSurvivalScore <= 300;
  ok &= within(s.requiredTestScore, 0, 300);
  ok &= s.coreSize >= 40 && s.maxCycles >= 40 && s.maxProcesses >= 1;
  ok &= !s.pmarsBaseCommand.empty() && !s.pmarsvBaseCommand.empty() && !s.testPmarsCommand.empty();
  ok &= allFinite(s);
  return ok;
}

void setRunValues(RunState& run, const Settings& s) {
  run.menuColumn = 2 * s.grid() + 8;
  run.parkRow = 17;
  run.parkColumn = run.menuColumn;
  run.iteration = 0;
  run.evaluationEnabled = false;
  run.currentSurvivalScore = s.minSurvivalScore;
}

}  // namespace kestrune
