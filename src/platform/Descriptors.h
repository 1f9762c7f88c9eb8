#pragma once
#include <unistd.h>

namespace kestrune {

// Closes the descriptor if it is open and marks it closed (-1), so that a second call does nothing.
inline void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace kestrune
