#include "app/ImportCommand.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/HeadlessPlatform.h"
#include "app/WorkingDirectory.h"
#include "base/App.h"
#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "evolution/Grid.h"
#include "evolution/WarriorStore.h"
#include "genome/WarriorFile.h"
#include "platform/Signals.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessPool.h"
#include "simulator/WarriorImport.h"

namespace kestrune {

namespace {

// The cell a --cell value names on a grid of `side` cells: two letters, column then row, in either
// case ("Ab", "ab", "AB").
std::optional<Cell> cellNamed(const std::string& text, int side) {
  if (text.size() != 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::isalpha(static_cast<unsigned char>(text[1])))
    return std::nullopt;
  const int x = std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1;
  const int y = std::tolower(static_cast<unsigned char>(text[1])) - 'a' + 1;
  if (x < 1 || x > side || y < 1 || y > side) return std::nullopt;
  return Cell{x, y};
}

// The grid as the import finds it: which cells hold anything, and the lineages in use.
class GridPlaces {
 public:
  explicit GridPlaces(const Settings& s) : s_(s), side_(s.grid()) {
    for (int x = 1; x <= side_; ++x)
      for (int y = 1; y <= side_; ++y)
        if (std::optional<std::string> code = readLineageCode(warriorPath(s_, x, y))) lineages_.insert(*code);
  }

  // Anything under the cell's name (a warrior, a file of the user's, a directory) keeps it taken.
  bool free(Cell c) const { return !entryExists(warriorPath(s_, c)); }

  std::optional<Cell> firstFree() const {
    for (int x = 1; x <= side_; ++x)
      for (int y = 1; y <= side_; ++y)
        if (free({x, y})) return Cell{x, y};
    return std::nullopt;
  }

  // A lineage no warrior of the grid has: the cell's own code, as for a warrior of a starting
  // population, when it is free; else the first free one in cell order.
  std::string newLineage(Cell c) const {
    const std::string own = cellCode(c.x, c.y);
    if (!lineages_.count(own)) return own;
    for (int x = 1; x <= 26; ++x)
      for (int y = 1; y <= 26; ++y)
        if (!lineages_.count(cellCode(x, y))) return cellCode(x, y);
    return own;  // 676 lineages in a grid of at most 441 cells cannot all be taken
  }

  void taken(const std::string& lineage) { lineages_.insert(lineage); }

