#pragma once
// What the tests of the file layer and of the warrior store look at in a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/files/Files.h"

namespace kestrune::fakes {

// The permission bits of `path` itself (not of what a link leads to).
inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The unfinished-write names in a directory: where the spares are kept.
inline std::size_t unfinishedWrites(const std::string& dir) {
  std::size_t n = 0;
  for (const std::string& name : listDirectory(dir)) n += isUnfinishedWriteName(name) ? 1 : 0;
  return n;
}

}  // namespace kestrune::fakes
