#pragma once
// The warrior store: the evolution's one door to the warrior files, and the one part of the program
// that knows how they are kept through a kill or a power loss.
//
// The protocol. Under a cell's name (warcode/Ab.red) stands only a whole warrior whose birth or
// survival the evolution has applied. Everything else is hidden under a temporary name
// (.kestrune-tmp-<pid>-<six>.partial, in the working directory, or beside the warriors where they
// cannot move there), whose first three characters are a tag naming the cell:
//   Ab-  a staged newborn, written ahead of its turn; it takes the cell's name if it is born;
//   Ab+  a warrior pending removal, set aside once a battle's outcome is certain, before its turn;
//        it is let go of when the turn is applied, restored to its cell when it never is;
//   Ab=  a tombstone: the Ab+ file of the same name was let go of together with this one (the two
//        of one battle), so neither is restored;
//   and names without a tag: spares, files of removed warriors kept to be written again as newborns.
// The next start (recover) deletes the Ab+ files a tombstone names, restores every other Ab+ file to
// its cell where the cell's name is free, and deletes all else that is hidden.
//
// Not synchronised: only the engine's thread uses a store, and while it is alive the file functions
// of that thread keep their listings in it and write new warriors into its spares.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "genome/WarriorFile.h"
#include "genome/WarriorReads.h"

namespace kestrune {

struct App;
struct Settings;
class StoreFiles;

// A file moved out of the way (WarriorStore::setAside): gone from its name to all appearances, yet
// still there to be restored or let go of for good. The evolution decides a battle's
// removals as soon as its outcome is certain, before the attempts ahead of it are done; should
// those never be done (a stop, a failure), the files it removed are restored.
struct SetAsideFile {
  std::string path;   // the name it had
  std::string aside;  // the hidden name it has now
  unsigned mode = 0;
  long long size = 0;
};

class WarriorStore {
 public:
  explicit WarriorStore(const Settings& s);
  ~WarriorStore();
  WarriorStore(const WarriorStore&) = delete;
  WarriorStore& operator=(const WarriorStore&) = delete;

  // The cell's warrior file (warriorPath).
  std::string path(Cell c) const;

  // As readWarriorStart and readWarriorName, answered from what was read while the file is unchanged.
  std::optional<WarriorStart> start(const std::string& path) { return reads_.start(path); }
  std::optional<std::string> name(const std::string& path) { return reads_.name(path); }

  // The cell's warrior, written under its name.
  void write(Cell c, const std::vector<std::string>& lines);
  // The cell's newborn staged: written ahead of its turn under a hidden name (answered), one the
  // next start deletes. Throws IoError naming the cell's file.
  std::string stage(Cell c, const std::vector<std::string>& lines);
  // A staged newborn takes the cell's name; `keepHidden` keeps the hidden name as a second one
  // (a run may still open it). Throws IoError.
  void reveal(const std::string& hidden, Cell c, bool keepHidden);
  // A staged newborn becomes a warrior set aside for its cell (its new hidden name, answered).
  std::string retagAsSetAside(const std::string& hidden, Cell c, bool keepHidden);

  // The cell's warrior set aside, pending its removal: moved under a hidden name that says which
  // cell it goes back to; nothing when it cannot be (the file is untouched then).
  std::optional<SetAsideFile> setAside(Cell c);
  // Restores a file set aside: it gets its name back; false (it stays aside) when the name has been
  // taken meanwhile or the move fails.
  bool restore(const SetAsideFile& file);
  // A file set aside or staged is deleted for good, kept as a spare for a newborn.
  void letGoOf(const SetAsideFile& file);
  // The two files a battle set aside are deleted for good at once (one of them becomes the other's
  // tombstone): a kill on the way leaves the next start both to restore or neither.
  void letGoOfTogether(const SetAsideFile& first, const SetAsideFile& second);
  // Both cells' warriors set aside, for a battle that removes both (letGoOfTogether); nothing, and
  // both as they were, when either cannot be.
  std::optional<std::pair<SetAsideFile, SetAsideFile>> setAsideBoth(Cell first, Cell second);

  // Deletes the cell's warrior, its file kept as a spare; throws IoError when it is still there
  // afterwards.
  void remove(Cell c);
  // Deletes the file, kept as a spare; false when it could not be (or was not there).
  bool retire(const std::string& path);
  // Whether a regular file by that name can be read (a delete that failed left it).
  static bool readable(const std::string& path);
  // Deletes a file for good (a hidden name, a warrior not applied).
  bool removeFile(const std::string& path);
  // Deletes the spares left.
  int dropSpares();

  // Whether a path is one of the hidden names the store gives.
  static bool isHidden(const std::string& path);

  // What an evolution that ended without putting its files in order (a kill, a power loss, a
  // warcode/ that could no longer be written) left hidden, in the working directory and the
  // warriors' directory, brought to the state of the attempts it applied (see the protocol above).
  // A hidden file whose move or delete fails stays for the next start. Only while the working
  // directory's lock is held.
  static void recover(const Settings& s);

 private:
  const Settings& s_;
  std::unique_ptr<StoreFiles> files_;
  WarriorReads reads_;
};

// Removes the population: the files the program keeps in the warrior directory go (a symbolic link
// is removed itself, never what it points to), then the directory, when nothing is left in it.
// Anything else in it, a folder or a file of the user's, stays where it is, and the directory with
// it. A warrior directory that is itself a link is only unlinked. Answers the line that says why
// the population could not be removed, or nothing when it is gone.
std::optional<std::string> removePopulation(const App& app);

}  // namespace kestrune