 private:
  const Settings& s_;
  int side_;
  std::set<std::string> lineages_;
};

}  // namespace

int runImportCommand(const CommandLine& commandLine) {
  std::optional<WorkdirLock> lock;
  if (std::optional<int> end = claimWorkingDirectory(lock, Claimant::Command)) return *end;
  signals::StopOnSignals signals;

  ProcessPool pool(commandLine.jobs);
  HeadlessPlatform headless(pool);
  App app(headless.platform);
  setBuiltInDefaults(app.settings);
  try {
    loadDefaults(app);
  } catch (const ProgramEnd& end) {
    for (const auto& line : end.lines()) std::fprintf(stderr, "kestrune: %s\n", line.c_str());
    return kExitBadDefaults;
  }
  const Settings& s = app.settings;

  std::optional<Cell> named;
  if (commandLine.cell) {
    named = cellNamed(*commandLine.cell, s.grid());
    if (!named) {
      std::fprintf(stderr, "kestrune: --cell takes a cell of the %dx%d grid (Ab: column A, row b), not '%s'\n",
                   s.grid(), s.grid(), printable(*commandLine.cell).c_str());
      return kExitUsage;
    }
  }
  // A kill during an evolution may have left warriors set aside: they go back into their cells
  // first (and what else it left hidden goes), so that no import takes a cell one of them belongs to.
  if (isDirectory(s.warriorDir)) WarriorStore::recover(s);
  if (canOpenForReading(app.restartFile())) {
    // The creation would write its cells over the imported warriors.
    std::fprintf(stderr,
                 "kestrune: a starting population is being made in %s/ (%s is there): finish it first with "
                 "kestrune evolve --iterations 0\n",
                 s.warriorDir.c_str(), app.restartFile().c_str());
    return kExitUnexpected;
  }

  // Every file is assembled first (on the pool, all at once), then put in in the order given.
  // Only regular files that can be read go to pMARS: a FIFO would hold it up for good.
  std::vector<Command> commands;
  std::vector<std::optional<std::size_t>> run;  // each file's place among the commands
  for (const std::string& file : commandLine.importFiles) {
    if (!canOpenForReading(file)) {
      run.emplace_back();
      continue;
    }
    run.push_back(commands.size());
    commands.push_back(listingCommand(s, file));
  }
  std::optional<std::vector<RunResult>> results = runInOrder(
      pool, commands, {}, [] { return signals::StopOnSignals::requested(); }, signals.wakeFd());
  if (!results) {
    std::fprintf(stderr, "kestrune: import stopped; nothing written\n");
    return 128 + (signals::StopOnSignals::signal() != 0 ? signals::StopOnSignals::signal() : SIGINT);
  }

  GridPlaces places(s);
  int status = kExitNormal;
  for (std::size_t i = 0; i < commandLine.importFiles.size(); ++i) {
    const std::string file = printable(commandLine.importFiles[i]);
    auto refuse = [&](const std::string& reason) {
      std::fprintf(stderr, "kestrune: %s not imported: %s\n", file.c_str(), reason.c_str());
      status = kExitUnexpected;
    };
    if (!run[i]) {
      refuse("cannot be read (no such file, or no regular file)");
      continue;
    }
    const RunResult& listed = (*results)[*run[i]];
    ImportOutcome outcome = importedCode(s, listed.output, listed.errorTail);
    if (!outcome.code) {
      refuse(outcome.refusal.reason);
      continue;
    }
    std::optional<Cell> cell = named;
    if (cell && !places.free(*cell)) {
      refuse("cell " + cellCode(cell->x, cell->y) + " is taken (" + warriorPath(s, *cell) + " is there)");
      continue;
    }
    if (!cell) cell = places.firstFree();
    if (!cell) {
      refuse("no empty cell in " + s.warriorDir + "/");
      continue;
    }
    const std::string lineage = places.newLineage(*cell);
    const std::string name = lineage + cellCode(cell->x, cell->y);
    std::vector<std::string> lines;
    writeWarriorHeader(lines, name);
    lines.insert(lines.end(), outcome.code->lines.begin(), outcome.code->lines.end());
    lines.push_back("end");
    const std::string path = warriorPath(s, *cell);
    try {
      // The directory is made for the first warrior that goes in, not before: a command that
      // refuses every file leaves the working directory as it was.
      if (!isDirectory(s.warriorDir)) {
        makeDirectory(s.warriorDir);
        std::fprintf(stderr, "kestrune: made %s/ for the warriors\n", s.warriorDir.c_str());
      }
      writeLinesAtomic(path, lines, WriteOptions{.durable = true});
    } catch (const std::exception& e) {
      refuse(std::string("cannot write ") + path + ": " + e.what());
      continue;
    }
    places.taken(lineage);
    const std::size_t count = outcome.code->lines.size();
    std::string said = file + ": into " + path + " as " + name + " (\"" + outcome.code->name + "\", " +
                       std::to_string(count) + (count == 1 ? " instruction" : " instructions");
    if (outcome.code->jumpAdded)
      said += ", the first a jump to its start at instruction " + std::to_string(outcome.code->start + 1);
    if (outcome.code->leftOut)
      said += ", its DAT.F $0, $0 at instruction " + std::to_string(*outcome.code->leftOut + 1) + " left out for it";
    if (outcome.code->firstMovedTo)
      said += ", its first instruction moved to instruction " + std::to_string(*outcome.code->firstMovedTo + 1) +
              " for a jump to its start at instruction " + std::to_string(outcome.code->start + 1);
    else if (outcome.code->jumpReplaced)
      said += ", its first DAT.F $0, $0 a jump to its start at instruction " + std::to_string(outcome.code->start + 1);
    said += ")";
    std::printf("%s\n", said.c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kestrune: cannot write what was imported where\n");
    return kExitUnexpected;
  }
  return status;
}

}  // namespace kestrune
