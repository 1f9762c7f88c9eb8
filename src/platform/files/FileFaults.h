#pragma once
// Faults of the file writes, made on purpose by tests: what writeFileAtomic (Files.h) does when the
// system refuses a write part way or cannot make unnamed files. The program itself never makes one.
#include <functional>
#include <string>

namespace kestrune {

// Write faults for tests. While an InjectedWriteFault is alive, writeFileAtomic asks it about each
// path it writes; for an answer other than 0 the write goes as one the system refuses part way:
// half of the data reach the file being written (unnamed, or the temporary file), then the write
// fails with that error number (ENOSPC for a full disk), and the failure takes its usual course.
class InjectedWriteFault {
 public:
  explicit InjectedWriteFault(std::function<int(const std::string& path)> errorFor);
  ~InjectedWriteFault();
  InjectedWriteFault(const InjectedWriteFault&) = delete;
  InjectedWriteFault& operator=(const InjectedWriteFault&) = delete;

 private:
  std::function<int(const std::string&)> previous_;
};

// The system calls of a new file written unnamed: the open of the directory (O_TMPFILE), the link
// that names the file.
enum class UnnamedFileStep { Open, Link };

// Refusals of unnamed files for tests. While a RefusedUnnamedFiles is alive, writeFileAtomic asks
// it before each step of an unnamed file, with the directory (the path's part up to its last '/',
// "" for the working directory); for an answer other than 0 the system call is not made and the
// step fails with that error number: EOPNOTSUPP at the open is a file system without unnamed files,
// ENOENT at the link a system without /proc, EEXIST at the link a name taken meanwhile. What writes
// have learnt about their directories is forgotten when it is made and when it ends.
class RefusedUnnamedFiles {
 public:
  explicit RefusedUnnamedFiles(std::function<int(const std::string& dir, UnnamedFileStep step)> errorFor);
  ~RefusedUnnamedFiles();
  RefusedUnnamedFiles(const RefusedUnnamedFiles&) = delete;
  RefusedUnnamedFiles& operator=(const RefusedUnnamedFiles&) = delete;

 private:
  std::function<int(const std::string&, UnnamedFileStep)> previous_;
};

}  // namespace kestrune
