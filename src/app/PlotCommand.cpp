/*
 * Draws a progress log as an SVG chart, after settling whether the chart may take the place of
 * whatever its name leads to. runPlotCommand picks the output name, asks chartTargetRefusal, and
 * then calls drawLogChart, which reads, parses and writes without asking that question again.
 * Files are compared by device and inode where both exist, and also by normalised path, which
 * covers those not made yet. Refusals and failures travel back as values, and runPlotCommand
 * prints them and chooses the exit status.
 */
#include "app/PlotCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/Failures.h"
#include "base/Settings.h"
#include "evolution/Hall.h"
#include "evolution/ProgressLog.h"
#include "platform/files/Files.h"
#include "ui/ProgressChart.h"

namespace kestrune {

namespace {

// Works on the text alone and gives a usable directory for a bare name too: "a.svg" gives ".",
// "/a.svg" gives "/", "runs/a.svg" gives "runs".
std::string directoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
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
  // Normalising "/home/u/." leaves "/home/u/", so the last slash is dropped; the size test keeps
  // the root "/" from becoming empty.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The file a write through the name lands on: the name found as the program finds names (without
// regard to letter case where nothing has the name as written), its links followed.
std::string writtenFile(const std::string& path) {
  try {
    return followLinks(resolvePath(path));
  } catch (const std::exception&) {
    return path;  // a loop of links: the write itself fails
  }
}

// Follows links, and answers nothing on any failure of stat, not only when the file is missing.
std::optional<struct stat> fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Two missing files do not count as the same, so callers add a comparison of paths. The device is
// compared as well because inode numbers are unique only within one file system.
bool sameFile(const std::optional<struct stat>& a, const std::optional<struct stat>& b) {
  return a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// The path made absolute and plain, for names of files that are not there yet.
std::string plainPath(const std::string& path) {
  std::error_code error;
  // weakly_canonical follows links in the leading part that exists and keeps the rest as text, so
  // a chart not written yet can still be compared.
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return error ? path : p.lexically_normal().string();
}

// Whether the file begins as a chart of this program does: the mark (or, for a chart of an earlier
// version, its title) within its first 4 KiB. A file that is not a regular one is no chart.
bool isOwnChart(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is then asked of the open descriptor, so
  // it belongs to the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  std::string head;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n > 0) head.assign(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The XML declaration must stand at byte 0. An empty or unreadable file leaves the head empty
  // and so is no chart.
  return head.rfind("<?xml", 0) == 0 && (head.find(kChartMark) != std::string::npos ||
                                         head.find("<title>Kestrune evolution in ") != std::string::npos);
}

}  // namespace

std::optional<std::string> ownFileReason(const std::string& path) {
  // The names come from a default-constructed Settings; no defaults file is loaded for this
  // question.
  const Settings names;
  const std::string target = writtenFile(path);
  const std::string dir = directoryPart(target);
  const std::optional<struct stat> place = fileIdentity(dir);
  // The name is compared without regard to case because the defaults file is also found that way:
  // a log under another spelling could be read as settings.
  if (equalsIgnoreCase(baseName(target), names.defaultsFile) && sameFile(place, fileIdentity(".")))
    return "it is the defaults file " + names.defaultsFile;
  // The identity test sees through links to the directory; the path test still answers when the
  // directory has not been made.
  if (sameFile(place, fileIdentity(resolvePath(names.warriorDir))) || plainPath(dir) == plainPath(names.warriorDir))
    return "it is in the warriors' directory " + names.warriorDir + "/";
  return std::nullopt;
}

std::optional<std::string> chartTargetRefusal(const std::string& logPath, const std::string& svgPath,
                                              const std::vector<std::string>& hallDirs) {
  auto refused = [&svgPath](const std::string& why) {
    return "kestrune: will not write the chart over " + svgPath + ": " + why;
  };
  const std::string target = writtenFile(svgPath);
  const std::optional<struct stat> st = fileIdentity(target);
  const std::string log = writtenFile(logPath);
  // Asked before the other rules, so a chart aimed at its own log gets this reason and not the
  // general one at the end.
  if (sameFile(st, fileIdentity(log)) || plainPath(target) == plainPath(log))
    return refused("it is the log the chart is drawn from (name another file with -o or --plot)");

  if (std::optional<std::string> why = ownFileReason(svgPath)) return refused(*why);
  const std::string dir = directoryPart(target);
  const std::optional<struct stat> place = fileIdentity(dir);
  for (const std::string& hall : hallDirs)
    if (sameFile(place, fileIdentity(hall)) || plainPath(dir) == plainPath(hall))
      return refused("it is in the hall " + hall);
  // Recognises a hall by its table alone, which covers halls the caller did not list in hallDirs.
  if (place && fileIdentity(dir + "/" + kHallTable))
    return refused("it is in a hall (" + dir + " holds " + kHallTable + ")");

  // A target that does not exist passes, and so does a directory, which chartPlaceProblem reports
  // in its own words.
  if (st && !S_ISDIR(st->st_mode) && !isOwnChart(target)) return refused("it is not a chart kestrune drew");
  return std::nullopt;
}

std::string defaultChartPath(const std::string& logPath) {
  const std::string name = baseName(logPath);
  // The dot is sought in the name, not the whole path, so "v1.2/log" becomes "v1.2/log.svg". A
  // leading dot is no extension: ".log" becomes ".log.svg".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return logPath + ".svg";
  // Cuts the extension's length off the full path: for "runs/a.b.log" that is 12 - (7 - 3) = 8
  // characters, giving "runs/a.b.svg".
  return logPath.substr(0, logPath.size() - (name.size() - dot)) + ".svg";
}

std::optional<std::string> chartPlaceProblem(const std::string& svgPath) {
  const std::string dir = directoryPart(svgPath);
  if (isDirectory(svgPath)) return "kestrune: cannot write the chart " + svgPath + ": it is a directory";
  if (!isDirectory(dir)) return "kestrune: cannot write the chart " + svgPath + ": there is no directory " + dir;
  // Making an entry in a directory takes both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "kestrune: cannot write the chart " + svgPath + ": the directory " + dir + " may not be written";
  return std::nullopt;
}

// Does not check what it overwrites: chartTargetRefusal has to be asked first. Every failure
// returned before the write leaves an existing chart untouched.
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
  // Skipped lines are only reported; the chart is still drawn from the rows that could be read.
  if (skipped > 0)
    std::fprintf(stderr, "kestrune: %d line%s of %s passed over: not a row of the log\n", skipped,
                 skipped == 1 ? "" : "s", logPath.c_str());
  if (rows.empty())
    return ChartFailure{kExitUnexpected, "kestrune: nothing to draw: " + logPath + " holds no rows yet"};
  try {
    // Writing through links puts the chart in the file that writtenFile found, the one the refusal
    // checks looked at.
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
  if (std::optional<std::string> refusal = chartTargetRefusal(commandLine.plotLog, svgPath)) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return kExitUsage;
  }
  if (std::optional<ChartFailure> failure = drawLogChart(commandLine.plotLog, svgPath)) {
    std::fprintf(stderr, "%s\n", failure->line.c_str());
    return failure->status;
  }
  return kExitNormal;
}

}  // namespace kestrune
