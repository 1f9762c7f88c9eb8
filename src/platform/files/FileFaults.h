#pragma once
// Faults of the file writes, made on purpose by tests: what writeFileAtomic (Files.h) does when the
// system refuses a write part way. The program itself never makes one. (The tests' other faults of
// the file system stand in for the C library's calls: tests/support/FileFaults.h.)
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

}  // namespace kestrune
