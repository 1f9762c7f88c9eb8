// What the next start does with the store's hidden files (WarriorStore::recover).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/Settings.h"
#include "evolution/StoreFilesInternal.h"
#include "evolution/WarriorStore.h"
#include "platform/files/FileSteps.h"
#include "platform/files/Files.h"

namespace kestrune {

std::string givenUpPartner(const std::string& name) {
  std::string base = splitPath(name).second;
  const std::string tag = hiddenTag(base);
  if (tag.empty() || tag.back() != '=') return "";
  base[tagMarkAt(base)] = '+';
  return base;
}

std::set<std::string> deleteGivenUpTogether(const std::vector<std::string>& dirs) {
  std::set<std::string> stay;
  auto prefixOf = [](const std::string& dir) { return dir == "." ? std::string() : dir + "/"; };
  for (const std::string& dir : dirs) {
    for (const std::string& name : listDirectory(dir)) {
      const std::string partner = givenUpPartner(name);
      if (partner.empty()) continue;
      for (const std::string& there : dirs) {
        // The name exactly: another spelling is another file.
        const std::string path = prefixOf(there) + partner;
        ListingChange change(splitPath(path).first);
        if (::unlink(path.c_str()) == 0) {
          change.finish(partner, false);
        } else {
          change.unchanged();
          struct stat st;
          if (errno == ENOENT || ::lstat(path.c_str(), &st) != 0) continue;
          stay.insert(path);
          stay.insert(prefixOf(dir) + name);
        }
      }
    }
  }
  return stay;
}

std::set<std::string> putBackSetAsideWarriors(const Settings& s) {
  std::set<std::string> kept;
  const std::vector<std::string> dirs{".", s.warriorDir};
  auto prefixOf = [](const std::string& dir) { return dir == "." ? std::string() : dir + "/"; };
  // A warrior deleted together with another (its partner's name marked '=' says so) is not put back;
  // one that cannot be deleted stays hidden, with its partner, for the next start.
  const std::set<std::string> givenUp = deleteGivenUpTogether(dirs);
  kept.insert(givenUp.begin(), givenUp.end());
  for (const std::string& dir : dirs) {
    const std::string prefix = prefixOf(dir);
    for (const std::string& name : listDirectory(dir)) {
      const std::string tag = hiddenTag(name);
      if (tag.empty() || tag.back() != '+' || givenUp.count(prefix + name) != 0) continue;
      const std::optional<Cell> c = cellOfTag(s, tag);
      if (!c) continue;
      const std::string cell = warriorPath(s, *c);
      if (entryExists(cell)) continue;  // the cell is taken: this one goes
      errno = 0;
      if (!putBack(SetAsideFile{cell, prefix + name}) && errno != EEXIST && errno != ENOENT) kept.insert(prefix + name);
    }
  }
  return kept;
}

void WarriorStore::recover(const Settings& s) {
  // Warriors set aside ahead of their turn go back into their cells first; every other hidden file
  // (a staged newborn, a spare, a write a kill cut short) is then removed.
  const std::set<std::string> kept = putBackSetAsideWarriors(s);
  removeUnfinishedWrites(".", [&](const std::string& name) { return kept.count(name) != 0; });
  const std::string prefix = s.warriorDir + "/";
  removeUnfinishedWrites(s.warriorDir, [&](const std::string& name) { return kept.count(prefix + name) != 0; });
}

}  // namespace kestrune
