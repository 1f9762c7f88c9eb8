#include "platform/files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/files/FileSteps.h"
#include "platform/files/FilesInternal.h"

namespace kestrune {

using namespace detail;

int codeForErrno(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTDIR: return kErrorPathNotFound;
    default: return kErrorPathAccess;
  }
}

std::string errnoText(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string temporaryName(const std::string& dir, const std::string& six) {
  return dir + kTempFilePrefix + std::to_string(processId()) + "-" + six + kTempFileSuffix;
}

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

ListingChange::ListingChange(const std::string& dir) : key_(listingKey(dir)) {
  auto* all = listings();
  if (!all || all->empty()) return;
  auto it = all->find(key_);
  struct stat st;
  const bool looked = ::stat(key_.c_str(), &st) == 0;
  current_ = looked && it != all->end() && it->second.matches(st);
  dropOtherSpellings(looked ? &st : nullptr);
}

ListingChange::ListingChange(const std::string& dir, bool current) : key_(listingKey(dir)), current_(current) {
  auto* all = listings();
  if (!all || all->size() <= all->count(key_)) return;
  struct stat st;
  dropOtherSpellings(::stat(key_.c_str(), &st) == 0 ? &st : nullptr);
}

ListingChange::~ListingChange() {
  if (!finished_ && listings()) listings()->erase(key_);
}

void ListingChange::finish(std::initializer_list<std::pair<std::string, bool>> changes) {
  finished_ = true;
  auto* all = listings();
  if (!all) return;
  auto it = all->find(key_);
  if (it == all->end()) return;
  struct stat st;
  if (!current_ || ::stat(key_.c_str(), &st) != 0) {
    all->erase(it);
    return;
  }
  auto& names = it->second.byLowerName;
  for (const auto& [name, added] : changes) {
    const std::string lower = lowerCase(name);
    if (added) {
      names[lower].insert(name);
    } else if (auto found = names.find(lower); found != names.end()) {
      found->second.erase(name);
      if (found->second.empty()) names.erase(found);
    }
  }
  it->second.modified = st.st_mtim;
}

void ListingChange::finishMove(const std::string& from, const std::string& to) {
  const auto [fromDir, fromName] = splitPath(from);
  const auto [toDir, toName] = splitPath(to);
  const bool fromHere = listingKey(fromDir) == key_, toHere = listingKey(toDir) == key_;
  if (!fromHere || !toHere) {
    if (auto* all = listings()) all->erase(listingKey(fromHere ? toDir : fromDir));
  }
  if (fromHere && toHere)
    finish({{fromName, false}, {toName, true}});
  else if (fromHere)
    finish(fromName, false);
  else if (toHere)
    finish(toName, true);
  else
    unchanged();
}

void ListingChange::dropOtherSpellings(const struct stat* st) {
  auto* all = listings();
  for (auto it = all->begin(); it != all->end();) {
    if (it->first != key_ && (!st || (it->second.device == st->st_dev && it->second.inode == st->st_ino)))
      it = all->erase(it);
    else
      ++it;
  }
}

namespace {

// What a look in a directory's listing found.
enum class Lookup { Found, NoEntry, NoDirectory };

// The listing of the directory `key` (listingKey's), current for `st` (a stat of it just taken):
// the one kept when it matches, else read again (into `scratch` where the thread keeps none). Null
// when the directory cannot be read.
DirListing* currentListing(const std::string& key, const struct stat& st, DirListing& scratch) {
  auto* all = listings();
  DirListing& listing = all ? (*all)[key] : scratch;
  if (!all || !listing.matches(st)) {
    DIR* d = ::opendir(key.c_str());
    if (!d) {
      if (all) all->erase(key);
      return nullptr;
    }
    listing = DirListing{st.st_dev, st.st_ino, st.st_mtim, {}};
    while (dirent* e = ::readdir(d)) listing.byLowerName[lowerCase(e->d_name)].insert(e->d_name);
    ::closedir(d);
  }
  return &listing;
}

// The entry of a listing whose name equals `name` without regard to case: the name as written,
// where it is there (a link that leads nowhere), before any other spelling, and else the first in
// name order, so the choice is stable.
bool findInListing(const DirListing& listing, const std::string& name, std::string& found) {
  auto it = listing.byLowerName.find(lowerCase(name));
  if (it == listing.byLowerName.end()) return false;
  found = it->second.count(name) != 0 ? name : *it->second.begin();
  return true;
}

// Finds an entry of `dir` whose name equals `name` without regard to case (findInListing's choice).
// The directory is looked at once (a stat that tells whether its listing is still current);
// NoDirectory when there is no directory by that name as written.
Lookup findEntry(const std::string& dir, const std::string& name, std::string& found) {
  const std::string key = listingKey(dir);
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Lookup::NoDirectory;
  DirListing scratch;
  const DirListing* listing = currentListing(key, st, scratch);
  if (!listing || !findInListing(*listing, name, found)) return Lookup::NoEntry;
  return Lookup::Found;
}

std::optional<std::string> findEntry(const std::string& dir, const std::string& name) {
  std::string found;
  if (findEntry(dir, name, found) != Lookup::Found) return std::nullopt;
  return found;
}

// Every component of the path matched in turn, for the paths resolveMissing leaves to it.
std::string resolveByComponents(const std::string& path) {
  std::size_t start = path[0] == '/' ? 1 : 0;
  std::string resolved(start, '/');  // an absolute path keeps its leading slash
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::string next;
    if (part.empty() || part == "." || part == "..") {
      next = part;
    } else {
      std::string dir = resolved.empty() ? "." : resolved;
      std::string candidate = resolved + part;
      if (exists(candidate)) {
        next = part;
      } else if (auto m = findEntry(dir, part)) {
        next = *m;
      } else {
        return path;  // nothing matches; keep the name as given
      }
    }
    resolved += next;
    if (slash == std::string::npos) break;
    resolved += '/';
    start = slash + 1;
  }
  return resolved;
}

// resolvePath for a path known not to exist as written. Most often its directory does (an empty
// name, a file about to be written): then one look at the directory's listing answers.
std::string resolveMissing(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || dir == "/") return resolveByComponents(path);
  std::string found;
  switch (findEntry(dir, leaf, found)) {
    case Lookup::Found: return dir + found;
    case Lookup::NoEntry: return path;  // the directory is there as written and has no such name
    case Lookup::NoDirectory: break;
  }
  return resolveByComponents(path);
}

}  // namespace

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

