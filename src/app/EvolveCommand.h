#pragma once
#include "app/CommandLine.h"

namespace kestrune {

// `kestrune evolve`: the evolution without a screen, in the working directory. Answers the exit status.
int runEvolveCommand(const CommandLine& commandLine);

}  // namespace kestrune
