#pragma once
// A test double of the file system's failures: while a FileFaults object lives, chosen system calls
// that the program makes fail the way a full disk or a read-only directory makes them fail, and the
// calls that put a written file in place or make it durable are logged. It works by standing in for
// write, unlink, rename, renameat2, link, linkat, fsync and open in the unit-test program (tests/unit/file_faults.cpp);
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
  // write(2) to a file for whose path (that of its descriptor: "<dir>/#<n> (deleted)" for an unnamed
  // file) and data `errorFor` answers an error number other than 0 goes as a write the system refuses
  // part way: half of the data reach the file, then the write fails with that error (ENOSPC: the disk
  // has filled up). `errorFor` may also throw (a process that dies in the write), or act at the
  // moment of the write (someone else's change); a write it makes itself is not asked about.
  void failWritesWhere(std::function<int(const std::string& path, const std::string& data)> errorFor);
  // unlink(2) of a path containing `part` fails with `error` (EACCES: a read-only directory).
  void failUnlinks(const std::string& part, int error = EACCES);
  // rename(2), renameat2(2), link(2) and linkat(2) from or to a path containing `part` fail with
  // `error` (EROFS: a directory that has become read-only).
  void failMovesInto(const std::string& part, int error = EROFS);
  // `before` is called before each unlink, rename, renameat2, link and linkat (not those made by
  // `before` itself): where a kill -9 may leave the names.
  void beforeEachNameChange(std::function<void()> before);
  // `watch` is called with the name a file is about to be given before each rename, renameat2, link
  // and linkat (not those made by `watch` itself). It must not throw.
  void beforeEachNaming(std::function<void(const std::string& to)> watch);
  // The fsync, rename and linkat calls made so far, in order: "fsync <absolute path>",
  // "rename <from> <to>" and "link <from> <to>" (paths as the program gave them).
  std::vector<std::string> syncCalls() const;
};

// The system calls of a new file written unnamed: the open of the directory (O_TMPFILE), the link
// that names the file (from /proc/self/fd).
enum class UnnamedFileStep { Open, Link };

// Refusals of unnamed files. While a RefusedUnnamedFiles is alive, the stand-ins for open(2) and
// linkat(2) ask it before each step of an unnamed file, with the directory (the path's part up to
// its last '/', "" for the working directory); for an answer other than 0 the system call is not
// made and the step fails with that error number: EOPNOTSUPP at the open is a file system without
// unnamed files, ENOENT at the link a system without /proc, EEXIST at the link a name taken
// meanwhile. What the thread's writes have learnt about their directories is forgotten when it is
// made and when it ends (FileState::forgetRefusals). One at a time; it may live beside a FileFaults.
class RefusedUnnamedFiles {
 public:
  explicit RefusedUnnamedFiles(std::function<int(const std::string& dir, UnnamedFileStep step)> errorFor);
  ~RefusedUnnamedFiles();
  RefusedUnnamedFiles(const RefusedUnnamedFiles&) = delete;
  RefusedUnnamedFiles& operator=(const RefusedUnnamedFiles&) = delete;
};

// For failWritesWhere: every write to a file in or below `dir` (an absolute path, such as a test's
// working directory) fails with `error`, as on a disk that is full.
inline std::function<int(const std::string&, const std::string&)> fullDiskUnder(std::string dir, int error = ENOSPC) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return [dir, error](const std::string& path, const std::string&) { return path.rfind(dir, 0) == 0 ? error : 0; };
}

// The last component of a path.
inline std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kestrune::fakes
