#pragma once
// File operations. Paths are relative to the working directory with '/' as separator; every lookup
// matches names without regard to letter case, so "warcode/AB.RED" finds "warcode/Ab.red".
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct stat;

namespace kestrune {

// Error numbers carried by file failures, shown by the general error line.
enum ErrorCode : int {
  kErrorBadFileMode = 54,
  kErrorFileNotFound = 53,
  kErrorDiskFull = 61,
  kErrorInputPastEnd = 62,
  kErrorPathAccess = 75,
  kErrorPathNotFound = 76,
};

class IoError : public std::runtime_error {
 public:
  IoError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The existing path that names the same file as `path` when letters are compared without regard to
// case (each component is matched in turn). When nothing matches, `path` itself.
std::string resolvePath(const std::string& path);

// Opens a regular file for reading (with `extraFlags`, such as O_NOFOLLOW): the name as written, or
// when nothing is there by that name, the one resolvePath finds. -1 when it is missing, unreadable or
// not a regular file (a FIFO is never waited on). `status`, when given, gets the file's status.
int openRegularFile(const std::string& path, int extraFlags, struct stat* status = nullptr);

// At most `limit` bytes of an open regular file from where it stands (`status` is its fstat), or
// nothing on a read error.
std::optional<std::string> readOpenFile(int fd, std::size_t limit, const struct stat& status);

// True when `path` names a regular file that can be opened for reading.
bool canOpenForReading(const std::string& path);

// The whole content of a regular file, or nothing when it is missing, not a regular file (a
// directory or a FIFO is never opened for reading), or unreadable.
std::optional<std::string> readFile(const std::string& path);

// The whole content of a file the program itself writes in the working directory (the score file,
// the benchmark's output file): as readFile, but only when the name itself is a regular file; a link
// by that name is never followed.
std::optional<std::string> readOwnFile(const std::string& path);

// What stands under the name of an output file the program writes, looked at without opening it.
enum class OutputEntry {
  Missing,     // nothing: the file is created
  OwnFile,     // a regular file with no other name
  SharedFile,  // a regular file that also has other names (hard links), which may lie elsewhere
  NotAFile     // a link, a FIFO, a device or a directory: never opened for writing
};
OutputEntry outputEntry(const std::string& path);

// Splits text into lines. A line ends at LF; a CR before the LF is dropped, and a CR alone also ends a
// line. A final line end does not start another line.
std::vector<std::string> splitLines(const std::string& text);

// The lines joined, each ended by CR LF, as every text file the program writes.
std::string joinLines(const std::vector<std::string>& lines);

// How writeFileAtomic treats the file it writes.
struct WriteOptions {
  // The data are flushed to the disk before the rename and the directory after it, so that a power
  // loss leaves either the old file or the whole new one. For the files written seldom (a program's
  // settings and counters); the many small files of a hot path are written without it.
  bool durable = false;
  // A symbolic link under the name stays a link: the file it leads to is written (its temporary file
  // beside it) and then replaced. Otherwise the link itself is replaced by the new file, and nothing
  // outside the directory is touched.
  bool throughLinks = false;
};

// Writes `content` to `path` so that the file appears under its name only when complete. An
// existing file whose name differs only in case is replaced, and keeps its permission bits; a new
// file gets rw-r--r-- whatever the umask. A file that is replaced, and every durable write, goes
// through a temporary file in the same directory (see isUnfinishedWriteName), which is then renamed
// over the target. A new file written without `durable` goes into an old file of its directory where
// the thread's FileState has one (see FileReuse); otherwise it is made as an unnamed file of the directory and linked
// in under its name once it is whole, so that no name is made and removed, and a crash on the way
// leaves nothing at all. Where the system cannot (a file system without unnamed files, no /proc),
// the directory is noted and its new files go through temporary files as well. A name that appears
// while the file is written is replaced. Throws IoError on any failure (the target is then
// untouched).
void writeFileAtomic(const std::string& path, const std::string& content, WriteOptions options = {});
inline void writeLinesAtomic(const std::string& path, const std::vector<std::string>& lines,
                             WriteOptions options = {}) {
  writeFileAtomic(path, joinLines(lines), options);
}

// The file a chain of symbolic links leads to (the path itself when it is no link). The last link
// may lead to nothing yet. Throws IoError for a loop of links.
std::string followLinks(const std::string& path);

// Deletes the file (a symbolic link is removed itself, never its target). Directories are not removed.
// Answers false when there was nothing to delete.
bool removeFile(const std::string& path);

// removeFile that tells what happened: whether anything was there, whether it went, and if not why
// (the system's words in small letters, or "is a directory").
struct Removal {
  bool existed = false;
  bool removed = false;
  std::string reason;
};
Removal removeFileReporting(const std::string& path);

// Cuts an existing regular file to length 0 (a missing file stays missing). A link, a FIFO or a
// device by that name is left alone: nothing is followed or opened that could block.
void emptyFile(const std::string& path);

bool isDirectory(const std::string& path);
// Creates one directory; throws IoError when it cannot.
void makeDirectory(const std::string& path);
// Removes an empty directory; answers false when it cannot.
bool removeDirectory(const std::string& path);

// Names of the entries of a directory (no "." or ".."), sorted. Empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& path);

// Letters compared without regard to case.
bool equalsIgnoreCase(const std::string& a, const std::string& b);
// The text with its letters A-Z in lower case.
std::string lowerCase(std::string s);

// Whether anything stands under the name as resolvePath finds it: a file, a directory, a link (even
// one that leads nowhere).
bool entryExists(const std::string& path);

// The temporary files of writeFileAtomic are named
//   .kestrune-tmp-<pid>-<six letters or digits>.partial
// (the PID of the writer), a name no person picks. Only a write that was cut short (a kill, a power
// loss) leaves one behind; nothing ever reads them. Code that keeps files of its own under such names
// (temporaryName, FileSteps.h) may label them: the first kTempLabelLength of the six characters are
// its label, whose last one may also be '+', '-' or '=', marks it gives a meaning of its own.
inline constexpr const char* kTempFilePrefix = ".kestrune-tmp-";
inline constexpr const char* kTempFileSuffix = ".partial";
inline constexpr std::size_t kTempLabelLength = 3;
bool isUnfinishedWriteName(const std::string& name);

// Removes the regular files of `dir` (not below it) whose names are those of unfinished writes,
// but for those `keep` answers true for (given the name). Only while the directory's lock is held
// (WorkdirLock), so no write of a live Kestrune is there. Answers how many were removed.
int removeUnfinishedWrites(const std::string& dir, const std::function<bool(const std::string&)>& keep = {});

}  // namespace kestrune