std::string resolvePath(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  return resolveMissing(path);
}

int openRegularFile(const std::string& path, int flags, struct stat* status) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused as not a regular file. The
  // name as written is tried first: only a name that is not there is looked up without regard to
  // case.
  flags |= O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const std::string real = resolveMissing(path);
    if (real != path) fd = ::open(real.c_str(), flags);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (status) *status = st;
  return fd;
}

namespace {

std::optional<std::string> readRegular(const std::string& path, int extraFlags) {
  struct stat st;
  const int fd = openRegularFile(path, extraFlags, &st);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out = readOpenFile(fd, std::string::npos, st);
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) { return readRegular(path, 0); }

std::optional<std::string> readOwnFile(const std::string& path) { return readRegular(path, O_NOFOLLOW); }

OutputEntry outputEntry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return OutputEntry::Missing;
  if (!S_ISREG(st.st_mode)) return OutputEntry::NotAFile;
  return st.st_nlink > 1 ? OutputEntry::SharedFile : OutputEntry::OwnFile;
}

bool canOpenForReading(const std::string& path) {
  const int fd = openRegularFile(path, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<std::string> readOpenFile(int fd, std::size_t limit, const struct stat& status) {
  const std::size_t size = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  std::string out(std::min(limit, size + 1), '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (done >= limit) break;
      // Larger than it was when it was opened.
      out.resize(std::min(limit, std::max<std::size_t>(2 * out.size(), 65536)));
    }
    const std::size_t wanted = out.size() - done;
    const ssize_t n = ::read(fd, out.data() + done, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    // A regular file gives less than was asked for only at its end: once all that it held when it
    // was opened has come, a short read is that end (no further read to find it).
    if (static_cast<std::size_t>(n) < wanted && done >= size) break;
  }
  out.resize(done);
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  bool pending = false;  // characters seen since the last line end
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(cur));
      cur.clear();
      pending = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(cur));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::string followLinks(const std::string& path) {
  std::string current = path;
  // As many links as the kernel itself follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return current;
    if (static_cast<std::size_t>(n) >= buf.size()) {
      // The link changed while it was read: read it again.
      --hops;
      continue;
    }
    std::string target(buf.data(), static_cast<std::size_t>(n));
    if (target.empty()) return current;
    // A relative target is relative to the link's own directory.
    if (target[0] != '/') target = splitPath(current).first + target;
    current = target;
  }
  throw IoError(kErrorPathAccess, path + ": too many levels of symbolic links");
}

