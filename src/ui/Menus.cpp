#include "ui/Menus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "ui/GridScreen.h"
#include "ui/Prompt.h"

namespace kestrune {

namespace {

// Saves the defaults file; bad settings are said (at the cursor) and a key is waited for: false.
// A file that cannot be written is a failure at the defaults save, whichever menu saved it.
bool savedOrSaidWhy(App& app) {
  bool saved;
  try {
    saved = saveDefaults(app);
  } catch (const IoError& e) {
    throw ProgramFailure(e.code(), kAtSaveDefaults, e.what());
  }
  if (saved) return true;
  app.screen.printLine(kBadSettingsLine);
  waitForKey(app);
  return false;
}

constexpr const char* kBadData = " Bad data... correct or restore defaults";

// One setting shown on a menu row and changed by one key.
struct Item {
  enum Kind { Number, Text, Toggle };
  int key;             // the key that changes it (as the menu compares keys)
  const char* label;   // the row's text before the value
  Kind kind;
  float Settings::*number = nullptr;
  std::string Settings::*text = nullptr;
  const char* prompt = "";
  const char* on = "";   // toggle shown when non-zero ...
  const char* off = "";  // ... and when zero
};

Item number(int key, const char* label, float Settings::*field, const char* prompt) {
  return Item{key, label, Item::Number, field, nullptr, prompt};
}
Item text(int key, const char* label, std::string Settings::*field, const char* prompt) {
  return Item{key, label, Item::Text, nullptr, field, prompt};
}
Item toggle(int key, const char* label, float Settings::*field, const char* on, const char* off) {
  return Item{key, label, Item::Toggle, field, nullptr, "", on, off};
}

std::string valueText(const Settings& s, const Item& item) {
  switch (item.kind) {
    case Item::Number: return writtenNumberText(s.*item.number);
    case Item::Text: return s.*item.text;
    case Item::Toggle: return s.*item.number != 0 ? item.on : item.off;
  }
  return {};
}

void printItems(App& app, const std::vector<Item>& items) {
  for (const Item& item : items) app.screen.printLine(item.label + valueText(app.settings, item));
}

const Item* findItem(const std::vector<Item>& items, int key) {
  for (const Item& item : items)
    if (item.key == key) return &item;
  return nullptr;
}

// Prompts for or toggles the item's setting.
void changeItem(App& app, const Item& item) {
  Settings& s = app.settings;
  switch (item.kind) {
    // An answer abandoned with Esc keeps the old value.
    case Item::Number:
      if (std::optional<double> v = promptNumber(app, item.prompt)) s.*item.number = static_cast<float>(*v);
      break;
    case Item::Text:
      if (std::optional<std::string> v = promptText(app, item.prompt)) s.*item.text = *v;
      break;
    case Item::Toggle: s.*item.number = 1 - s.*item.number; break;
  }
}

// What a key does in a menu: nothing (no redraw), a redraw, or leaving the menu for `next`.
struct Outcome {
  enum Kind { Ignore, Redraw, Leave };
  Kind kind = Ignore;
  Next next = Next::MainScreen;
  static Outcome ignore() { return {Ignore}; }
  static Outcome redraw() { return {Redraw}; }
  static Outcome leave(Next n) { return {Leave, n}; }
};

// The loop every menu runs: draw, then act on each key until one leaves. Extended keys never act;
// letters are folded to lower case when `fold` is set.
template <class Draw, class Act>
Next runMenu(App& app, bool fold, Draw draw, Act act) {
  draw();
  for (;;) {
    Key k = app.console.waitKey();
    if (k.extended) continue;
    Outcome o = act(fold ? foldKey(k.code) : k.code);
    if (o.kind == Outcome::Leave) return o.next;
    if (o.kind == Outcome::Redraw) draw();
  }
}

void beginMenuScreen(App& app) {
  app.screen.clear();
  app.screen.setCursorVisible(true);
}

// ---- Parameters menu ----

const std::vector<Item>& parameterItems() {
  static const std::vector<Item> items = {
      number('a', "     A) Minimum survival score ", &Settings::minSurvivalScore, "Minimum score"),
      number('b', "     B) Maximum survival score ", &Settings::maxSurvivalScore, "Maximum score"),
      number('c', "     C) Score adjust interval  ", &Settings::scoreAdjustInterval, "Adjustment interval"),
      toggle('d', "     D) Always remove losers    ", &Settings::alwaysRemoveLosers, "Yes", "No"),
      number('e', "     E) Line change rate       ", &Settings::lineChangeRate, "Line change rate (0-1)"),
      number('f', "     F) Perfect copy rate      ", &Settings::perfectCopyRate, "Perfect rate (0-1)"),
      number('g', "     G) Remove tie rate        ", &Settings::removeTieRate, "Tie removal rate (0-1)"),
      toggle('h', "     H) Pmarsv mode             ", &Settings::pmarsvGraphics, "Graphics", "Text"),
      number('i', "     I) Benchmark rounds       ", &Settings::benchmarkRounds, "Test rounds"),
      text('j', "     J) Benchmark warriors      ", &Settings::benchmarkMask, "Test filemask"),
  };
  return items;
}

void drawParametersMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  s.newLine();
  s.printLine("     Iteration =" + writtenCountText(app.run.iteration) + "  Current survival score =" +
              writtenNumberText(app.run.currentSurvivalScore));
  s.newLine();
  printItems(app, parameterItems());
  s.newLine();
  s.printLine("     1) Start/eval options");
  s.printLine("     2) Instruction options");
  s.printLine("     3) Other options");
  s.printLine("     4) Save as defaults");
  s.printLine("     5) Reload last save");
  s.printLine("     6) Restore defaults");
  s.newLine();
  s.printLine("     Esc) Exit");
  s.newLine();
}

// ---- Start/eval options ----

const std::vector<Item>& startEvalItems() {
  static const std::vector<Item> items = {
      number('a', "     A) Start Density           ", &Settings::startDensity, "Start density (0-1)"),
      toggle('b', "     B) Start Testing            ", &Settings::startTesting, "On", "Off"),
      toggle('c', "     C) Birth Testing            ", &Settings::birthTesting, "On", "Off"),
      number('d', "     D) Delay before testing    ", &Settings::delayBeforeTesting, "Delay before testing"),
      number('e', "     E) Required test score     ", &Settings::requiredTestScore,
             "Required test score (max 300)"),
      number('f', "     F) Rounds for test         ", &Settings::roundsForTest, "Rounds per test (max 33)"),
      text('g', "     G) Test warrior file        ", &Settings::testWarriorFile, "Test warrior file"),
  };
  return items;
}

void drawStartEvalMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  for (int i = 0; i < 3; ++i) s.newLine();
  printItems(app, startEvalItems());
  s.newLine();
  s.printLine("     1) Edit test warrior");
  s.printLine("     2) Run test warrior");
  s.printLine("     3) Begin new population");
  s.newLine();
  s.printLine("     Press Esc when done");
  s.newLine();
}

