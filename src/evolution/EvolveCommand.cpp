/*
 * Answers the evolve command with one line on standard error and status 1.
 */
#include "evolution/EvolveCommand.h"

#include <cstdio>

namespace kestrune {

int runEvolveCommand(const CommandLine&) {
  std::fprintf(stderr, "kestrune: evolve is not available yet\n");
  return 1;
}

}  // namespace kestrune