std::pair<std::string, bool> lookUp(const std::string& path, struct stat& st) {
  if (path.empty()) return {path, false};
  if (::lstat(path.c_str(), &st) == 0) return {path, true};
  std::string real = resolveMissing(path);
  if (real == path) return {path, false};
  const bool found = ::lstat(real.c_str(), &st) == 0;
  return {std::move(real), found};
}

namespace {

// Writes all of `content`; false with errno set on failure.
bool writeAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int writeContent(int fd, const std::string& content, off_t oldSize) {
  if (!writeAll(fd, content)) return errno;
  const off_t size = static_cast<off_t>(content.size());
  if (oldSize > size && ::ftruncate(fd, size) != 0) return errno;
  return 0;
}

namespace {

// Flushes a directory's entries (after a rename into it). A file system that cannot do it leaves
// the rename as it is: the file is in place either way.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// Whether new files of `dir` are written through named temporary files (FileState::Data::refusedDirs).
bool refusesUnnamed(const std::string& dir) { return tState && tState->refusedDirs.count(dir) != 0; }
void noteRefusal(const std::string& dir) {
  if (tState) tState->refusedDirs.insert(dir);
}

// What stands under the name a file is written to.
struct WriteTarget {
  std::string path;        // the entry written: the name as written, or the spelling found for it
  bool present = false;    // something is there (`st` is its lstat)
  bool confirmed = false;  // looked at by its own name; otherwise the directory's listing alone said so
  struct stat st {};
};

// Finds what a write of `path` replaces (an existing spelling of the name, see resolvePath), with
// as few looks as answer it. One stat of the directory tells whether its listing is current; if so,
// a name it does not hold is taken as new without a look of its own (the link that puts a new file
// in place refuses a name that has appeared meanwhile). Where the listing is behind, the name as
// written is looked at before the directory is read again. `change` is made for the directory with
// what the stat showed; it is empty for the paths the look leaves to resolvePath's general way.
WriteTarget findWriteTarget(const std::string& path, std::optional<ListingChange>& change) {
  WriteTarget t;
  t.path = path;
  const auto [dir, leaf] = splitPath(path);
  const std::string key = listingKey(dir);
  struct stat dirStatus;
  if (leaf.empty() || leaf == "." || leaf == ".." || dir == "/" || ::stat(key.c_str(), &dirStatus) != 0 ||
      !S_ISDIR(dirStatus.st_mode)) {
    std::tie(t.path, t.present) = lookUp(path, t.st);
    t.confirmed = true;
    return t;
  }
  auto* all = listings();
  const bool kept = all && all->count(key) != 0 && all->at(key).matches(dirStatus);
  if (!kept) {
    t.confirmed = true;
    if (::lstat(path.c_str(), &t.st) == 0) {
      t.present = true;
      change.emplace(dir, false);
      return t;
    }
  }
  DirListing scratch;
  const DirListing* listing = currentListing(key, dirStatus, scratch);
  std::string found;
  if (!listing || !findInListing(*listing, leaf, found)) {
    change.emplace(dir, listing != nullptr);
    return t;
  }
  t.path = dir + found;
  t.present = ::lstat(t.path.c_str(), &t.st) == 0;
  // A name the listing holds that is not there: the listing was behind after all.
  change.emplace(dir, t.present);
  t.confirmed = t.present || found == leaf;
  if (!t.present) t.path = path;
  return t;
}

enum class UnnamedWrite { Written, NameTaken, Refused };

// Writes a new file as an unnamed file of `dir` (O_TMPFILE) and links it in under `target` once it
// is whole: a crash on the way leaves nothing, and no temporary name is made or removed. NameTaken
// when something has appeared under the name meanwhile (nothing is changed then); Refused when the
// system cannot do it here (the directory is then noted in refusedDirs where the refusal is one
// of the system's, not of this directory's state). Throws IoError for a failed write, which leaves
// nothing behind.
UnnamedWrite writeUnnamed(const std::string& path, const std::string& target, const std::string& dir,
                          const std::string& content, mode_t mode) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    const int e = errno;
    // EOPNOTSUPP: a file system without unnamed files; EISDIR or EINVAL: a kernel that does not know
    // them. Any other refusal (a missing or read-only directory, a full disk) is left to the named
    // temporary file, which fails or not as a write always has.
    if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL || e == ENOSYS) noteRefusal(dir);
    return UnnamedWrite::Refused;
  }
  auto fail = [&](int error) {
    ::close(fd);
    errno = error;
    throw IoError(codeForErrno(error), errnoText(path));
  };
  // The same permission bits as any new file, whatever the process's umask.
  ::fchmod(fd, mode);
  if (!writeAll(fd, content)) fail(errno);
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EEXIST) return UnnamedWrite::NameTaken;
    // ENOENT with the directory there: no /proc. EXDEV, EPERM, EOPNOTSUPP, EINVAL: a system or file
    // system that does not link unnamed files.
    struct stat st;
    const bool system = e == EXDEV || e == EPERM || e == EOPNOTSUPP || e == EINVAL || e == ENOSYS ||
                        (e == ENOENT && ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0);
    if (system) noteRefusal(dir);
    return UnnamedWrite::Refused;
  }
  if (::close(fd) != 0) {
    // The system reports a failed write only now: the file linked in is not whole.
    const int e = errno;
    ::unlink(target.c_str());
    errno = e;
    throw IoError(codeForErrno(e), errnoText(path));
  }
  return UnnamedWrite::Written;
}

}  // namespace