// The user's editor: $VISUAL, else $EDITOR, else vi. It is a command the user chose, so it may carry
// options of its own.
std::string editorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "vi";
}

// The names the program gives the files it keeps in the warrior directory: a warrior file of a cell
// (two letters A to U and ".red", in any case), the population file, the restart file, and the
// temporary file of a write that never finished.
bool isProgramFile(const App& app, const std::string& name) {
  auto cellLetter = [](char c) { return (c >= 'A' && c <= 'U') || (c >= 'a' && c <= 'u'); };
  if (name.size() == 6 && cellLetter(name[0]) && cellLetter(name[1]) && equalsIgnoreCase(name.substr(2), ".red"))
    return true;
  if (isUnfinishedWriteName(name)) return true;
  const std::string population = app.settings.populationFile.substr(app.settings.populationFile.rfind('/') + 1);
  return equalsIgnoreCase(name, population) || equalsIgnoreCase(name, "restart.dat");
}

// Removes the population: the files the program keeps in the warrior directory go (a symbolic link
// is removed itself, never what it points to), then the directory, when nothing is left in it.
// Anything else in it, a folder or a file of the user's, stays where it is, and the directory with
// it. A warrior directory that is itself a link is only unlinked. Answers the line that says why
// the population could not be removed, or nothing when it is gone.
std::optional<std::string> removePopulation(const App& app) {
  const std::string dir = app.settings.warriorDir;
  std::string real = resolvePath(dir);
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    removeFile(real);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  for (const std::string& name : listDirectory(real)) {
    if (!isProgramFile(app, name)) continue;
    const std::string path = real + "/" + name;
    if (removeFile(path)) continue;
    const int error = errno;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;  // gone, or a folder of the user's
    return " Cannot remove " + dir + "/" + name + ": " + std::strerror(error);
  }
  removeDirectory(real);
  return std::nullopt;
}

// ---- Instruction options ----

struct WordList {
  VocabularyList Settings::*list;
  int width;
  int capacity;
  bool emptyAnswerEmpties;  // an empty answer sets the count to 0 (the modifiers)
};

constexpr WordList kInstructionWords{&Settings::instructionList, kInstructionWidth, kInstructionCapacity, false};
constexpr WordList kModifierWords{&Settings::modifierList, kModifierWidth, kModifierCapacity, true};
constexpr WordList kAddressModeWords{&Settings::addressModeList, kAddressModeWidth, kAddressModeCapacity, false};

