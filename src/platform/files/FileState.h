#pragma once
// What the file functions (Files.h) learn and keep for the thread that makes a FileState, while it is
// alive: the listings of directories, the spares of deleted files, where hidden files go, the
// directories that cannot make unnamed files. The evolution deletes and makes hundreds of warriors a
// second; with these it looks at a directory instead of reading it, and writes a new warrior into a
// removed one's file.
//
// Not synchronised: the thread that made it is the only one that uses it (and its file functions the
// only ones that see it). On a thread without one, nothing is kept from one call to the next.
//
// The hidden files, set-aside files and spares are made here (FileState.cpp); the listings and the
// unnamed writes belong to the general file functions (Files.cpp), which keep them in the state too.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files/Files.h"

namespace kestrune {

// A file moved out of the way (FileState::setAside): gone from its name to all appearances, yet still
// there to be put back (putBack) or let go of for good (FileState::letGoOf). The evolution decides a
// battle's removals as soon as its outcome is certain, before the attempts ahead of it are done;
// should those never be done (a stop, a failure), the files it removed are put back.
struct SetAsideFile {
  std::string path;   // the name it had
  std::string aside;  // the unfinished-write name it has now (see isUnfinishedWriteName, FileState)
  unsigned mode = 0;
  long long size = 0;
};
// Gives the file its name back; false (the file stays aside) when the name has been taken meanwhile
// or the move fails.
bool putBack(const SetAsideFile& file);
// Hidden files that say what they are, for whatever looks at them after the program that made them
// has gone (a kill, a power loss): the six characters of the unfinished-write name begin with a tag
// of kHiddenTagLength characters, letters or digits ending in '+' or '-', that the maker chooses;
// three counted ones follow. The evolution marks so a warrior set aside ahead of its turn (which cell
// it goes back to) and a newborn written ahead of its turn (which the next start deletes). A tag
// ending in '=' is one letGoOfTogether gives: the file was deleted for good together with the one
// whose name is the same with '+' (givenUpPartner), which is then not to be put back.
inline constexpr std::size_t kHiddenTagLength = 3;
// The tag of an unfinished-write name, or "" for a name that carries none.
std::string hiddenTag(const std::string& name);
// For the last component of a path whose tag ends in '=': the name of the file it was deleted
// together with (the same with '+'), which may stand in the working directory or beside it. Else "".
std::string givenUpPartner(const std::string& name);
// Deletes the files of `dirs` ("." for the working directory) that a file marked '=' in one of them
// names (givenUpPartner): what letGoOfTogether may leave when the program is killed. Answers those
// that are still there afterwards, with their marked partners ("dir/name", "name" in "."): they are
// neither to be put back nor removed, but looked at again by the next start.
std::set<std::string> deleteGivenUpTogether(const std::vector<std::string>& dirs);

class FileState {
 public:
  // Becomes the state of this thread's file functions until it ends; the one it replaces (if any)
  // comes back then.
  FileState();
  // The spares left are deleted (dropSpares).
  ~FileState();
  FileState(const FileState&) = delete;
  FileState& operator=(const FileState&) = delete;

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
  // `path` on any failure (nothing of it is left then). Faults injected with InjectedWriteFault for
  // `path` apply.
  std::string writeHidden(const std::string& path, const std::string& content, const std::string& tag);
  // Gives the hidden file `hidden` the name `path`, replacing what stands there. With `keepHidden`
  // the hidden name stays as well, a second name of the same file (a run may still be about to open
  // it by that name), to be removed later. Throws IoError naming `path`; the file is then untouched.
  void revealHidden(const std::string& hidden, const std::string& path, bool keepHidden);
  // Gives a hidden file another tag, in the same directory; answers its new name. `keepHidden` as
  // for revealHidden. Throws IoError.
  std::string retagHidden(const std::string& hidden, const std::string& tag, bool keepHidden);

  struct Data;  // what is kept (FilesInternal.h)

 private:
  std::unique_ptr<Data> data_;
  Data* previous_;
};

}  // namespace kestrune
