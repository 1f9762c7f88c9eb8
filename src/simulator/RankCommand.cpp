/*
 * Prints one notice on standard error and returns 1, whatever the arguments.
 */
#include "simulator/RankCommand.h"

#include <cstdio>

namespace kestrune {

int runRankCommand(const CommandLine&) {
  std::fprintf(stderr, "kestrune: rank is not available yet\n");
  return 1;
}

}  // namespace kestrune