void writeFileAtomic(const std::string& path, const std::string& content, WriteOptions options) {
  std::optional<ListingChange> change;
  WriteTarget t;
  if (options.throughLinks) {
    t.path = followLinks(resolvePath(path));
    t.present = ::lstat(t.path.c_str(), &t.st) == 0;
    t.confirmed = true;
  } else {
    t = findWriteTarget(path, change);
  }
  const std::string target = t.path;
  const auto [dir, base] = splitPath(target);
  if (!change) change.emplace(dir);
  if (t.present && S_ISDIR(t.st.st_mode)) throw IoError(kErrorPathAccess, path + ": is a directory");
  // A file that is replaced keeps its permission bits; a link replaced by a file, or a new file,
  // gets the usual ones.
  auto modeFor = [](const WriteTarget& w) -> mode_t {
    return w.present && S_ISREG(w.st.st_mode) ? (w.st.st_mode & 07777) : 0644;
  };

  // A new file that need not be flushed (one of many a busy program makes) is written into an old
  // file where its directory has one (below), which costs least; otherwise it is made unnamed and linked in.
  bool nameTaken = false;
  FileReuse* reuse = tState && !options.durable ? tState->reuse : nullptr;
  if (!t.present && !options.durable && !refusesUnnamed(dir) && !(reuse && reuse->has(dir))) {
    switch (writeUnnamed(path, target, dir, content, modeFor(t))) {
      case UnnamedWrite::Written: change->finish(base, true); return;
      case UnnamedWrite::NameTaken:
        // Someone else's file, made since the look: replaced as any file is.
        change->forget();
        nameTaken = true;
        break;
      case UnnamedWrite::Refused: break;
    }
  }
  // The temporary file is renamed over whatever bears the name by then. Where the directory's
  // listing alone said the name was free, the name itself is looked at first for a durable write (a
  // file of the user's may stand there with permission bits of its own) and for a name just taken;
  // a file written without it takes the listing's word, as a name taken in the same instant is replaced anyway.
  if (nameTaken || (!t.confirmed && options.durable)) {
    t.present = ::lstat(target.c_str(), &t.st) == 0;
    t.confirmed = true;
    if (t.present && S_ISDIR(t.st.st_mode)) throw IoError(kErrorPathAccess, path + ": is a directory");
  }
  const mode_t mode = modeFor(t);

  // An old file of the directory (FileReuse) is written instead of a new temporary file where there
  // is one; it is cut to the new length.
  std::optional<ReusedFile> old;
  int fd = -1;
  if (reuse) fd = reuse->take(dir, content.size(), old);
  std::string tempName;
  if (fd >= 0) {
    tempName = old->path;
  } else {
    std::string temp = temporaryName(dir, "XXXXXX");
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    fd = ::mkostemps(name.data(), static_cast<int>(std::strlen(kTempFileSuffix)), O_CLOEXEC);
    if (fd < 0) throw IoError(codeForErrno(errno), errnoText(path));
    tempName = name.data();
  }
  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tempName.c_str());
    errno = e;
    throw IoError(codeForErrno(e), errnoText(path));
  };
  if (!old || old->mode != mode) ::fchmod(fd, mode);
  if (const int e = writeContent(fd, content, old ? old->size : 0)) fail(e);
  if (options.durable) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    // EINVAL: a file system that has nothing to flush.
    if (rc != 0 && errno != EINVAL) fail(errno);
  }
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) fail(errno);
  if (::rename(tempName.c_str(), target.c_str()) != 0) fail(errno);
  if (options.durable) syncDirectory(dir);
  change->finishMove(tempName, target);
}

