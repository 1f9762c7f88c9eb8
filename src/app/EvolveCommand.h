#pragma once
#include <optional>

#include "app/CommandLine.h"

namespace kestrune {

// `kestrune evolve`: the evolution without a screen, in the working directory. Answers the exit status.
int runEvolveCommand(const CommandLine& commandLine);

// The seconds between the hall's rounds when --hall-every is not given: 600, or a tenth of the
// run's --seconds when that tenth is shorter, so that a run of an hour or less gets ten rounds and a
// chart of it a course of the hall's score, not one point at the end.
double defaultHallSeconds(std::optional<double> runSeconds);

}  // namespace kestrune
