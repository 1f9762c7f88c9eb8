#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "app/CommandLine.h"
#include "platform/processes/RunPool.h"

namespace kestrune {

// `kestrune rank`: every warrior of the population benchmarked, strongest first. Answers the exit
// status: 0 done; 1 nothing to rank (no population, no opponent file, no rounds) or a file that
// cannot be written; 3 bad data in the defaults file; 7 another Kestrune works in the directory;
// 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped it (nothing is then printed or written).
int runRankCommand(const CommandLine& commandLine);

// Where a ranking reports, so that it can run against any pool.
struct RankOutput {
  std::function<void(const std::string&)> out;                        // a line of the table
  std::function<void(const std::string&)> error;                      // a line for the user (a message)
  std::function<void(std::size_t done, std::size_t total)> progress;  // may be empty
  std::function<bool()> stop;  // asked between waits; true ends every run (may be empty)
  int wakeFd = -1;             // readable when `stop` has something to say
};

// The ranking in the working directory on the given pool: the defaults file, the population, the
// opponents, the runs, the table and the CSV file. Answers the exit status, or -1 when `stop` ended
// it.
int rankInWorkingDirectory(const CommandLine& commandLine, RunPool& pool, const RankOutput& output);

}  // namespace kestrune
