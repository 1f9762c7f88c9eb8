#include "ui/Menus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "evolution/WarriorStore.h"
#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "ui/GridScreen.h"
#include "ui/Prompt.h"
#include "ui/Tools.h"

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

// The settings on a menu's rows, in the order of their keys.
std::vector<const SettingEntry*> menuEntries(SettingMenu menu) {
  std::vector<const SettingEntry*> entries;
  for (const SettingEntry& e : settingsTable())
    if (e.row.menu == menu) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SettingEntry* a, const SettingEntry* b) { return a->row.key < b->row.key; });
  return entries;
}

// A list's entries as a menu shows them: each followed by a space; none while the count is not
// above 0.
std::string entriesText(const VocabularyList& list) {
  std::string out;
  if (!(list.count > 0)) return out;
  for (const std::string& e : list.entries) out += e + " ";
  return out;
}

// The rows of a menu's settings: each its label and value (a list's entries may stand on the row
// under the label). `between` rows are left empty after each.
void printEntries(App& app, SettingMenu menu, int between = 0) {
  const Settings& s = app.settings;
  for (const SettingEntry* e : menuEntries(menu)) {
    const std::string label = e->row.label;
    switch (e->kind) {
      case SettingEntry::Kind::Number: app.screen.printLine(label + writtenNumberText(s.*e->number)); break;
      case SettingEntry::Kind::Toggle: app.screen.printLine(label + (s.*e->number != 0 ? e->on : e->off)); break;
      case SettingEntry::Kind::Text: app.screen.printLine(label + s.*e->text); break;
      case SettingEntry::Kind::List:
        if (e->shape.entriesBelow) {
          app.screen.printLine(label);
          app.screen.printLine(e->shape.entriesBelow + entriesText(s.*e->list));
        } else {
          app.screen.printLine(label + entriesText(s.*e->list));
        }
        break;
    }
    for (int i = 0; i < between; ++i) app.screen.newLine();
  }
}

const SettingEntry* findEntry(SettingMenu menu, int key) {
  for (const SettingEntry* e : menuEntries(menu))
    if (e->row.key == key) return e;
  return nullptr;
}

void beginMenuScreen(App& app) {
  app.screen.clear();
  app.screen.setCursorVisible(true);
}

// ---- Parameters menu ----

void drawParametersMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  s.newLine();
  s.printLine("     Iteration =" + writtenCountText(app.run.iteration) +
              "  Current survival score =" + writtenNumberText(app.run.currentSurvivalScore));
  s.newLine();
  printEntries(app, SettingMenu::Parameters);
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

void drawStartEvalMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  for (int i = 0; i < 3; ++i) s.newLine();
  printEntries(app, SettingMenu::StartEval);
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

// ---- Instruction options ----

void drawInstructionMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  s.newLine();
  s.newLine();
  printEntries(app, SettingMenu::Instruction, 1);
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
// except that it empties a list that may be empty (the modifiers). More words than the list holds
// leave it unchanged and say so.
void applyWords(App& app, const SettingEntry& target, const std::string& answer) {
  VocabularyList& list = app.settings.*target.list;
  std::size_t first = answer.find_first_not_of(' ');
  if (first == std::string::npos) {
    if (target.range.holds(0)) {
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
    entry.resize(static_cast<std::size_t>(target.shape.width), ' ');
    entries.push_back(std::move(entry));
    i = answer.find_first_not_of(' ', end);
    if (i == std::string::npos) break;
  }
  if (static_cast<int>(entries.size()) > target.shape.capacity) {
    app.screen.printLine(" Too many entries, list unchanged");
    waitForKey(app);
    return;
  }
  list.entries = std::move(entries);
  list.count = static_cast<float>(list.entries.size());
}

// What changing a setting leads to: its menu is drawn again, unless a setting that takes effect only
// at a restart was saved (the program restarts) or could not be saved (back to the parameters).
// An answer abandoned with Esc keeps the old value; so does one outside a restarting setting's range.
Outcome changeEntry(App& app, const SettingEntry& e) {
  Settings& s = app.settings;
  switch (e.kind) {
    case SettingEntry::Kind::Number: {
      const std::optional<double> v = promptNumber(app, e.row.prompt);
      if (!v) break;
      if (!e.restarts) {
        s.*e.number = static_cast<float>(*v);
        break;
      }
      if (!e.range.holds(*v)) break;
      // The fraction is cut, so that the file and what the restart makes of it agree (a grid of
      // whole cells).
      s.*e.number = static_cast<float>(std::floor(*v));
      if (!savedOrSaidWhy(app)) return Outcome::leave(Next::ParametersMenu);
      return Outcome::leave(Next::QuitAndRestart);
    }
    case SettingEntry::Kind::Toggle: s.*e.number = 1 - s.*e.number; break;
    case SettingEntry::Kind::Text:
      if (std::optional<std::string> v = promptText(app, e.row.prompt)) s.*e.text = *v;
      break;
    case SettingEntry::Kind::List:
      if (std::optional<std::string> answer = promptText(app, e.row.prompt)) applyWords(app, e, *answer);
      break;
  }
  return Outcome::redraw();
}

// ---- Other options ----

void drawOtherMenu(App& app) {
  ScreenModel& s = app.screen;
  beginMenuScreen(app);
  s.newLine();
  s.newLine();
  printEntries(app, SettingMenu::Other);
  s.newLine();
  s.printLine("   Press Esc when done");
  s.newLine();
}

}  // namespace

Next parametersMenu(App& app) {
  return runMenu(
      app, true, [&] { drawParametersMenu(app); },
      [&](int c) {
        if (const SettingEntry* e = findEntry(SettingMenu::Parameters, c)) return changeEntry(app, *e);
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
            app.screen.printLine(kBadSettingsLine);
            waitForKey(app);
            return Outcome::redraw();
          default: return Outcome::ignore();
        }
      });
}

Next startEvalMenu(App& app) {
  return runMenu(
      app, true, [&] { drawStartEvalMenu(app); },
      [&](int c) {
        if (const SettingEntry* e = findEntry(SettingMenu::StartEval, c)) return changeEntry(app, *e);
        switch (c) {
          case '1':
            app.runner.run(Command{}.fragment(editorCommand()).argument(app.settings.testWarriorFile));
            return Outcome::redraw();
          case '2':
            // What the run printed (the results, or pMARSV's complaint) stays on view above the pause.
            showInPmarsv(app, app.settings.testWarriorFile, true);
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
  return runMenu(
      app, false, [&] { drawInstructionMenu(app); },
      [&](int c) {
        if (const SettingEntry* e = findEntry(SettingMenu::Instruction, c)) return changeEntry(app, *e);
        switch (c) {
          case kKeyEsc: return Outcome::leave(Next::ParametersMenu);
          default: return Outcome::ignore();
        }
      });
}

Next otherMenu(App& app) {
  return runMenu(
      app, false, [&] { drawOtherMenu(app); },
      [&](int c) {
        if (const SettingEntry* e = findEntry(SettingMenu::Other, c)) return changeEntry(app, *e);
        if (c == kKeyEsc) return Outcome::leave(Next::ParametersMenu);
        return Outcome::ignore();
      });
}

}  // namespace kestrune
