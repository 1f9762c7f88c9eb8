/*
 * Builds the table that describes each user setting and drives the defaults, the validity check
 * and the values a run starts from. Small builder functions turn one line of the table into an
 * entry that points at its Settings member, so the loops below reach a setting without naming it.
 * Defaults are written from the table first, validation then reads the same entries, and
 * setRunValues comes last because it derives screen columns and the starting score from settings
 * already in place. The table is the one shared object, and it is constant once built.
 */
#include "base/Settings.h"

#include <cmath>
#include <limits>

#include "base/Text.h"

namespace kestrune {

namespace {

// The first item is the stated count and the rest are entries, so "7,a,b,ab,ba,f,x,i" gives count
// 7 and seven entries. The count is kept as stated even when the text runs out: "3,a,b" gives
// count 3 with two entries, which is why code that picks an entry must go by usable(). Items
// beyond the count are ignored, and no capacity is applied here.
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

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Both bounds stay infinite, yet holds() still refuses infinity and NaN, so this means any finite
// number.
constexpr SettingRange kAny{};
constexpr SettingRange kUnit{0, 1};
constexpr SettingRange kFlag{0, 1, true};
constexpr SettingRange within(float least, float most) { return {least, most}; }
constexpr SettingRange atLeast(float least) { return {least, kInfinity}; }
constexpr SettingRange atMost(float most) { return {-kInfinity, most}; }

// Gives the bool a readable name in the table rows; being unscoped, it converts to mayBeEmpty
// without a cast.
enum Emptiness : bool { kNotEmpty = false, kMayBeEmpty = true };

// Only the member pointer that fits the kind is set; the others stay null, so code must look at
// kind before it follows one.
SettingEntry number(float Settings::*member, float value, SettingRange range, SettingMenuRow row) {
  return {.kind = SettingEntry::Kind::Number, .number = member, .defaultNumber = value, .range = range, .row = row};
}
SettingEntry toggle(float Settings::*member, float value, SettingMenuRow row, const char* on, const char* off) {
  return {.kind = SettingEntry::Kind::Toggle,
          .number = member,
          .defaultNumber = value,
          .range = kFlag,
          .row = row,
          .on = on,
          .off = off};
}
// The range is left at its default because a text is checked for emptiness alone.
SettingEntry text(std::string Settings::*member, const char* value, Emptiness empty, SettingMenuRow row) {
  return {.kind = SettingEntry::Kind::Text, .text = member, .defaultText = value, .mayBeEmpty = empty, .row = row};
}
// The range limits the list's count, not its entries, and the default stays unparsed text until
// setBuiltInDefaults reads it.
SettingEntry list(VocabularyList Settings::*member, const char* value, SettingRange count, SettingMenuRow row,
                  SettingListShape shape) {
  return {.kind = SettingEntry::Kind::List,
          .list = member,
          .defaultText = value,
          .range = count,
          .row = row,
          .shape = shape};
}
// Works on its own copy of the entry, so it can wrap any of the builders above inside a table row.
SettingEntry restarting(SettingEntry e) {
  e.restarts = true;
  return e;
}

}  // namespace

bool SettingRange::holds(double v) const {
  // Needed before the comparison: with an open upper bound, infinity <= infinity would hold and
  // let an infinite value through.
  if (!std::isfinite(v)) return false;
  // Both ends are included, so within(1, 33) accepts 1 and 33. A flag ignores the bounds,
  // otherwise 0.5 would pass as a toggle.
  return flag ? v == 0 || v == 1 : v >= least && v <= most;
}

bool SettingEntry::holds(const Settings& s) const {
  switch (kind) {
    case Kind::Number:
    case Kind::Toggle: return range.holds(s.*number);
    case Kind::Text: return mayBeEmpty || !(s.*text).empty();
    // Looks at the count alone; a list whose entries are fewer than its count still passes.
    case Kind::List: return range.holds((s.*list).count);
  }
  return false;
}

const std::vector<SettingEntry>& settingsTable() {
  using enum SettingMenu;
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. Rows follow file order rather than menu order, which is why an Other row stands
  // among the Parameters rows; moving one changes the order of the defaults file. The score limits
  // are each open on one side, and the comparison in validateSettings closes them: 0 <= minimum <=
  // maximum <= 300.
  static const std::vector<SettingEntry> table = {
      number(&Settings::minSurvivalScore, 95, atLeast(0),
             {Parameters, 'a', "     A) Minimum survival score ", "Minimum score"}),
      number(&Settings::maxSurvivalScore, 125, atMost(300),
             {Parameters, 'b', "     B) Maximum survival score ", "Maximum score"}),
      number(&Settings::scoreAdjustInterval, 200, kAny,
             {Parameters, 'c', "     C) Score adjust interval  ", "Adjustment interval"}),
      toggle(&Settings::alwaysRemoveLosers, 1, {Parameters, 'd', "     D) Always remove losers    "}, "Yes", "No"),
      number(&Settings::lineChangeRate, 0.1f, kUnit,
             {Parameters, 'e', "     E) Line change rate       ", "Line change rate (0-1)"}),
      number(&Settings::perfectCopyRate, 0.2f, kUnit,
             {Parameters, 'f', "     F) Perfect copy rate      ", "Perfect rate (0-1)"}),
      number(&Settings::removeTieRate, 0.3f, kUnit,
             {Parameters, 'g', "     G) Remove tie rate        ", "Tie removal rate (0-1)"}),
      number(&Settings::roundsPerBattle, 10, within(1, 33),
             {Other, 'g', "   G) Rounds per battle      ", "Battle rounds (max 33)"}),
      toggle(&Settings::pmarsvGraphics, 0, {Parameters, 'h', "     H) Pmarsv mode             "}, "Graphics", "Text"),
      number(&Settings::benchmarkRounds, 20, kAny, {Parameters, 'i', "     I) Benchmark rounds       ", "Test rounds"}),
      text(&Settings::benchmarkMask, "*.red", kNotEmpty,
           {Parameters, 'j', "     J) Benchmark warriors      ", "Test filemask"}),
      toggle(&Settings::startTesting, 0, {StartEval, 'b', "     B) Start Testing            "}, "On", "Off"),
      toggle(&Settings::birthTesting, 0, {StartEval, 'c', "     C) Birth Testing            "}, "On", "Off"),
      number(&Settings::delayBeforeTesting, 3000, kAny,
             {StartEval, 'd', "     D) Delay before testing    ", "Delay before testing"}),
      number(&Settings::requiredTestScore, 300, within(0, 300),
             {StartEval, 'e', "     E) Required test score     ", "Required test score (max 300)"}),
      number(&Settings::roundsForTest, 5, within(1, 33),
             {StartEval, 'f', "     F) Rounds for test         ", "Rounds per test (max 33)"}),
      text(&Settings::testWarriorFile, "test.war", kNotEmpty,
           {StartEval, 'g', "     G) Test warrior file        ", "Test warrior file"}),
      number(&Settings::startDensity, 0.5f, kAny,
             {StartEval, 'a', "     A) Start Density           ", "Start density (0-1)"}),
      list(&Settings::instructionList, "12,dat,mov,spl,jmz,jmn,jmp,djn,add,sub,cmp,slt,sne", atLeast(1),
           {Instruction, '1', "   1) Instructions...", "Instructions"},
           {kInstructionCapacity, kInstructionWidth, false, "   "}),
      list(&Settings::modifierList, "7,a,b,ab,ba,f,x,i", atLeast(0),
           {Instruction, '2', "   2) Modifiers: ", "Modifiers"}, {kModifierCapacity, kModifierWidth}),
      list(&Settings::addressModeList, "8,#,$,@,*,<,>,{,}", atLeast(1),
           {Instruction, '3', "   3) Address modes :", "Address modes"},
           {kAddressModeCapacity, kAddressModeWidth, true}),
      number(&Settings::localNumberChance, 0.5f, kUnit,
             {Other, 'a', "   A) Local number chance    ", "Local chance (0-1)"}),
      number(&Settings::localChanceVariance, 0.2f, kAny,
             {Other, 'b', "   B) Local chance varience  ", "Local varience (0-1)"}),
      number(&Settings::dataChangeChance, 1, kUnit, {Other, 'c', "   C) Chance of data change  ", "Data chance (0-1)"}),
      number(&Settings::sizeChangeChance, 1, kUnit, {Other, 'd', "   D) Chance of size change  ", "Size chance (0-1)"}),
      number(&Settings::addrChangeChance, 1, kUnit, {Other, 'e', "   E) Chance of addr change  ", "Addr chance (0-1)"}),
      number(&Settings::instChangeChance, 1, kUnit, {Other, 'f', "   F) Chance of inst change  ", "Inst chance (0-1)"}),
      restarting(number(&Settings::gridSize, 21, within(4, 21),
                        {Other, 'l', "   L) Grid size (restarts)   ", "Grid size (4-21)"})),
      number(&Settings::maxWarriorLength, 25, within(1, 100),
             {Other, 'h', "   H) Max warrior length     ", "Max warrior length"}),
      number(&Settings::coreSize, 8000, atLeast(40), {Other, 'k', "   K) Core size              ", "Coresize"}),
      number(&Settings::maxCycles, 80000, atLeast(40),
             {Other, 'i', "   I) Max instruction cycles ", "Max instruction cycles"}),
      number(&Settings::maxProcesses, 8000, atLeast(1), {Other, 'j', "   J) Max processes          ", "Max processes"}),
      text(&Settings::pmarsBaseCommand, "pmars -b", kNotEmpty,
           {Other, 'm', "   M) PMARS base comline     ", "PMARS base comline"}),
      text(&Settings::pmarsvBaseCommand, "pmarsv -b", kNotEmpty,
           {Other, 'n', "   N) PMARSV base comline    ", "PMARSV base comline"}),
      text(&Settings::testPmarsCommand, "pmars -b -l 200 -d 200", kNotEmpty,
           {Other, 'o', "   O) Test PMARS comline     ", "Test PMARS comline"}),
      text(&Settings::graphicsModeParm, "-v 014", kMayBeEmpty,
           {Other, 'p', "   P) Graphics mode parm     ", "Graphics mode parm"}),
      text(&Settings::textModeParm, "-v 404", kMayBeEmpty,
           {Other, 'q', "   Q) Text mode parm         ", "Text mode parm"}),
  };
  return table;
}

int Settings::grid() const {
  // Written as a negation so that NaN, which fails every comparison, also gives 1.
  if (!(gridSize >= 1)) return 1;
  // Tested before the conversion, so infinity or a huge value never reaches the cast to int. A
  // size of 20.9 goes past this line and becomes 20.
  if (gridSize >= 21) return 21;
  return static_cast<int>(std::floor(gridSize));
}

void setBuiltInDefaults(Settings& s) {
  // Resets the members that have no table entry, such as the fixed names, which the loop would
  // leave as they were.
  s = Settings{};
  for (const SettingEntry& e : settingsTable()) {
    switch (e.kind) {
      case SettingEntry::Kind::Number:
      case SettingEntry::Kind::Toggle: s.*e.number = e.defaultNumber; break;
      case SettingEntry::Kind::Text: s.*e.text = e.defaultText; break;
      case SettingEntry::Kind::List: s.*e.list = parseListLine(e.defaultText); break;
    }
  }
}

bool validateSettings(const Settings& s) {
  // Range checks come first, so the score comparison after the loop works on finite numbers.
  for (const SettingEntry& e : settingsTable())
    if (!e.holds(s)) return false;
  // The one rule between settings, and a fixed name.
  return s.minSurvivalScore <= s.maxSurvivalScore && !s.warriorDir.empty();
}

// Selection, restart position, gridCacheValid and the attempts counter are left alone; resetting
// attempts would make the engine number its attempts, and so draw their random streams, from the
// start again.
void setRunValues(RunState& run, const Settings& s) {
  // A grid side of 21 puts the menu at column 50, a side of 4 at column 16. It uses grid() rather
  // than the raw setting, so the column is always a whole number from 10 to 50.
  run.menuColumn = 2 * s.grid() + 8;
  run.parkRow = 17;
  run.parkColumn = run.menuColumn;
  run.iteration = 0;
  // startIteration switches this on once the iteration passes the delay with birth testing set,
  // but does not switch it off, so it has to be cleared along with the count.
  run.evaluationEnabled = false;
  // The score starts at the minimum and the engine raises it by 1 at each adjust interval, up to
  // the maximum.
  run.currentSurvivalScore = s.minSurvivalScore;
}

}  // namespace kestrune