std::string entriesText(const VocabularyList& list) {
  std::string out;
  for (const std::string& e : list.entries) out += e + " ";
  return out;
}

void drawInstructionMenu(App& app) {
  ScreenModel& s = app.screen;
  const Settings& set = app.settings;
  beginMenuScreen(app);
  s.newLine();
  s.newLine();
  s.printLine("   1) Instructions...");
  s.printLine("   " + entriesText(set.instructionList));
  s.newLine();
  s.printLine("   2) Modifiers: " + (set.modifierList.count > 0 ? entriesText(set.modifierList) : ""));
  s.newLine();
  s.printLine("   3) Address modes :" + entriesText(set.addressModeList));
  s.newLine();
  s.printLine("   Choose from...");
  s.newLine();
  s.printLine("   Instructions:  dat nop mov spl jmz jmn jmp djn add sub");
  s.printLine("                  cmp slt sne seq mod mul div ldp stp");
  s.printLine("   Modifiers:     a b ab ba f x i   (or none)");
  s.printLine("   Address Modes: # $ @ * < > { }");
  s.newLine();
  s.printLine("   Note... no error checking!");
  s.newLine();
  s.printLine("   Press Esc when done");
  s.newLine();
}

// Replaces a list by the words of an answer. Only the space separates words; each word becomes an
// entry of exactly the list's width (padded with spaces, or cut). An empty answer changes nothing,
// except that it empties the modifiers. More words than the list holds leave it unchanged and say so.
void applyWords(App& app, const WordList& target, const std::string& answer) {
  VocabularyList& list = app.settings.*target.list;
  std::size_t first = answer.find_first_not_of(' ');
  if (first == std::string::npos) {
    if (target.emptyAnswerEmpties) {
      list.count = 0;
      list.entries.clear();
    }
    return;
  }
  std::size_t last = answer.find_last_not_of(' ');

  // Runs of spaces separate words; every other character (a tab too) belongs to a word.
  std::vector<std::string> entries;
  std::size_t i = first;
  while (i <= last) {
    std::size_t end = answer.find(' ', i);
    if (end == std::string::npos || end > last) end = last + 1;
    std::string entry = answer.substr(i, end - i);
    entry.resize(static_cast<std::size_t>(target.width), ' ');
    entries.push_back(std::move(entry));
    i = answer.find_first_not_of(' ', end);
    if (i == std::string::npos) break;
  }
  if (static_cast<int>(entries.size()) > target.capacity) {
    app.screen.printLine(" Too many entries, list unchanged");
    waitForKey(app);
    return;
  }
  list.entries = std::move(entries);
  list.count = static_cast<float>(list.entries.size());
}

// Asks for the words of a list; an answer abandoned with Esc leaves the list as it is.
void promptWords(App& app, const WordList& target, const char* prompt) {
  if (std::optional<std::string> answer = promptText(app, prompt)) applyWords(app, target, *answer);
}

// ---- Other options ----

const std::vector<Item>& otherItems() {
  static const std::vector<Item> items = {
      number('a', "   A) Local number chance    ", &Settings::localNumberChance, "Local chance (0-1)"),
      number('b', "   B) Local chance varience  ", &Settings::localChanceVariance, "Local varience (0-1)"),
      number('c', "   C) Chance of data change  ", &Settings::dataChangeChance, "Data chance (0-1)"),
      number('d', "   D) Chance of size change  ", &Settings::sizeChangeChance, "Size chance (0-1)"),
      number('e', "   E) Chance of addr change  ", &Settings::addrChangeChance, "Addr chance (0-1)"),
      number('f', "   F) Chance of inst change  ", &Settings::instChangeChance, "Inst chance (0-1)"),
      number('g', "   G) Rounds per battle      ", &Settings::roundsPerBattle, "Battle rounds (max 33)"),
      number('h', "   H) Max warrior length     ", &Settings::maxWarriorLength, "Max warrior length"),
      number('i', "   I) Max instruction cycles ", &Settings::maxCycles, "Max instruction cycles"),
      number('j', "   J) Max processes          ", &Settings::maxProcesses, "Max processes"),
      number('k', "   K) Core size              ", &Settings::coreSize, "Coresize"),
      number('l', "   L) Grid size (restarts)   ", &Settings::gridSize, "Grid size (4-21)"),
      text('m', "   M) PMARS base comline     ", &Settings::pmarsBaseCommand, "PMARS base comline"),
      text('n', "   N) PMARSV base comline    ", &Settings::pmarsvBaseCommand, "PMARSV base comline"),
      text('o', "   O) Test PMARS comline     ", &Settings::testPmarsCommand, "Test PMARS comline"),
      text('p', "   P) Graphics mode parm     ", &Settings::graphicsModeParm, "Graphics mode parm"),
      text('q', "   Q) Text mode parm         ", &Settings::textModeParm, "Text mode parm"),
  };
  return items;
}

void drawOtherMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  s.newLine();
  s.newLine();
  printItems(app, otherItems());
  s.newLine();
  s.printLine("   Press Esc when done");
  s.newLine();
}

}  // namespace

Next parametersMenu(App& app) {
  return runMenu(app, true, [&] { drawParametersMenu(app); }, [&](int c) {
    if (const Item* item = findItem(parameterItems(), c)) {
      changeItem(app, *item);
      return Outcome::redraw();
    }
    switch (c) {
      case '1': return Outcome::leave(Next::StartEvalMenu);
      case '2': return Outcome::leave(Next::InstructionMenu);
      case '3': return Outcome::leave(Next::OtherMenu);
      case '4':
        if (!savedOrSaidWhy(app)) return Outcome::redraw();
        return Outcome::leave(Next::MainScreen);
      case '5': return Outcome::leave(Next::QuitAndRestart);  // the saved settings come back with the restart
      case '6':
        if (!askYesNo(app, "Restore default variables? ")) return Outcome::redraw();
        restoreDefaults(app);
        return Outcome::leave(Next::QuitAndRestart);
      case kKeyEsc:
        if (validateSettings(app.settings)) return Outcome::leave(Next::MainScreen);
        app.screen.printLine(kBadData);
        waitForKey(app);
        return Outcome::redraw();
      default: return Outcome::ignore();
    }
  });
}

Next startEvalMenu(App& app) {
  return runMenu(app, true, [&] { drawStartEvalMenu(app); }, [&](int c) {
    if (const Item* item = findItem(startEvalItems(), c)) {
      changeItem(app, *item);
      return Outcome::redraw();
    }
    switch (c) {
      case '1':
        app.runner.run(Command{}.fragment(editorCommand()).argument(app.settings.testWarriorFile));
        return Outcome::redraw();
      case '2':
        // What the run printed (the results, or pMARSV's complaint) stays on view above the pause.
        runDisplay(app, app.settings.testWarriorFile, true);
        waitForKey(app);
        return Outcome::redraw();
      case '3':
        if (!askYesNo(app, "Save data, remove warriors and create new population? ")) return Outcome::redraw();
        if (!savedOrSaidWhy(app)) return Outcome::leave(Next::ParametersMenu);
        if (std::optional<std::string> why = removePopulation(app)) {
          app.screen.newLine();  // under the question, whole on its own row
          app.screen.print(*why);
          waitForKey(app);
          return Outcome::redraw();
        }
        return Outcome::leave(Next::NewPopulation);
      case kKeyEsc:
        // A test switched on here needs its test warrior: the program writes it on the way back.
        return Outcome::leave(Next::EnsureTestWarriorThenParameters);
      default: return Outcome::ignore();
    }
  });
}

Next instructionMenu(App& app) {
  return runMenu(app, false, [&] { drawInstructionMenu(app); }, [&](int c) {
    switch (c) {
      case '1': promptWords(app, kInstructionWords, "Instructions"); return Outcome::redraw();
      case '2': promptWords(app, kModifierWords, "Modifiers"); return Outcome::redraw();
      case '3': promptWords(app, kAddressModeWords, "Address modes"); return Outcome::redraw();
      case kKeyEsc: return Outcome::leave(Next::ParametersMenu);
      default: return Outcome::ignore();
    }
  });
}

Next otherMenu(App& app) {
  return runMenu(app, false, [&] { drawOtherMenu(app); }, [&](int c) {
    if (c == 'l') {
      const std::optional<double> answer = promptNumber(app, "Grid size (4-21)");
      if (!answer) return Outcome::redraw();
      const double v = *answer;
      if (v < 4 || v > 21) return Outcome::redraw();
      // A fractional size is cut to whole cells, so the file, the panel and the grid agree.
      app.settings.gridSize = static_cast<float>(std::floor(v));
      if (!savedOrSaidWhy(app)) return Outcome::leave(Next::ParametersMenu);
      return Outcome::leave(Next::QuitAndRestart);
    }
    if (const Item* item = findItem(otherItems(), c)) {
      changeItem(app, *item);
      return Outcome::redraw();
    }
    if (c == kKeyEsc) return Outcome::leave(Next::ParametersMenu);
    return Outcome::ignore();
  });
}

}  // namespace kestrune
