// The store's spares, warriors set aside and hidden newborns (StoreFilesInternal.h).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "evolution/StoreFilesInternal.h"
#include "platform/files/FileSteps.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace {

constexpr std::size_t kMostSpares = 64;

uid_t ownUid() {
  static const uid_t uid = ::geteuid();
  return uid;
}

// An unfinished-write name of this process: the PID and six letters or digits counted up, no other
// file has had; or, with a tag (see hiddenTag), the tag and three counted ones, which come round
// again after a quarter of a million names of one tag (a name that is still there is passed over by
// whoever makes the file).
//
// One counter for the whole process, not one per store: the names carry only the PID, and the
// stores of two threads put their hidden files into the same working directory, so two counters
// would hand out the same names. Atomic, as any thread may count.
std::string nextSpareName(const std::string& tag = "") {
  static std::atomic<std::uint64_t> counter{0};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  std::string six(6, '0');
  for (int i = 5; i >= 0; --i) {
    six[static_cast<std::size_t>(i)] = kDigits[n % 62];
    n /= 62;
  }
  if (tag.size() == kHiddenTagLength) six.replace(0, kHiddenTagLength, tag);
  return temporaryName("", six);
}

// Tries a few names of `tag` for `make` (which answers false with errno set when it fails), passing
// over the names already taken. False with errno set when none would do.
template <class Make>
bool withFreeName(const std::string& dir, const std::string& tag, std::string& name, Make make) {
  for (int tries = 0; tries < 8; ++tries) {
    name = dir + nextSpareName(tag);
    if (make(name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

StoreFiles::StoreFiles() { state_.reuseFrom(this); }

StoreFiles::~StoreFiles() {
  dropSpares();
  state_.reuseFrom(nullptr);
}

// Moves the file `real` (whose status is `st`) to an unfinished-write name, if it is a regular file
// of the program's own with no other name: only such a file may be written again or put back.
// Nothing when it is not, or when the move fails (the file is then where it was). The name is one
// of the working directory where the file can go there, else one of its own directory: a rename
// within a directory of hundreds of warriors has the file system (ext4 here) search it for the new
// name and again for room to put it, while the working directory holds a few entries; the file comes
// back (a birth, a put back) by another move between the two.
//
// The move is a second name made and the first one deleted: the system then keeps the name deleted
// as known to be free, so the next look at it (the cell, empty now) is answered without a search
// through the directory, which a rename leaves it to make. A kill between the two leaves the file
// under both names: the next start deletes the hidden one (one tagged for a cell finds the cell
// taken), and the file stays where it was. Where the system makes no second names, a rename.
std::optional<SetAsideFile> StoreFiles::moveAside(const std::string& real, const struct stat& st,
                                                  const std::string& tag) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ownUid()) return std::nullopt;
  const std::string dir = splitPath(real).first;
  ListingChange change(dir);
  auto movedTo = [&](const std::string& aside) -> std::optional<SetAsideFile> {
    change.finishMove(real, aside);
    return SetAsideFile{real, aside, static_cast<unsigned>(st.st_mode & 07777), static_cast<long long>(st.st_size)};
  };
  auto moveTo = [&](const std::string& aside) {
    if (::link(real.c_str(), aside.c_str()) == 0) {
      if (::unlink(real.c_str()) == 0) return true;
      const int e = errno;
      ::unlink(aside.c_str());
      errno = e;
      return false;
    }
    if (errno == EEXIST || errno == ENOENT) return false;
    return ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
  };
  std::string aside;
  if (!dir.empty() && keepsItsOwnSpares_.count(dir) == 0) {
    if (withFreeName("", tag, aside, moveTo)) return movedTo(aside);
    if (errno == ENOENT) return std::nullopt;  // gone meanwhile
    keepsItsOwnSpares_.insert(dir);
  }
  if (!withFreeName(dir, tag, aside, moveTo)) return std::nullopt;
  return movedTo(aside);
}

// Where the hidden files and spares of the directory `dir` are kept: the working directory ("") where
// a file can be moved between the two (the same file system, a working directory that may be written),
// else `dir` itself.
std::string StoreFiles::hiddenPlaceFor(const std::string& dir) {
  if (dir.empty() || keepsItsOwnSpares_.count(dir) != 0) return dir;
  if (sharesTheWorkingDirectory_.count(dir) != 0) return "";
  struct stat here, there;
  if (::stat(".", &here) != 0 || ::stat(dir.c_str(), &there) != 0 || here.st_dev != there.st_dev) {
    keepsItsOwnSpares_.insert(dir);
    return dir;
  }
  sharesTheWorkingDirectory_.insert(dir);
  return "";
}

bool StoreFiles::has(const std::string& dir) const {
  for (const Spare& spare : spares_)
    if (spare.dir == dir) return true;
  return false;
}

int StoreFiles::take(const std::string& dir, std::size_t size, std::optional<ReusedFile>& taken) {
  std::optional<Spare> spare;
  const int fd = takeSpare(dir, size, spare);
  if (fd >= 0) taken = ReusedFile{spare->path, spare->mode, spare->size};
  return fd;
}

int StoreFiles::takeSpare(const std::string& dir, std::size_t size, std::optional<Spare>& taken) {
  auto& all = spares_;
  const off_t wanted = static_cast<off_t>(size);
  std::size_t best = all.size();
  for (std::size_t i = all.size(); i-- > 0;) {
    if (all[i].dir != dir) continue;
    if (best == all.size()) {
      best = i;
      continue;
    }
    const off_t b = all[best].size, c = all[i].size;
    const bool better = b > wanted ? c < b : (c <= wanted && c > b);
    if (better) best = i;
  }
  if (best == all.size()) return -1;
  Spare spare = std::move(all[best]);
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(best));
  const int fd = ::open(spare.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ownUid()) {
    spare.size = st.st_size;
    spare.mode = st.st_mode & 07777;
    taken = std::move(spare);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  removeFile(spare.path);
  return -1;
}

bool StoreFiles::retire(const std::string& path) {
  struct stat st;
  const auto [real, found] = lookUp(path, st);
  if (!found || S_ISDIR(st.st_mode)) return false;
  if (spares_.size() < kMostSpares) {
    if (std::optional<SetAsideFile> aside = moveAside(real, st, "")) {
      letGoOf(*aside);
      return true;
    }
  }
  // A link, a file of someone else's, a second name of another file, a file system that cannot
  // rename without replacing: deleted as usual.
  return removeFile(real);
}

int StoreFiles::dropSpares() {
  keepsItsOwnSpares_.clear();  // looked at again by the next evolution
  int removed = 0;
  std::vector<Spare> all;
  all.swap(spares_);
  for (const Spare& spare : all)
    if (removeFile(spare.path)) ++removed;
  return removed;
}

std::optional<SetAsideFile> StoreFiles::setAside(const std::string& path, const std::string& tag) {
  struct stat st;
  const auto [real, found] = lookUp(path, st);
  if (!found) return std::nullopt;
  return moveAside(real, st, tag);
}

bool putBack(const SetAsideFile& file) {
  ListingChange change(splitPath(file.path).first);
  if (::renameat2(AT_FDCWD, file.aside.c_str(), AT_FDCWD, file.path.c_str(), RENAME_NOREPLACE) != 0) return false;
  change.finishMove(file.aside, file.path);
  return true;
}

void StoreFiles::letGoOf(const SetAsideFile& file) {
  std::string spare = file.aside;
  if (spares_.size() >= kMostSpares) {
    removeFile(spare);
    return;
  }
  const auto [spareDir, spareName] = splitPath(spare);
  if (!hiddenTag(spareName).empty()) {
    // A spare says nothing of where it came from: the tag is given up first, or the file.
    std::string plain;
    if (!withFreeName(spareDir, "", plain, [&](const std::string& to) {
          return ::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
        })) {
      removeFile(spare);
      return;
    }
    spare = plain;
  }
  spares_.push_back(
      Spare{splitPath(file.path).first, spare, static_cast<mode_t>(file.mode), static_cast<off_t>(file.size)});
}

void StoreFiles::letGoOfTogether(const SetAsideFile& first, const SetAsideFile& second) {
  auto toBePutBack = [](const SetAsideFile& f) {
    const std::string tag = hiddenTag(splitPath(f.aside).second);
    return !tag.empty() && tag.back() == '+';
  };
  // Where one of them would not be put back anyway, the other's own rename decides.
  if (toBePutBack(first) && toBePutBack(second)) {
    std::string base = splitPath(first.aside).second;
    base[tagMarkAt(base)] = '=';
    const std::string dir = splitPath(second.aside).first;
    const std::string marked = dir + base;
    ListingChange change(dir);
    if (::renameat2(AT_FDCWD, second.aside.c_str(), AT_FDCWD, marked.c_str(), RENAME_NOREPLACE) == 0) {
      change.finishMove(second.aside, marked);
      letGoOf(first);
      SetAsideFile given = second;
      given.aside = marked;
      letGoOf(given);
      return;
    }
    change.unchanged();
  }
  letGoOf(first);
  letGoOf(second);
}

std::string hiddenTag(const std::string& name) {
  if (!isUnfinishedWriteName(name)) return "";
  const std::size_t at = tagMarkAt(name);
  const char mark = name[at];
  return mark == '+' || mark == '-' || mark == '=' ? name.substr(at + 1 - kHiddenTagLength, kHiddenTagLength)
                                                   : std::string();
}

std::string StoreFiles::writeHidden(const std::string& path, const std::string& content, const std::string& tag) {
  const std::string dir = splitPath(path).first;
  auto failure = [&](int e) {
    errno = e;
    return IoError(codeForErrno(e), errnoText(path));
  };
  std::string hidden;
  int fd = -1;
  std::optional<Spare> spare;
  const int spareFd = takeSpare(dir, content.size(), spare);
  if (spareFd >= 0) {
    // A spare keeps its name, which the next start deletes as it deletes one with the tag: a rename
    // saved on the evolution's hot path.
    hidden = spare->path;
    fd = spareFd;
    if (spare->mode != 0644) ::fchmod(fd, 0644);
  }
  if (fd < 0) {
    auto create = [&](const std::string& name) {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      return fd >= 0;
    };
    std::string place = hiddenPlaceFor(dir);
    if (!withFreeName(place, tag, hidden, create)) {
      const int e = errno;
      if (place == dir) throw failure(e);
      // A working directory that takes no new file: beside the warriors, from now on.
      keepsItsOwnSpares_.insert(dir);
      place = dir;
      if (!withFreeName(place, tag, hidden, create)) throw failure(errno);
    }
    ::fchmod(fd, 0644);  // whatever the umask
  }
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(hidden.c_str());
    throw failure(e);
  };
  if (const int e = writeContent(fd, content, spare ? spare->size : 0)) fail(e);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(hidden.c_str());
    throw failure(e);
  }
  return hidden;
}

