#include "ui/GridScreen.h"

#include <map>
#include <optional>
#include <set>

#include "base/App.h"
#include "evolution/Grid.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace {

const std::string kEmptyCode = "  ";

// The entries of the warrior directory, listed once so that a cell without a file costs no lookup.
struct WarriorFiles {
  std::set<std::string> names;
  // Lower-case name -> the first name in name order that matches it without regard to case.
  std::map<std::string, std::string> byLowerName;

  explicit WarriorFiles(const std::string& dir) {
    for (const std::string& name : listDirectory(dir)) {
      names.insert(name);
      byLowerName.emplace(lowerCase(name), name);
    }
  }
  // The file that a case-insensitive lookup of `name` finds: the exact spelling first.
  std::optional<std::string> find(const std::string& name) const {
    if (names.count(name)) return name;
    auto it = byLowerName.find(lowerCase(name));
    if (it == byLowerName.end()) return std::nullopt;
    return it->second;
  }
};

// The lineage code of one cell as its warrior file gives it; "  " when the file is missing,
// unreadable or too short to hold a code.
std::string readCellCode(const std::string& dir, const WarriorFiles& files, int x, int y) {
  std::optional<std::string> file = files.find(cellCode(x, y) + ".red");
  if (!file) return kEmptyCode;
  try {
    std::optional<std::string> code = readLineageCode(dir + "/" + *file);
    if (!code || code->size() < 2) return kEmptyCode;
    return code->substr(0, 2);
  } catch (const std::exception&) {
    return kEmptyCode;  // the failure belongs to this one cell: it shows empty
  }
}

void printRow(ScreenModel& screen, int row, char32_t left, char32_t fill, char32_t right, int inner) {
  screen.locate(row, 1);
  screen.print("  ");
  screen.print(left);
  for (int i = 0; i < inner; ++i) screen.print(fill);
  screen.print(right);
}

// The two characters of a code, one screen cell each whatever bytes they are.
void printCode(ScreenModel& screen, const std::string& code) {
  for (int i = 0; i < 2; ++i) screen.print(static_cast<char32_t>(static_cast<unsigned char>(code[i])));
}

}  // namespace

void drawGridScreen(App& app) {
  ScreenModel& screen = app.screen;
  const int g = app.settings.grid();
  screen.locate(1, 1);
  screen.setCursorVisible(false);
  // The clear fills the screen with the colours in effect: select light grey on black first, so that
  // a cell colour left over from an earlier drawing never tints the screen.
  screen.colour(kLightGrey, kBlack);
  screen.clear();
  screen.colour(kLightGrey, kBlack);

  printRow(screen, 2, kBoxTopLeft, kBoxHorizontal, kBoxTopRight, 2 * g);
  for (int row = 3; row <= g + 2; ++row) printRow(screen, row, kBoxVertical, U' ', kBoxVertical, 2 * g);
  printRow(screen, g + 3, kBoxBottomLeft, kBoxHorizontal, kBoxBottomRight, 2 * g);

  const bool fromCache = app.run.gridCacheValid;
  std::string dir;
  std::optional<WarriorFiles> files;
  if (!fromCache) {
    dir = resolvePath(app.settings.warriorDir);
    files.emplace(dir);
  }

  for (int x = 1; x <= g; ++x) {
    for (int y = 1; y <= g; ++y) {
      std::string& cached = app.gridCache.at(x, y);
      if (!fromCache) cached = readCellCode(dir, *files, x, y);
      if (cached.size() < 2) cached = kEmptyCode;
      if (cached == kEmptyCode) continue;
      auto [fg, bg] = cellColours(cached);
      screen.locate(y + 2, 2 * x + 2);
      screen.colour(fg, bg);
      printCode(screen, cached);
    }
  }
  app.run.gridCacheValid = true;
}

std::pair<int, int> cellColours(const std::string& code) {
  const int a = code.size() > 0 ? static_cast<unsigned char>(code[0]) : ' ';
  const int b = code.size() > 1 ? static_cast<unsigned char>(code[1]) : ' ';
  int fg = a % 16;
  const int bg = b % 8;
  if (fg == bg) fg = ((a + 1) % 8) + 8;
  return {fg, bg};
}

void showRemoval(App& app, Cell c, const std::string& warriorName) {
  ScreenModel& screen = app.screen;
  screen.locate(8, app.run.menuColumn);
  screen.print("Removing " + warriorName);
  screen.locate(c.y + 2, 2 * c.x + 2);
  screen.colour(kLightGrey, kBlack);
  screen.print("  ");
  screen.locate(app.run.parkRow, app.run.parkColumn);
  app.gridCache.at(c.x, c.y) = "  ";
}

void showNewWarrior(App& app, Cell c, const std::string& warriorName) {
  ScreenModel& screen = app.screen;
  screen.locate(9, app.run.menuColumn);
  screen.print("Creating " + warriorName);
  std::string code = warriorName.substr(0, 2);
  code.resize(2, ' ');
  auto [fg, bg] = cellColours(code);
  screen.locate(c.y + 2, 2 * c.x + 2);
  screen.colour(fg, bg);
  printCode(screen, code);
  screen.colour(kLightGrey, kBlack);
  app.gridCache.at(c.x, c.y) = code;
}

void waitForKey(App& app) {
  app.screen.newLine();
  app.screen.print("       ---- press any key ----");
  app.console.waitKey();
}

void showAbout(App& app) {
  static const char* const kRows[] = {
      "",
      " Kestrune - a program that evolves core-warriors",
      " Copyright (c) 2026 the Kestrune authors; battles are fought by pMARS",
      " Version 2.7 - last change November 5, 1999",
      "",
      " Requires PMARS.EXE and PMARSV.EXE 'on the path' or in the",
      " current directory, see www.koth.org/pmars for software and",
      " corewar information. Calls EDIT to edit the warrior used for",
      " birth testing, default test.war contains jmp 0. Put benchmark",
      " warriors in current directory or specify a wildcard mask.",
      " Evolved warriers are created in the 'warcode' directory.",
      " Variables in 'kestrune.def', delete to restore defaults.",
      "",
      " Free software under the MIT License: use, copy, change and give it",
      " away freely, keeping the copyright notice. It comes with no warranty.",
      "",
  };
  app.screen.clear();
  for (const char* row : kRows) app.screen.printLine(row);
  waitForKey(app);
}

}  // namespace kestrune
