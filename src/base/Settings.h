#pragma once
// Every user parameter of the program, with its built-in defaults and validation, and the values
// that live for one run.
#include <cstdint>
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

// The built-in lists, parsed at every start.
inline constexpr const char* kBuiltInInstructions = "12,dat,mov,spl,jmz,jmn,jmp,djn,add,sub,cmp,slt,sne";
inline constexpr const char* kBuiltInModifiers = "7,a,b,ab,ba,f,x,i";
inline constexpr const char* kBuiltInAddressModes = "8,#,$,@,*,<,>,{,}";

void setBuiltInDefaults(Settings& s);
// Applies every range rule; true when all hold. Reports nothing.
bool validateSettings(const Settings& s);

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
