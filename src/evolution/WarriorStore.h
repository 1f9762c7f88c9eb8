#pragma once
// The evolution's one door to the warrior files: what it reads of them (kept while a file is
// unchanged), the newborns it writes under hidden names ahead of their turn, the warriors it sets
// aside before a battle's turn, and the files of removed warriors it keeps as spares for newborns.
//
// Not synchronised: only the engine's thread uses a store, and while it is alive the file functions
// of that thread keep their listings and spares in it (FileState), so no other thread sees them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "genome/WarriorFile.h"
#include "genome/WarriorReads.h"
#include "platform/files/FileState.h"

namespace kestrune {

struct Settings;

class WarriorStore {
 public:
  explicit WarriorStore(const Settings& s);

  // The cell's warrior file (warriorPath).
  std::string path(Cell c) const;

  // As readWarriorStart and readWarriorName, answered from what was read while the file is unchanged.
  std::optional<WarriorStart> start(const std::string& path) { return reads_.start(path); }
  std::optional<std::string> name(const std::string& path) { return reads_.name(path); }

  // The cell's warrior, written under its name.
  void write(Cell c, const std::vector<std::string>& lines);
  // The cell's newborn written ahead of its turn under a hidden name (answered), one the next start
  // deletes. Throws IoError naming the cell's file.
  std::string writeAhead(Cell c, const std::vector<std::string>& lines);
  // A newborn written ahead takes the cell's name; `keepHidden` keeps the hidden name as a second one
  // (a run may still open it). Throws IoError.
  void reveal(const std::string& hidden, Cell c, bool keepHidden);
  // A newborn written ahead becomes a warrior set aside for its cell (its new hidden name, answered).
  std::string retagAsSetAside(const std::string& hidden, Cell c, bool keepHidden);

  // The cell's warrior moved under a hidden name that says which cell it goes back to; nothing when
  // it cannot be (the file is untouched then).
  std::optional<SetAsideFile> setAside(Cell c);
  bool putBack(const SetAsideFile& file) { return kestrune::putBack(file); }
  // A file set aside or written ahead is deleted for good, kept as a spare for a newborn.
  void letGoOf(const SetAsideFile& file) { files_.letGoOf(file); }
  // The two files a battle set aside are deleted for good at once: a kill on the way leaves the next
  // start both to put back or neither.
  void letGoOfTogether(const SetAsideFile& first, const SetAsideFile& second) { files_.letGoOfTogether(first, second); }
  // Both cells' warriors set aside, for a battle that removes both (letGoOfTogether); nothing, and
  // both as they were, when either cannot be.
  std::optional<std::pair<SetAsideFile, SetAsideFile>> setAsideBoth(Cell first, Cell second);

  // Deletes the cell's warrior, its file kept as a spare; throws IoError when it is still there
  // afterwards.
  void remove(Cell c);
  // Deletes the file, kept as a spare; false when it could not be (or was not there).
  bool retire(const std::string& path) { return files_.retire(path); }
  // Whether a regular file by that name can be read (a delete that failed left it).
  static bool readable(const std::string& path) { return canOpenForReading(path); }
  // Deletes a file for good (a hidden name, a warrior not applied).
  bool removeFile(const std::string& path) { return kestrune::removeFile(path); }
  // Deletes the spares left.
  int dropSpares() { return files_.dropSpares(); }

  // Whether a path is one of the hidden names the store gives.
  static bool isHidden(const std::string& path);

 private:
  static std::string tagOf(Cell c, char mark);

  const Settings& s_;
  FileState files_;
  WarriorReads reads_;
};

}  // namespace kestrune
