#pragma once
// The warrior store's steps on the files themselves (WarriorStore.h tells the protocol): the spares,
// the warriors set aside, the hidden newborns and their tags, and what the next start does with
// what a kill left. For the store's own files only (nothing outside evolution/ includes it but the
// tests).
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "evolution/WarriorStore.h"
#include "platform/files/FileState.h"
#include "platform/files/Files.h"

namespace kestrune {

struct Settings;

// Gives the file its name back; false (the file stays aside) when the name has been taken meanwhile
// or the move fails.
bool putBack(const SetAsideFile& file);
// Hidden files that say what they are, for whatever looks at them after the program that made them
// has gone (a kill, a power loss): the six characters of the unfinished-write name begin with a tag
// of kHiddenTagLength characters, letters or digits ending in '+' or '-', that the maker chooses;
// three counted ones follow. The store marks so a warrior set aside ahead of its turn (which cell
// it goes back to) and a newborn written ahead of its turn (which the next start deletes). A tag
// ending in '=' is one letGoOfTogether gives, a tombstone: the file was deleted for good together
// with the one whose name is the same with '+' (givenUpPartner), which is then not to be put back.
inline constexpr std::size_t kHiddenTagLength = kTempLabelLength;
// Where the last character of the tag of an unfinished-write name stands (see hiddenTag).
inline std::size_t tagMarkAt(const std::string& name) {
  return name.size() - std::char_traits<char>::length(kTempFileSuffix) - 6 + kHiddenTagLength - 1;
}
// The tag of an unfinished-write name, or "" for a name that carries none.
std::string hiddenTag(const std::string& name);
// The tag of a hidden file of the cell: `mark` '+' a warrior set aside, to go back into the cell;
// '-' a newborn not yet applied.
std::string cellTag(Cell c, char mark);
// The cell a tag names (its first two characters, as cellTag writes them), or nothing when it names
// none of the grid's.
std::optional<Cell> cellOfTag(const Settings& s, const std::string& tag);
// For the last component of a path whose tag ends in '=': the name of the file it was deleted
// together with (the same with '+'), which may stand in the working directory or beside it. Else "".
std::string givenUpPartner(const std::string& name);
// Deletes the files of `dirs` ("." for the working directory) that a file marked '=' in one of them
// names (givenUpPartner): what letGoOfTogether may leave when the program is killed. Answers those
// that are still there afterwards, with their marked partners ("dir/name", "name" in "."): they are
// neither to be put back nor removed, but looked at again by the next start.
std::set<std::string> deleteGivenUpTogether(const std::vector<std::string>& dirs);

// What an evolution that ended without putting its files in order (a kill, a power loss, a warcode/
// that could no longer be written) left hidden, brought to the state of the attempts it applied: a
// warrior set aside ahead of its turn goes back into its cell (its hidden name says which) where the
// cell's name is free, unless it was deleted together with another (one rename says so, for both).
// Answers the hidden files that must stay (the move or delete failed: they are tried again at the
// next start); every other hidden file is for removeUnfinishedWrites, an unapplied newborn's among
// them. Only while the directory's lock is held.
std::set<std::string> putBackSetAsideWarriors(const Settings& s);

// The store's files of one thread: while it is alive the thread's file functions keep their listings
// in it, and the new files they write (writeFileAtomic) go into its spares.
class StoreFiles : private FileReuse {
 public:
  StoreFiles();
  // The spares left are deleted (dropSpares).
  ~StoreFiles() override;
  StoreFiles(const StoreFiles&) = delete;
  StoreFiles& operator=(const StoreFiles&) = delete;

  // Deletes a file as removeFile does, but keeps a regular file of the program's own that has no
  // other name as a spare: it is moved to an unfinished-write name in the working directory (in its
  // own directory where it cannot go there: another file system, a working directory that may not be
  // written), and the next new file writeFileAtomic writes in its directory (not a durable one) goes
  // into it. The working directory holds a few entries, where a directory of warriors holds hundreds
  // that a rename within it searches through. Making a file costs a file system more than rewriting
  // one, an unnamed one too (on ext4 without a journal far more, the more files were deleted lately:
  // new inodes are kept clear of those freed in the last minutes). Answers as removeFile. A program
  // that is killed leaves its spares to the start-up's removal of unfinished writes, in the working
  // directory and the warriors' directory.
  bool retire(const std::string& path);
  // Deletes the spares left (and looks again, at the next removal, where a spare can be kept).
  int dropSpares();

  // Moves a regular file of the program's own with no other name to an unfinished-write name, where
  // retire keeps its spares, whose six characters begin with `tag` (see hiddenTag; "" for none).
  // Nothing (and the file untouched) for anything else, or when the move fails.
  std::optional<SetAsideFile> setAside(const std::string& path, const std::string& tag = "");
  // The file is deleted for good: it becomes a spare of its directory (a tagged name is given up
  // first, so that nothing reads the tag of a file deleted), or is removed.
  void letGoOf(const SetAsideFile& file);
  // Both files are deleted for good as letGoOf deletes each, but so that a kill on the way leaves
  // both to be put back or neither: where both are tagged to be put back ('+'), one rename decides,
  // `second` taking `first`'s name marked '=' (see hiddenTag); then each is let go of, `first` first.
  void letGoOfTogether(const SetAsideFile& first, const SetAsideFile& second);

  // Writes `content` as a hidden file where the spares of `path`'s directory are kept, for a file
  // that is to take `path`'s name later (revealHidden), or never: into one of those spares where there
  // is one (under the spare's name), else into a new file tagged `tag`, a tag that does not ask for a
  // put back ('-'). Either name is one the next start deletes. Answers the name. Throws IoError naming
  // `path` on any failure (nothing of it is left then).
  std::string writeHidden(const std::string& path, const std::string& content, const std::string& tag);
  // Gives the hidden file `hidden` the name `path`, replacing what stands there. With `keepHidden`
  // the hidden name stays as well, a second name of the same file (a run may still be about to open
  // it by that name), to be removed later. Throws IoError naming `path`; the file is then untouched.
  void revealHidden(const std::string& hidden, const std::string& path, bool keepHidden);
  // Gives a hidden file another tag, in the same directory; answers its new name. `keepHidden` as
  // for revealHidden. Throws IoError.
  std::string retagHidden(const std::string& hidden, const std::string& tag, bool keepHidden);

 private:
  // A file of a removed warrior kept for the next write into its directory (retire).
  struct Spare {
    std::string dir;   // as splitPath gives it, with its final '/'
    std::string path;  // its unfinished-write name, in the working directory or in that directory
    mode_t mode = 0;
    off_t size = 0;
  };

  bool has(const std::string& dir) const override;
  int take(const std::string& dir, std::size_t size, std::optional<ReusedFile>& taken) override;
  // Opens a spare of `dir` for writing and takes it from the list: the largest of those no longer
  // than `size`, which need not be cut after the write, else the shortest (among equals the newest);
  // -1 when there is none that is still a regular file with one name (it is then forgotten, and
  // deleted if it is there).
  int takeSpare(const std::string& dir, std::size_t size, std::optional<Spare>& taken);
  std::optional<SetAsideFile> moveAside(const std::string& real, const struct stat& st, const std::string& tag);
  std::string hiddenPlaceFor(const std::string& dir);

  FileState state_;
  std::vector<Spare> spares_;
  // Directories whose files could not be moved to the working directory (another file system, a
  // working directory that may not be written): the files set aside stay beside them.
  std::set<std::string> keepsItsOwnSpares_;
  // Directories whose files can be moved to the working directory.
  std::set<std::string> sharesTheWorkingDirectory_;
};

}  // namespace kestrune
