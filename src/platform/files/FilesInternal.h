#pragma once
// What the general file functions (Files.cpp) and the thread's FileState (FileState.cpp) share; for
// those two files only (nothing outside platform/files/ includes it).
#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <unordered_map>

#include "platform/files/FileState.h"
#include "platform/files/FileSteps.h"

namespace kestrune {

namespace detail {

// The entries of one directory grouped by their lower-case names, kept while the directory is
// unchanged. A lookup of a file that does not exist (an empty name, many times a second in a
// program that makes and deletes files) then costs a stat of the directory instead of a read of the
// whole directory. Changes made by others show in the directory's modification time; changes this
// program makes are applied to the listing as they are made (see ListingChange).
struct DirListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, std::set<std::string>> byLowerName;

  bool matches(const struct stat& st) const {
    return device == st.st_dev && inode == st.st_ino && modified.tv_sec == st.st_mtim.tv_sec &&
           modified.tv_nsec == st.st_mtim.tv_nsec;
  }
};

}  // namespace detail

struct FileState::Data {
  // The directories' listings (see DirListing), by listingKey.
  std::unordered_map<std::string, detail::DirListing> listings;
  // The directories (as splitPath gives them) where the system has refused an unnamed file: a file
  // system without them, a kernel that does not know them, no /proc to link them by. Their new files
  // are written through named temporary files.
  std::set<std::string> refusedDirs;
  // Where new files may be written into old ones (FileState::reuseFrom), or null.
  FileReuse* reuse = nullptr;
};

namespace detail {

// The state of the thread's FileState, or null when it has none: then nothing is kept from one call
// to the next (every listing is read when needed, no old file is reused, each new file tries to be
// unnamed).
extern constinit thread_local FileState::Data* tState;

inline std::unordered_map<std::string, DirListing>* listings() { return tState ? &tState->listings : nullptr; }

inline std::string listingKey(const std::string& dir) { return dir.empty() ? "." : dir; }

}  // namespace detail

}  // namespace kestrune
