#pragma once
// What the general file functions (Files.cpp) and the hidden files and spares (FileState.cpp) share;
// for those two files only (nothing outside platform/files/ includes it).
//
// Who owns what: a FileState owns all that is kept for its thread (Data below). Files.cpp keeps the
// directories' listings up to date (ListingChange) and notes the directories that refuse unnamed
// files; FileState.cpp keeps the spares and chooses where hidden files go. writeFileAtomic writes a
// new file into a spare (takeSpare), so the spares' list is read on both sides.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files/FileState.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace detail {

// The entries of one directory grouped by their lower-case names, kept while the directory is
// unchanged. A lookup of a file that does not exist (an empty cell, many times a second during the
// evolution) then costs a stat of the directory instead of a read of the whole directory. Changes
// made by others show in the directory's modification time; changes this program makes are applied
// to the listing as they are made (see ListingChange).
struct DirListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, std::set<std::string>> byLowerName;

  bool matches(const struct stat& st) const {
    return device == st.st_dev && inode == st.st_ino && modified.tv_sec == st.st_mtim.tv_sec &&
           modified.tv_nsec == st.st_mtim.tv_nsec;
  }
};

// A file of a removed warrior kept for the next write into its directory (FileState::retire).
struct Spare {
  std::string dir;   // as splitPath gives it, with its final '/'
  std::string path;  // its unfinished-write name, in the working directory or in that directory
  mode_t mode = 0;
  off_t size = 0;
};

}  // namespace detail

struct FileState::Data {
  // The directories' listings (see DirListing), by listingKey. Files.cpp.
  std::unordered_map<std::string, detail::DirListing> listings;
  // The directories (as splitPath gives them) where the system has refused an unnamed file: a file
  // system without them, a kernel that does not know them, no /proc to link them by. Their new files
  // are written through named temporary files. Files.cpp.
  std::set<std::string> refusedDirs;
  // FileState.cpp; writeFileAtomic takes from it.
  std::vector<detail::Spare> spares;
  // Directories whose files could not be moved to the working directory (another file system, a
  // working directory that may not be written): the files set aside stay beside them. FileState.cpp.
  std::set<std::string> keepsItsOwnSpares;
  // Directories whose files can be moved to the working directory. FileState.cpp.
  std::set<std::string> sharesTheWorkingDirectory;
};

namespace detail {

// The state of the thread's FileState, or null when it has none: then nothing is kept from one call
// to the next (every listing is read when needed, no spare is there, each new file tries to be
// unnamed).
extern constinit thread_local FileState::Data* tState;

inline std::unordered_map<std::string, DirListing>* listings() { return tState ? &tState->listings : nullptr; }

inline std::string listingKey(const std::string& dir) { return dir.empty() ? "." : dir; }

// The directory part of a path with its final '/' ("" for a name alone), and the last name.
inline std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

inline std::string errnoText(const std::string& path) { return path + ": " + std::strerror(errno); }

int codeForErrno(int e);

// One entry added to or removed from a directory by this program. Made before the change: it notes
// whether the directory's listing was current. Once the change is done, `finish` brings a current
// listing up to date; in every other case (a failure on the way, a listing already behind) the
// listing is dropped and read again when next needed.
class ListingChange {
 public:
  // Looks at the directory to tell.
  explicit ListingChange(const std::string& dir);
  // For a caller that has just looked at the directory itself (a stat of it, the listing compared
  // with it or read after it): whether the listing was current at that look.
  ListingChange(const std::string& dir, bool current);
  ~ListingChange() {
    if (!finished_ && listings()) listings()->erase(key_);
  }
  ListingChange(const ListingChange&) = delete;
  ListingChange& operator=(const ListingChange&) = delete;

  // The directory may have been changed by someone else since the look (a name taken meanwhile): the
  // listing is read again when next needed.
  void forget() { current_ = false; }
  // Nothing was changed after all (a delete that found nothing): the listing stays as it is.
  void unchanged() { finished_ = true; }
  void finish(const std::string& name, bool added) { finish({{name, added}}); }
  // Several names added (true) or gone (false), as a rename makes one go and another appear.
  void finish(std::initializer_list<std::pair<std::string, bool>> changes);
  // A rename from `from` to `to` (paths): the names in this directory go and come; the other
  // directory's listing, if kept, is dropped.
  void finishMove(const std::string& from, const std::string& to);

 private:
  // Another spelling of a path may name the same directory: the listings kept for other paths that
  // name it (the device and inode of `st`, this directory's status) are dropped, all of them when it
  // could not be looked at. The listings of other directories stay.
  void dropOtherSpellings(const struct stat* st);

  std::string key_;
  bool current_ = false;
  bool finished_ = false;
};

// The entry a path names (resolvePath's), with its status when there is one: one lstat when the
// name is there as written.
std::pair<std::string, bool> lookUp(const std::string& path, struct stat& st);

// Writes `content` for the file `path` into `fd`, a new file or a spare `oldSize` long (cut to the
// new length after the write). Answers 0, or the error number of the failure; a fault injected for
// `path` (InjectedWriteFault) is a write the system refuses part way.
int writeContent(int fd, const std::string& path, const std::string& content, off_t oldSize);

// The program's process number (FileState.cpp, beside the hidden names that carry it).
pid_t processId();

// Whether the thread keeps a spare of `dir`.
bool hasSpare(const std::string& dir);
// Opens a spare of `dir` for writing and takes it from `state`'s list: the largest of those no
// longer than `size`, which need not be cut after the write, else the shortest (among equals the
// newest); -1 when there is none that is still a regular file with one name (it is then forgotten,
// and deleted if it is there).
int takeSpare(FileState::Data* state, const std::string& dir, std::size_t size, std::optional<Spare>& taken);

}  // namespace detail

}  // namespace kestrune
