#pragma once
// What the file functions (Files.h) learn and keep for the thread that makes a FileState, while it is
// alive: the listings of directories and the directories that cannot make unnamed files. A program
// that deletes and makes hundreds of files a second then looks at a directory instead of reading it.
//
// Not synchronised: the thread that made it is the only one that uses it (and its file functions the
// only ones that see it). On a thread without one, nothing is kept from one call to the next.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// An old file a new one is written into instead of a file made for it (FileReuse): it bears a
// temporary name (see isUnfinishedWriteName) in the new file's directory or in the working directory,
// from where the write renames it over the new file's name, cut to the new length.
struct ReusedFile {
  std::string path;
  mode_t mode = 0;
  off_t size = 0;
};

// Where the old files come from that writeFileAtomic writes a new file into (not a durable one):
// making a file costs a file system more than rewriting one, an unnamed one too.
class FileReuse {
 public:
  virtual ~FileReuse() = default;
  // Whether an old file of `dir` (as splitPath gives it) is there to be written into.
  virtual bool has(const std::string& dir) const = 0;
  // Opens one of `dir`'s old files for a new file of `size` bytes and takes it from those kept,
  // answering its descriptor (open for writing) and `taken`; -1 when there is none.
  virtual int take(const std::string& dir, std::size_t size, std::optional<ReusedFile>& taken) = 0;
};

class FileState {
 public:
  // Becomes the state of this thread's file functions until it ends; the one it replaces (if any)
  // comes back then.
  FileState();
  ~FileState();
  FileState(const FileState&) = delete;
  FileState& operator=(const FileState&) = delete;

  // The new files written on this thread while this state is the thread's may go into the old files
  // `source` keeps (null: none). `source` must outlive its use here.
  void reuseFrom(FileReuse* source);

  // Forgets, on this thread, the directories where the system has refused unnamed files: their new
  // files try again to be unnamed (a file system that has changed under a name).
  static void forgetRefusals();

  struct Data;  // what is kept (FilesInternal.h)

 private:
  std::unique_ptr<Data> data_;
  Data* previous_;
};

}  // namespace kestrune
