#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <cerrno>
#include <cstring>

namespace kestrune {

namespace {

std::string errnoText(const std::string& path) { return path + ": " + std::strerror(errno); }

int codeForErrno(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTDIR: return kErrorPathNotFound;
    default: return kErrorPathAccess;
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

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

std::unordered_map<std::string, DirListing>& listings() {
  static std::unordered_map<std::string, DirListing> cache;
  return cache;
}

std::string listingKey(const std::string& dir) { return dir.empty() ? "." : dir; }

// One entry added to or removed from a directory by this program. Made before the change: it notes
// whether the directory's listing was current. Once the change is done, `finish` brings a current
// listing up to date; in every other case (a failure on the way, a listing already behind) the
// listing is dropped and read again when next needed.
class ListingChange {
 public:
  explicit ListingChange(const std::string& dir) : key_(listingKey(dir)) {
    auto& all = listings();
    for (auto it = all.begin(); it != all.end();) {
      // Another spelling of a path may name the same directory: such listings are dropped.
      if (it->first != key_) it = all.erase(it);
      else ++it;
    }
    auto it = all.find(key_);
    struct stat st;
    current_ = it != all.end() && ::stat(key_.c_str(), &st) == 0 && it->second.matches(st);
  }
  ~ListingChange() {
    if (!finished_) listings().erase(key_);
  }
  void finish(const std::string& name, bool added) {
    finished_ = true;
    auto it = listings().find(key_);
    if (it == listings().end()) return;
    struct stat st;
    if (!current_ || ::stat(key_.c_str(), &st) != 0) {
      listings().erase(it);
      return;
    }
    auto& names = it->second.byLowerName;
    const std::string lower = lowerCase(name);
    if (added) {
      names[lower].insert(name);
    } else if (auto found = names.find(lower); found != names.end()) {
      found->second.erase(name);
      if (found->second.empty()) names.erase(found);
    }
    it->second.modified = st.st_mtim;
  }

 private:
  std::string key_;
  bool current_ = false;
  bool finished_ = false;
};

std::function<int(const std::string&)>& injectedWriteFault() {
  static std::function<int(const std::string&)> fault;
  return fault;
}

// The error number a test has put on writes of `path`, or 0.
int injectedWriteError(const std::string& path) {
  const auto& fault = injectedWriteFault();
  return fault ? fault(path) : 0;
}

// The directory part of a path with its final '/' ("" for a name alone), and the last name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Finds an entry of `dir` whose name equals `name` without regard to case: the first in name order
// where several spellings exist, so the choice is stable.
std::optional<std::string> findEntry(const std::string& dir, const std::string& name) {
  const std::string key = listingKey(dir);
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  DirListing& listing = listings()[key];
  if (!listing.matches(st)) {
    DIR* d = ::opendir(key.c_str());
    if (!d) {
      listings().erase(key);
      return std::nullopt;
    }
    listing = DirListing{st.st_dev, st.st_ino, st.st_mtim, {}};
    while (dirent* e = ::readdir(d)) listing.byLowerName[lowerCase(e->d_name)].insert(e->d_name);
    ::closedir(d);
  }
  auto it = listing.byLowerName.find(lowerCase(name));
  if (it == listing.byLowerName.end()) return std::nullopt;
  return *it->second.begin();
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

namespace {

std::optional<std::string> readRegular(const std::string& path, int extraFlags) {
  std::string real = resolvePath(path);
  // O_NONBLOCK keeps a FIFO from blocking the open; it is then refused as not a regular file.
  int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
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
  std::string real = resolvePath(path);
  int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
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

// Flushes a directory's entries (after a rename into it). A file system that cannot do it leaves
// the rename as it is: the file is in place either way.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

void writeFileAtomic(const std::string& path, const std::string& content, WriteOptions options) {
  std::string target = resolvePath(path);
  if (options.throughLinks) target = followLinks(target);
  const auto [dir, base] = splitPath(target);
  struct stat st;
  const bool replacing = ::lstat(target.c_str(), &st) == 0;
  if (replacing && S_ISDIR(st.st_mode)) throw IoError(kErrorPathAccess, path + ": is a directory");
  // A file that is replaced keeps its permission bits; a link replaced by a file, or a new file,
  // gets the usual ones.
  const mode_t mode = replacing && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;

  ListingChange change(dir);
  std::string temp = dir + kTempFilePrefix + std::to_string(::getpid()) + "-XXXXXX" + kTempFileSuffix;
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemps(name.data(), static_cast<int>(std::strlen(kTempFileSuffix)), O_CLOEXEC);
  if (fd < 0) throw IoError(codeForErrno(errno), errnoText(path));
  const std::string tempName(name.data());
  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tempName.c_str());
    errno = e;
    throw IoError(codeForErrno(e), errnoText(path));
  };
  ::fchmod(fd, mode);
  if (const int injected = injectedWriteError(path)) {
    // A write the system refuses part way.
    writeAll(fd, content.substr(0, content.size() / 2));
    fail(injected);
  }
  if (!writeAll(fd, content)) fail(errno);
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
  change.finish(base, true);
}

InjectedWriteFault::InjectedWriteFault(std::function<int(const std::string& path)> errorFor)
    : previous_(std::move(injectedWriteFault())) {
  injectedWriteFault() = std::move(errorFor);
}

InjectedWriteFault::~InjectedWriteFault() { injectedWriteFault() = std::move(previous_); }

int removeUnfinishedWrites(const std::string& dir) {
  int removed = 0;
  const std::string prefix = dir.empty() || dir == "." ? "" : dir + "/";
  for (const std::string& name : listDirectory(dir)) {
    if (!isUnfinishedWriteName(name)) continue;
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
  for (std::size_t i = dash + 1; i < middle.size(); ++i)
    if (!alnum(middle[i])) return false;
  return true;
}

bool removeFile(const std::string& path) {
  std::string real = resolvePath(path);
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  const auto [dir, base] = splitPath(real);
  ListingChange change(dir);
  if (::unlink(real.c_str()) != 0) return false;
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

}  // namespace kestrune
