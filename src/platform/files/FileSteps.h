#pragma once
// The steps the file functions (Files.h) are made of, for code that names and moves files by its own
// system calls: so that the directory listings the thread's FileState keeps stay current
// (ListingChange), and so that its files bear the names the file functions give (temporaryName).
#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace kestrune {

// The directory part of a path with its final '/' ("" for a name alone), and the last name.
inline std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// "path: " and the system's words for errno.
std::string errnoText(const std::string& path);

// The error number of IoError (Files.h) for a system error number.
int codeForErrno(int e);

// The program's process number, asked of the system once (again in a child made by fork()).
pid_t processId();

// A temporary name of writeFileAtomic's form (see isUnfinishedWriteName) in `dir` (as splitPath
// gives it), with the process's number and `six` as its six characters: letters or digits, the
// third of which may also be a label mark ('+', '-' or '=', a meaning the caller gives it).
std::string temporaryName(const std::string& dir, const std::string& six);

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
  ~ListingChange();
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

// Writes `content` into `fd`, a new file or an old one `oldSize` long (cut to the new length after
// the write). Answers 0, or the error number of the failure.
int writeContent(int fd, const std::string& content, off_t oldSize);

}  // namespace kestrune
