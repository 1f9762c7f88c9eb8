#pragma once
// A test double of the file system's failures: while a FileFaults object lives, chosen system calls
// that the program makes fail the way a full disk or a read-only directory makes them fail, and the
// calls that put a written file in place or make it durable are logged. It works by standing in for
// write, unlink, rename, renameat2, link, linkat and fsync in the unit-test program (tests/unit/file_faults.cpp);
// every other call passes unchanged. It can also watch every change of a name as a kill would cut it.
// One at a time.
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::fakes {

class FileFaults {
 public:
  FileFaults();
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // write(2) to a file whose path contains `part` fails with `error` (ENOSPC: the disk is full).
  void failWrites(const std::string& part, int error = ENOSPC);
  // unlink(2) of a path containing `part` fails with `error` (EACCES: a read-only directory).
  void failUnlinks(const std::string& part, int error = EACCES);
  // rename(2), renameat2(2), link(2) and linkat(2) from or to a path containing `part` fail with
  // `error` (EROFS: a directory that has become read-only).
  void failMovesInto(const std::string& part, int error = EROFS);
  // `before` is called before each unlink, rename, renameat2, link and linkat (not those made by
  // `before` itself): where a kill -9 may leave the names.
  void beforeEachNameChange(std::function<void()> before);
  // The fsync, rename and linkat calls made so far, in order: "fsync <absolute path>",
  // "rename <from> <to>" and "link <from> <to>" (paths as the program gave them).
  std::vector<std::string> syncCalls() const;
};

// The last component of a path.
inline std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kestrune::fakes
