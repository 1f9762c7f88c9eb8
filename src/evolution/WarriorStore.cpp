#include "evolution/WarriorStore.h"

#include "evolution/Grid.h"
#include "platform/files/Files.h"

namespace kestrune {

WarriorStore::WarriorStore(const Settings& s) : s_(s) {}

std::string WarriorStore::path(Cell c) const { return warriorPath(s_, c); }

// The tag of a hidden file of the cell (see hiddenTag): '+' a warrior set aside, to go back into the
// cell; '-' a newborn not yet applied.
std::string WarriorStore::tagOf(Cell c, char mark) { return cellCode(c.x, c.y) + mark; }

void WarriorStore::write(Cell c, const std::vector<std::string>& lines) { writeLinesAtomic(path(c), lines); }

std::string WarriorStore::writeAhead(Cell c, const std::vector<std::string>& lines) {
  return files_.writeHidden(path(c), joinLines(lines), tagOf(c, '-'));
}

void WarriorStore::reveal(const std::string& hidden, Cell c, bool keepHidden) {
  files_.revealHidden(hidden, path(c), keepHidden);
}

std::string WarriorStore::retagAsSetAside(const std::string& hidden, Cell c, bool keepHidden) {
  return files_.retagHidden(hidden, tagOf(c, '+'), keepHidden);
}

std::optional<SetAsideFile> WarriorStore::setAside(Cell c) { return files_.setAside(path(c), tagOf(c, '+')); }

std::optional<std::pair<SetAsideFile, SetAsideFile>> WarriorStore::setAsideBoth(Cell first, Cell second) {
  std::optional<SetAsideFile> a = setAside(first);
  if (!a) return std::nullopt;
  if (std::optional<SetAsideFile> b = setAside(second)) return std::pair{std::move(*a), std::move(*b)};
  if (!putBack(*a)) letGoOf(*a);  // (its name taken meanwhile: it goes as it was to go)
  return std::nullopt;
}

void WarriorStore::remove(Cell c) {
  deleteWarriorFile(s_, c, [this](const std::string& p) { return files_.retire(p); });
}

bool WarriorStore::isHidden(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return isUnfinishedWriteName(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace kestrune
