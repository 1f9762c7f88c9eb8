#pragma once
#include "frame/CommandLine.h"

namespace kestrune {

// `kestrune rank`: every warrior of the population benchmarked, strongest first. Answers the exit status.
int runRankCommand(const CommandLine& commandLine);

}  // namespace kestrune
