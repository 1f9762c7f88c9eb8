#pragma once
// Every user parameter of the program, the table that gives each one its default, its values, its
// place in the defaults file and its menu row, and the values that live for one run.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestrune {

// One of the vocabularies warriors are built from. `count` is held as a number like every other
// setting (a defaults file may give any value); `entries` holds the usable entries, at most
// `capacity` of them.
struct VocabularyList {
  float count = 0;
  std::vector<std::string> entries;
  // Number of entries a generator may pick from.
  int usable() const { return static_cast<int>(entries.size()); }
};

inline constexpr int kInstructionCapacity = 100;
inline constexpr int kModifierCapacity = 50;
inline constexpr int kAddressModeCapacity = 50;
inline constexpr int kInstructionWidth = 3;
inline constexpr int kModifierWidth = 2;
inline constexpr int kAddressModeWidth = 1;

// The user's settings. Each has an entry in settingsTable() (Settings.cpp) that says everything else
// about it: a new setting is a member here and an entry there.
struct Settings {
  float minSurvivalScore = 0;
  float maxSurvivalScore = 0;
  float scoreAdjustInterval = 0;
  float alwaysRemoveLosers = 0;
  float lineChangeRate = 0;
  float perfectCopyRate = 0;
  float removeTieRate = 0;
  float pmarsvGraphics = 0;
  float benchmarkRounds = 0;
  std::string benchmarkMask;
  float startDensity = 0;
  float startTesting = 0;
  float birthTesting = 0;
  float delayBeforeTesting = 0;
  float requiredTestScore = 0;
  float roundsForTest = 0;
  std::string testWarriorFile;
  float localNumberChance = 0;
  float localChanceVariance = 0;
  float dataChangeChance = 0;
  float sizeChangeChance = 0;
  float addrChangeChance = 0;
  float instChangeChance = 0;
  float roundsPerBattle = 0;
  float maxWarriorLength = 0;
  float maxCycles = 0;
  float maxProcesses = 0;
  float coreSize = 0;
  float gridSize = 0;
  std::string pmarsBaseCommand;
  std::string pmarsvBaseCommand;
  std::string testPmarsCommand;
  std::string graphicsModeParm;
  std::string textModeParm;
  VocabularyList instructionList;
  VocabularyList modifierList;
  VocabularyList addressModeList;

  // Fixed names, never changed by the user.
  std::string versionTag = "KESTRUNE 2.7";
  std::string warriorDir = "warcode";
  std::string populationFile = "warcode/kestrune.dat";
  std::string defaultsFile = "kestrune.def";
  std::string tempBaseName = "temp$tst";
  std::vector<std::string> testWarriorCode{"jmp 0"};
  int listLineCapacity = 100;

  // The grid side as a cell count: the setting's whole part, kept within 1..21 so that no cell
  // index ever leaves the grid.
  int grid() const;
};

void setBuiltInDefaults(Settings& s);
// True when every setting holds a value its table entry allows (a finite number within its range, a
// text that may be empty or is not) and the minimum survival score is at most the maximum. Reports
// nothing.
bool validateSettings(const Settings& s);

// ---- The table of settings ----

enum class SettingMenu { Parameters, StartEval, Instruction, Other };

// The values a number may hold. Every number must also be finite: a value too large for single
// precision reads as infinity, whose number text cannot be read back.
struct SettingRange {
  float least = -std::numeric_limits<float>::infinity();
  float most = std::numeric_limits<float>::infinity();
  bool flag = false;  // 0 or 1 only
  bool holds(double v) const;
};

// Where a setting is changed: its menu, the key (as the menu compares keys), the row's text before
// the value, and the prompt for a new value.
struct SettingMenuRow {
  SettingMenu menu = SettingMenu::Parameters;
  char key = 0;
  const char* label = "";
  const char* prompt = "";
};

// A list's shape: the entries it may hold, each entry's width as a menu answer makes it, whether the
// defaults file gives its entries as whole lines (else as text items), and the indent of its
// entries when the menu shows them on the row under the label (nullptr: on the label's row).
struct SettingListShape {
  int capacity = 0;
  int width = 0;
  bool wholeLines = false;
  const char* entriesBelow = nullptr;
};

struct SettingEntry {
  // A toggle is a number that is 0 or 1, switched by its key rather than asked for.
  enum class Kind { Number, Toggle, Text, List };
  Kind kind = Kind::Number;
  float Settings::*number = nullptr;         // a number or a toggle
  std::string Settings::*text = nullptr;     // a text
  VocabularyList Settings::*list = nullptr;  // a list
  float defaultNumber = 0;
  const char* defaultText = "";  // a text's default; a list's count and entries ("2,a,b")
  SettingRange range{};          // a number's values; a list's count
  bool mayBeEmpty = true;        // a text
  SettingMenuRow row{};
  const char* on = "";   // a toggle's value shown when non-zero ...
  const char* off = "";  // ... and when zero
  SettingListShape shape{};
  // Takes effect only at a restart: the menu takes a whole value within the range, saves the
  // settings and restarts.
  bool restarts = false;

  // Whether the setting's value in `s` is one it may hold.
  bool holds(const Settings& s) const;
};

// Every user setting, in the order of the defaults file.
const std::vector<SettingEntry>& settingsTable();

struct RunState {
  int selectedColumn = 1;
  int selectedRow = 1;
  bool gridCacheValid = false;
  int restartColumn = 1;
  int restartRow = 1;
  int menuColumn = 0;
  int parkRow = 17;
  int parkColumn = 0;
  double iteration = 0;
  bool evaluationEnabled = false;
  float currentSurvivalScore = 0;
  // Attempts of the evolution applied in this run (passes through its "pick an actor" step): the
  // number of the next attempt, whose random stream is drawn from the seed and that number.
  std::uint64_t attempts = 0;
};

// The run values that follow the loaded settings (menuColumn and after).
void setRunValues(RunState& run, const Settings& s);

}  // namespace kestrune
