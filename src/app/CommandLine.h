#pragma once
// The command line: `kestrune [--jobs N] [--seed N]` runs the screen program; the subcommands
// `evolve`, `rank`, `plot LOG` and `import FILE...` run without a screen. Options are read by getopt_long from one
// table in CommandLine.cpp, which also makes the usage lines and the help: a new option is one entry
// there.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

struct CommandLine {
  enum class Mode { Screen, Evolve, Rank, Plot, Import, Help, Version };
  Mode mode = Mode::Screen;
  int jobs = 1;                       // --jobs; the CPUs the program may use when not given
  std::optional<std::uint64_t> seed;  // --seed (the screen program and evolve); the clock when not given
  // evolve
  std::optional<double> iterations;   // --iterations: stop after this many counted iterations
  std::optional<double> seconds;      // --seconds: stop after this long
  std::optional<std::string> hall;    // --hall: keep the strongest warriors in this directory
  std::optional<double> hallEvery;    // --hall-every: seconds between the hall's rounds
  std::optional<int> hallSize;        // --hall-size: how many the hall keeps
  std::optional<std::string> author;  // --author: the hall's copies' ;author (the login name by default)
  std::optional<std::string> log;     // --log: append the progress rows to this file
  std::optional<double> logEvery;     // --log-every: seconds between rows (60 when not given)
  std::optional<std::string> plot;    // --plot: draw the log into this SVG file at the end
  // rank, and evolve's hall
  std::optional<std::string> mask;  // --mask: the opponent files (the benchmark mask by default)
  std::optional<double> rounds;     // --rounds (the benchmark rounds by default)
  // rank
  std::optional<int> top;          // --top: print the first K rows only
  std::optional<std::string> csv;  // --csv: also write the whole table to this file
  // plot
  std::string plotLog;                // the progress log to draw
  std::optional<std::string> output;  // -o: the SVG file (the log's name with .svg by default)
  // import
  std::vector<std::string> importFiles;  // the Redcode files to bring in
  std::optional<std::string> cell;       // --cell: the cell the one file goes into
};

// A command line that cannot be run: the message says what is wrong with it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments (without the program name). `defaultJobs` is used when --jobs is not given.
// Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& args, int defaultJobs);

// The one-line usage shown after a usage error.
std::string usageLine();
// The text of --help.
std::string helpText();
// The line of --version.
std::string versionLine();

}  // namespace kestrune
