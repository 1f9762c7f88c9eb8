#include "platform/files/WorkdirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

struct HeldLock {
  dev_t device;
  ino_t inode;
};

std::mutex& heldMutex() {
  static std::mutex m;
  return m;
}

std::vector<HeldLock>& held() {
  static std::vector<HeldLock> locks;
  return locks;
}

std::string absoluteDirectory(const std::string& dir) {
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf)) return buf;
  return dir;
}

// The PID at the start of the lock file (0 when there is none).
pid_t readHolder(int fd) {
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  long value = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    value = value * 10 + (buf[i] - '0');
    if (value > INT_MAX) return 0;
  }
  return static_cast<pid_t>(value);
}

std::string busyLine(const std::string& directory, pid_t holder) {
  std::string line = "kestrune: " + directory + " is in use by another Kestrune";
  return line + (holder > 0 ? " (PID " + std::to_string(holder) + ")" : " (PID unknown)");
}

}  // namespace

WorkdirBusy::WorkdirBusy(const std::string& directory, pid_t holder)
    : std::runtime_error(busyLine(directory, holder)), directory_(directory), holder_(holder) {}

WorkdirLock WorkdirLock::acquire(const std::string& dir) {
  const std::string directory = absoluteDirectory(dir.empty() ? "." : dir);
  auto failure = [&](const std::string& what, int e) {
    return WorkdirLockError("kestrune: cannot lock " + directory + ": " + what + ": " + std::strerror(e));
  };
  const std::string base = dir.empty() ? "." : dir;
  struct stat dirStat;
  if (::stat(base.c_str(), &dirStat) != 0) throw failure(base, errno);
  if (!S_ISDIR(dirStat.st_mode)) throw failure(base, ENOTDIR);

  const std::string path = base + "/" + kWorkdirLockFile;
  // A link or a FIFO under the lock file's name is refused, never followed or waited on.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  bool ownFile = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC || errno == EDQUOT)) {
    // No lock file can be made or written here: an existing one is locked as it is, else the
    // directory itself.
    ownFile = false;
    fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0 && errno == ENOENT) fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) throw failure(kWorkdirLockFile, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    throw failure(kWorkdirLockFile, e);
  }
  const bool isDirectoryItself = st.st_dev == dirStat.st_dev && st.st_ino == dirStat.st_ino;
  if (!S_ISREG(st.st_mode) && !isDirectoryItself) {
    ::close(fd);
    throw WorkdirLockError("kestrune: cannot lock " + directory + ": " + kWorkdirLockFile + " is not a regular file");
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) {
      pid_t holder = 0;
      if (S_ISREG(st.st_mode)) {
        // The holder writes its PID just after it takes the lock: give it a moment.
        for (int attempt = 0; attempt < 5 && (holder = readHolder(fd)) == 0; ++attempt) ::usleep(10000);
      }
      ::close(fd);
      throw WorkdirBusy(directory, holder);
    }
    ::close(fd);
    throw failure(kWorkdirLockFile, e);
  }
  if (ownFile) {
    // The PID is for the message another instance shows; a failure to write it changes nothing.
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
      (void)ignored;
    }
  }
  return WorkdirLock(fd, dirStat.st_dev, dirStat.st_ino, directory);
}

bool WorkdirLock::isHeld(const std::string& dir) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> guard(heldMutex());
  return std::any_of(held().begin(), held().end(),
                     [&](const HeldLock& l) { return l.device == st.st_dev && l.inode == st.st_ino; });
}

WorkdirLock::WorkdirLock(int fd, dev_t device, ino_t inode, std::string directory)
    : fd_(fd), device_(device), inode_(inode), directory_(std::move(directory)) {
  std::lock_guard<std::mutex> guard(heldMutex());
  held().push_back({device_, inode_});
}

WorkdirLock::WorkdirLock(WorkdirLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      directory_(std::move(other.directory_)) {}

WorkdirLock& WorkdirLock::operator=(WorkdirLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    directory_ = std::move(other.directory_);
  }
  return *this;
}

WorkdirLock::~WorkdirLock() { release(); }

void WorkdirLock::release() noexcept {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> guard(heldMutex());
    auto& locks = held();
    auto it = std::find_if(locks.begin(), locks.end(),
                           [&](const HeldLock& l) { return l.device == device_ && l.inode == inode_; });
    if (it != locks.end()) locks.erase(it);
  }
  // Closing the only descriptor of the lock file drops the lock; the file stays for the next one.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kestrune
