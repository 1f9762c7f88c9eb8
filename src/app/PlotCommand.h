#pragma once
#include <optional>
#include <string>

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

}  // namespace kestrune