int removeUnfinishedWrites(const std::string& dir, const std::function<bool(const std::string&)>& keep) {
  int removed = 0;
  const std::string prefix = dir.empty() || dir == "." ? "" : dir + "/";
  for (const std::string& name : listDirectory(dir)) {
    if (!isUnfinishedWriteName(name) || (keep && keep(name))) continue;
    struct stat st;
    if (::lstat((prefix + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (removeFile(prefix + name)) ++removed;
  }
  return removed;
}

bool isUnfinishedWriteName(const std::string& name) {
  const std::string prefix = kTempFilePrefix;
  const std::string suffix = kTempFileSuffix;
  // prefix, at least one digit, '-', six letters or digits, suffix
  if (name.size() < prefix.size() + 1 + 1 + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || middle.size() - dash - 1 != 6) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto alnum = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t i = 0; i < dash; ++i)
    if (!digit(middle[i])) return false;
  // The last character of a label (see kTempLabelLength) may be '+', '-' or '='.
  for (std::size_t i = dash + 1; i < middle.size(); ++i) {
    const bool labelMark = i == dash + kTempLabelLength && (middle[i] == '+' || middle[i] == '-' || middle[i] == '=');
    if (!alnum(middle[i]) && !labelMark) return false;
  }
  return true;
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  {
    // The name as written is deleted without a look of its own: unlink itself refuses a directory
    // and answers for a name that is not there.
    const auto [dir, base] = splitPath(path);
    ListingChange change(dir);
    if (::unlink(path.c_str()) == 0) {
      change.finish(base, false);
      return true;
    }
    change.unchanged();
    if (errno != ENOENT && errno != ENOTDIR) return false;
  }
  // Not there as written: another spelling of the name.
  const std::string real = resolveMissing(path);
  if (real == path) {
    errno = ENOENT;
    return false;
  }
  const auto [dir, base] = splitPath(real);
  ListingChange change(dir);
  if (::unlink(real.c_str()) != 0) {
    change.unchanged();
    return false;
  }
  change.finish(base, false);
  return true;
}

Removal removeFileReporting(const std::string& path) {
  Removal r;
  struct stat st;
  if (::lstat(resolvePath(path).c_str(), &st) != 0) return r;
  r.existed = true;
  if (S_ISDIR(st.st_mode)) {
    r.reason = "is a directory";
    return r;
  }
  errno = 0;
  r.removed = removeFile(path);
  if (!r.removed) {
    r.reason = errno ? std::strerror(errno) : "could not be deleted";
    // In the program's lines the system's words follow a colon: "permission denied".
    if (r.reason[0] >= 'A' && r.reason[0] <= 'Z') r.reason[0] = static_cast<char>(r.reason[0] - 'A' + 'a');
  }
  return r;
}

void emptyFile(const std::string& path) {
  const std::string real = resolvePath(path);
  if (outputEntry(real) != OutputEntry::OwnFile) return;
  int fd = ::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      removeFile(path);
      return;
    }
  }
  ::close(fd);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(resolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void makeDirectory(const std::string& path) {
  const auto [dir, base] = splitPath(path);
  ListingChange change(dir);
  if (::mkdir(path.c_str(), 0755) != 0) throw IoError(codeForErrno(errno), errnoText(path));
  change.finish(base, true);
}

bool removeDirectory(const std::string& path) {
  const std::string real = resolvePath(path);
  const auto [dir, base] = splitPath(real);
  ListingChange change(dir);
  if (::rmdir(real.c_str()) != 0) return false;
  change.finish(base, false);
  return true;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.empty() ? "." : resolvePath(path).c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool entryExists(const std::string& path) {
  struct stat st;
  return lookUp(path, st).second;
}

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace kestrune
