#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace kestrune {

// `kestrune plot LOG [-o FILE.svg]`: draws a progress log as an SVG chart. Answers the exit status.
int runPlotCommand(const CommandLine& commandLine);

// The SVG file a log is drawn into by default: its name with .svg for its extension.
std::string defaultChartPath(const std::string& logPath);

// Draws the log at `logPath` into `svgPath` (written whole under its name). Answers the line that
// says what went wrong, with the exit status it calls for, or nothing.
struct ChartFailure {
  int status;
  std::string line;
};
std::optional<ChartFailure> drawLogChart(const std::string& logPath, const std::string& svgPath);

// Whether an SVG file can be written at `svgPath`: nothing when it can, else the line that says why.
std::optional<std::string> chartPlaceProblem(const std::string& svgPath);

// Whether a file written at `path` would be one of the program's own in the working directory,
// which no log or chart may take the place of: the defaults file (also while there is none: the
// next start would read the log or chart as its settings) or anything in the warriors' directory
// (a cell's warrior, the population or restart file). Nothing when it is not, else why ("it is
// the defaults file kestrune.def").
std::optional<std::string> ownFileReason(const std::string& path);

// Whether the chart of the log at `logPath` may be written at `svgPath`: never over the log itself
// (through any name or link), nor over a file of the program's own (the defaults file of the
// working directory, anything in its warriors' directory, anything in a hall: a directory holding
// hall.csv, or one of `hallDirs`), nor over an existing file that is not a chart the program drew.
// Nothing when it may, else the one line that says why (a usage error).
std::optional<std::string> chartTargetRefusal(const std::string& logPath, const std::string& svgPath,
                                              const std::vector<std::string>& hallDirs = {});

}  // namespace kestrune
