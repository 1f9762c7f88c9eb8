#pragma once
// Warrior names and first lines read once and kept while the file stays as it was.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "genome/WarriorFile.h"

namespace kestrune {

// Answers as readWarriorStart and readWarriorName, but keeps what it read of each path with the
// file's identity (device, inode, size, modification and change times) and answers from it while a
// look at the file (one stat) finds the same identity. A file is changed from outside at the earliest
// after it was read, and any change (a write, a rename onto the name, a new file) moves the change
// time, which no program can set back; so what was read is trusted only once the file's change time
// lies clearly before the read (kSettled, longer on a file system that keeps whole seconds), and a
// file changed within the same clock tick as its read, same size included, is read again.
//
// Not synchronised: one thread (the engine's) uses an object.
class WarriorReads {
 public:
  // Nanoseconds of the real-time clock (file times are taken from it). Tests may give their own.
  using Clock = std::function<std::int64_t()>;
  static constexpr std::int64_t kSettled = 50'000'000;            // ns, for file times in fine steps
  static constexpr std::int64_t kSettledSeconds = 2'500'000'000;  // for file times in whole seconds

  explicit WarriorReads(Clock now = {});

  std::optional<WarriorStart> start(const std::string& path);
  std::optional<std::string> name(const std::string& path);

  // How many times a file was opened and read (for tests).
  std::size_t fileReads() const { return fileReads_; }

 private:
  struct Entry {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns
    std::optional<WarriorStart> start;
  };
  Clock now_;
  std::unordered_map<std::string, Entry> entries_;
  std::size_t fileReads_ = 0;
};

}  // namespace kestrune
