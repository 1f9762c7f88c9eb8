/*
 * Turns cells into paths and tags and leaves the file work to StoreFiles, so the mark a hidden
 * name carries is chosen here: '-' on staging, '+' on setting aside. A staged newborn ends in
 * reveal, or passes through retagAsSetAside and is then handled like a warrior set aside, by
 * restore or a letGoOf call. removePopulation stands apart: it needs no store and works straight
 * on the directory.
 */
#include "evolution/WarriorStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/App.h"
#include "evolution/Grid.h"
#include "evolution/StoreFilesInternal.h"
#include "platform/files/FileSteps.h"
#include "platform/files/Files.h"

namespace kestrune {

std::string cellTag(Cell c, char mark) { return cellCode(c.x, c.y) + mark; }

// Reads back the cell part of cellTag: "Bc+" gives x 2, y 3. The mark is not looked at, so a
// caller that cares tests it itself. The length test must come first, as the characters are then
// indexed unchecked.
std::optional<Cell> cellOfTag(const Settings& s, const std::string& tag) {
  if (tag.size() != kHiddenTagLength) return std::nullopt;
  const Cell c{tag[0] - 'A' + 1, tag[1] - 'a' + 1};
  if (c.x < 1 || c.x > s.grid() || c.y < 1 || c.y > s.grid()) return std::nullopt;
  return c;
}

// Settings are held by reference, so they must outlive the store.
WarriorStore::WarriorStore(const Settings& s) : s_(s), files_(std::make_unique<StoreFiles>()) {}

// Defined here because the header only declares StoreFiles, and unique_ptr needs the whole type to
// delete it.
WarriorStore::~WarriorStore() = default;

std::string WarriorStore::path(Cell c) const { return warriorPath(s_, c); }

void WarriorStore::write(Cell c, const std::vector<std::string>& lines) { writeLinesAtomic(path(c), lines); }

std::string WarriorStore::stage(Cell c, const std::vector<std::string>& lines) {
  return files_->writeHidden(path(c), joinLines(lines), cellTag(c, '-'));
}

void WarriorStore::reveal(const std::string& hidden, Cell c, bool keepHidden) {
  files_->revealHidden(hidden, path(c), keepHidden);
}

std::string WarriorStore::retagAsSetAside(const std::string& hidden, Cell c, bool keepHidden) {
  return files_->retagHidden(hidden, cellTag(c, '+'), keepHidden);
}

std::optional<SetAsideFile> WarriorStore::setAside(Cell c) { return files_->setAside(path(c), cellTag(c, '+')); }

bool WarriorStore::restore(const SetAsideFile& file) { return putBack(file); }

void WarriorStore::letGoOf(const SetAsideFile& file) { files_->letGoOf(file); }

void WarriorStore::letGoOfTogether(const SetAsideFile& first, const SetAsideFile& second) {
  files_->letGoOfTogether(first, second);
}

std::optional<std::pair<SetAsideFile, SetAsideFile>> WarriorStore::setAsideBoth(Cell first, Cell second) {
  std::optional<SetAsideFile> a = setAside(first);
  if (!a) return std::nullopt;
  if (std::optional<SetAsideFile> b = setAside(second)) return std::pair{std::move(*a), std::move(*b)};
  if (!restore(*a)) letGoOf(*a);  // (its name taken meanwhile: it goes as it was to go)
  return std::nullopt;
}

void WarriorStore::remove(Cell c) {
  deleteWarriorFile(s_, c, [this](const std::string& p) { return files_->retire(p); });
}

bool WarriorStore::retire(const std::string& path) { return files_->retire(path); }

bool WarriorStore::readable(const std::string& path) { return canOpenForReading(path); }

// The qualified name matters: a bare removeFile would call this member again without end.
bool WarriorStore::removeFile(const std::string& path) { return kestrune::removeFile(path); }

int WarriorStore::dropSpares() { return files_->dropSpares(); }

bool WarriorStore::isHidden(const std::string& path) { return isUnfinishedWriteName(splitPath(path).second); }

namespace {

// The names the program gives the files it keeps in the warrior directory: a warrior file of a cell
// (two letters A to U and ".red", in any case), the population file, the restart file, and the
// hidden files of the store.
bool isPopulationFile(const App& app, const std::string& name) {
  // Letters up to U count whatever the grid's present size, so "Ut.red" goes even when the grid is
  // smaller.
  auto cellLetter = [](char c) { return (c >= 'A' && c <= 'U') || (c >= 'a' && c <= 'u'); };
  if (name.size() == 6 && cellLetter(name[0]) && cellLetter(name[1]) && equalsIgnoreCase(name.substr(2), ".red"))
    return true;
  if (WarriorStore::isHidden(name)) return true;
  return equalsIgnoreCase(name, splitPath(app.settings.populationFile).second) ||
         equalsIgnoreCase(name, splitPath(app.restartFile()).second);
}

}  // namespace

std::optional<std::string> removePopulation(const App& app) {
  const std::string dir = app.settings.warriorDir;
  std::string real = resolvePath(dir);
  struct stat st;
  // lstat looks at a link itself; stat would follow it, and the loop below would empty the
  // directory it points to.
  if (::lstat(real.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    kestrune::removeFile(real);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  for (const std::string& name : listDirectory(real)) {
    if (!isPopulationFile(app, name)) continue;
    const std::string path = real + "/" + name;
    if (kestrune::removeFile(path)) continue;
    // Kept before lstat, which may overwrite errno and with it the reason the message gives.
    const int error = errno;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;  // gone, or a folder of the user's
    // The first such failure ends the loop: files already removed stay removed, and the directory
    // is left.
    return " Cannot remove " + dir + "/" + name + ": " + std::strerror(error);
  }
  removeDirectory(real);
  return std::nullopt;
}

}  // namespace kestrune