void StoreFiles::revealHidden(const std::string& hidden, const std::string& path, bool keepHidden) {
  const auto [dir, base] = splitPath(path);
  ListingChange change(dir);
  if (keepHidden) {
    // A second name; one that stands there already is replaced, as a rename would.
    if (::link(hidden.c_str(), path.c_str()) != 0 &&
        (errno != EEXIST || ::unlink(path.c_str()) != 0 || ::link(hidden.c_str(), path.c_str()) != 0)) {
      change.forget();
      throw IoError(codeForErrno(errno), errnoText(path));
    }
    change.finish(base, true);
    return;
  }
  // The name is made and the hidden one deleted, which costs the system less than a rename into a
  // directory of hundreds of warriors (a rename searches it once more); a kill between the two leaves
  // a second, hidden name that the next start deletes. A name that stands there already (someone
  // else's file) is replaced by a rename, as is every one where the system makes no second names.
  if (::link(hidden.c_str(), path.c_str()) == 0) {
    ::unlink(hidden.c_str());
  } else if (::rename(hidden.c_str(), path.c_str()) != 0) {
    change.unchanged();
    throw IoError(codeForErrno(errno), errnoText(path));
  }
  change.finishMove(hidden, path);
}

std::string StoreFiles::retagHidden(const std::string& hidden, const std::string& tag, bool keepHidden) {
  std::string name;
  const bool done = withFreeName(splitPath(hidden).first, tag, name, [&](const std::string& to) {
    return keepHidden ? ::link(hidden.c_str(), to.c_str()) == 0
                      : ::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
  });
  if (!done) throw IoError(codeForErrno(errno), errnoText(hidden));
  return name;
}

}  // namespace kestrune
