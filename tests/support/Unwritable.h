#pragma once
// A file that cannot be opened for writing, for as long as the object lives: read-only, and for a
// test run as root (which writes read-only files) also immutable. Writable again afterwards, so
// that the temporary directory can be removed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kestrune::fakes {

class UnwritableFile {
 public:
  explicit UnwritableFile(std::string path) : path_(std::move(path)) {
    ::chmod(path_.c_str(), 0444);
    if (::geteuid() == 0) immutable_ = setImmutable(true);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ok_ = fd < 0;
    if (fd >= 0) ::close(fd);
  }
  ~UnwritableFile() {
    if (immutable_) setImmutable(false);
    ::chmod(path_.c_str(), 0644);
  }
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;

  // False when the file system would not make it unwritable (the test should then be skipped).
  bool ok() const { return ok_; }

 private:
  bool setImmutable(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::string path_;
  bool immutable_ = false;
  bool ok_ = false;
};

}  // namespace kestrune::fakes
