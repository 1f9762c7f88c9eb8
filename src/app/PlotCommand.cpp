/*
 * Draws a progress log as an SVG chart on disk. The command takes the output path from the command
 * line or derives it from the log's path, then drawLogChart reads, parses, renders and writes in
 * that order. A failure travels back as a value with its exit status and finished message, which
 * the command prints to standard error.
 */
#include "app/PlotCommand.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/Failures.h"
#include "evolution/ProgressLog.h"
#include "platform/files/Files.h"
#include "ui/ProgressChart.h"

namespace kestrune {

namespace {

std::string directoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root keeps its slash: for /run.csv the cut alone would leave an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory the log lies in, as an absolute path: the chart's title names it.
std::string logDirectory(const std::string& logPath) {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::absolute(directoryPart(logPath), error);
  if (error) return directoryPart(logPath);
  std::string text = dir.lexically_normal().string();
  // Normalizing /a/b/. leaves /a/b/, so the trailing slash is dropped, except for the root itself.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string defaultChartPath(const std::string& logPath) {
  const std::string name = baseName(logPath);
  const std::size_t dot = name.rfind('.');
  // The dot is sought in the base name only, so runs.d/log becomes runs.d/log.svg. A leading dot
  // starts no extension: .log becomes .log.svg.
  if (dot == std::string::npos || dot == 0) return logPath + ".svg";
  // For out/run.csv the name has 7 characters with its dot at 3, so 4 are cut from the end, giving
  // out/run.svg.
  return logPath.substr(0, logPath.size() - (name.size() - dot)) + ".svg";
}

std::optional<std::string> chartPlaceProblem(const std::string& svgPath) {
  const std::string dir = directoryPart(svgPath);
  if (isDirectory(svgPath)) return "kestrune: cannot write the chart " + svgPath + ": it is a directory";
  if (!isDirectory(dir)) return "kestrune: cannot write the chart " + svgPath + ": there is no directory " + dir;
  // Creating a name in a directory takes both write and search permission on it.
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "kestrune: cannot write the chart " + svgPath + ": the directory " + dir + " may not be written";
  return std::nullopt;
}

std::optional<ChartFailure> drawLogChart(const std::string& logPath, const std::string& svgPath) {
  std::optional<std::string> text = readFile(logPath);
  if (!text) return ChartFailure{kExitUnexpected, "kestrune: cannot read the log " + logPath};
  std::vector<ProgressRow> rows;
  int skipped = 0;
  try {
    rows = readProgressRows(logPath, *text, &skipped);
  } catch (const LogRefused& refused) {
    return ChartFailure{refused.status, refused.what()};
  }
  // Skipped lines are only reported; the remaining rows are still drawn.
  if (skipped > 0)
    std::fprintf(stderr, "kestrune: %d line%s of %s passed over: not a row of the log\n", skipped,
                 skipped == 1 ? "" : "s", logPath.c_str());
  // Returning before the write leaves a chart already at svgPath as it was.
  if (rows.empty())
    return ChartFailure{kExitUnexpected, "kestrune: nothing to draw: " + logPath + " holds no rows yet"};
  try {
    writeFileAtomic(svgPath,
                    progressChartSvg(rows, "Kestrune evolution in " + logDirectory(logPath), baseName(logPath)),
                    WriteOptions{.throughLinks = true});
  } catch (const std::exception& e) {
    return ChartFailure{kExitUnexpected, "kestrune: cannot write the chart " + svgPath + ": " + e.what()};
  }
  return std::nullopt;
}

int runPlotCommand(const CommandLine& commandLine) {
  const std::string svgPath = commandLine.output.value_or(defaultChartPath(commandLine.plotLog));
  if (std::optional<ChartFailure> failure = drawLogChart(commandLine.plotLog, svgPath)) {
    std::fprintf(stderr, "%s\n", failure->line.c_str());
    return failure->status;
  }
  return kExitNormal;
}

}  // namespace kestrune
