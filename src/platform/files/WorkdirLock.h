#pragma once
// One Kestrune at a time per working directory. Two instances in one directory would read each
// other's score files and remove each other's files, so every way into a working directory (the
// interactive program and the headless subcommands alike) first takes this lock and keeps it until
// it ends:
//
//   WorkdirLock lock = WorkdirLock::acquire(".");   // throws WorkdirBusy or WorkdirLockError
//
// The lock is an flock(2) on the file ".kestrune.lock" in the directory, which holds the PID of the
// process that has it. The kernel drops the lock when the holder ends in any way (kill -9 and power
// loss included), so a lock file left behind never blocks anyone; the file itself stays. The
// descriptor is close-on-exec: simulators and other children never hold the lock.
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace kestrune {

// Name of the lock file inside the working directory.
inline constexpr const char* kWorkdirLockFile = ".kestrune.lock";

// Another process holds the lock of the directory. what() is the one line to show the user.
class WorkdirBusy : public std::runtime_error {
 public:
  WorkdirBusy(const std::string& directory, pid_t holder);
  const std::string& directory() const { return directory_; }
  // The holder's PID as written in the lock file; 0 when it could not be read.
  pid_t holder() const { return holder_; }

 private:
  std::string directory_;
  pid_t holder_;
};

// The lock could not be taken for another reason (the lock file is a link or a directory, the file
// system refuses locks, ...). what() is the one line to show the user.
class WorkdirLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WorkdirLock {
 public:
  // Takes the lock of `dir` without waiting. Throws WorkdirBusy when another process holds it,
  // WorkdirLockError when it cannot be taken at all. A directory that cannot be written (so no
  // lock file can be made there) is locked through the directory itself.
  static WorkdirLock acquire(const std::string& dir);

  // True when this process holds the lock of `dir` (the same directory, however it is named).
  static bool isHeld(const std::string& dir);

  WorkdirLock(WorkdirLock&& other) noexcept;
  WorkdirLock& operator=(WorkdirLock&& other) noexcept;
  WorkdirLock(const WorkdirLock&) = delete;
  WorkdirLock& operator=(const WorkdirLock&) = delete;
  ~WorkdirLock();  // releases the lock

  // The directory as an absolute path, for messages.
  const std::string& directory() const { return directory_; }

 private:
  WorkdirLock(int fd, dev_t device, ino_t inode, std::string directory);
  void release() noexcept;

  int fd_ = -1;
  dev_t device_ = 0;  // the locked directory
  ino_t inode_ = 0;
  std::string directory_;
};

}  // namespace kestrune
