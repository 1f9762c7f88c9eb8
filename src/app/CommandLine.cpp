#include "app/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/Settings.h"

namespace kestrune {

namespace {

std::uint64_t wholeNumber(const std::string& option, const std::string& text, std::uint64_t least,
                          std::uint64_t most) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(option + " takes a whole number, not '" + text + "'");
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < least || v > most)
    throw UsageError(option + " takes a whole number from " + std::to_string(least) + " to " +
                     std::to_string(most) + ", not " + text);
  return v;
}

double positiveNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v <= 0)
    throw UsageError(option + " takes a number above 0, not '" + text + "'");
  return v;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, int defaultJobs) {
  CommandLine c;
  c.jobs = defaultJobs < 1 ? 1 : defaultJobs;
  std::size_t i = 0;
  if (i < args.size() && !args[i].empty() && args[i][0] != '-') {
    if (args[i] == "evolve") c.mode = CommandLine::Mode::Evolve;
    else if (args[i] == "rank") c.mode = CommandLine::Mode::Rank;
    else throw UsageError("unknown command '" + args[i] + "'");
    ++i;
  }
  const bool evolve = c.mode == CommandLine::Mode::Evolve;
  const bool rank = c.mode == CommandLine::Mode::Rank;
  for (; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    if (option.rfind("--", 0) == 0) {
      std::size_t eq = option.find('=');
      if (eq != std::string::npos) {
        inlineValue = option.substr(eq + 1);
        option = option.substr(0, eq);
      }
    }
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    if (option == "--help" || option == "-h") {
      c.mode = CommandLine::Mode::Help;
      return c;
    }
    if (option == "--version" || option == "-V") {
      c.mode = CommandLine::Mode::Version;
      return c;
    }
    if (option == "--jobs" || option == "-j") {
      c.jobs = static_cast<int>(wholeNumber(option, value(), 1, 1024));
    } else if (!rank && option == "--seed") {  // a ranking draws nothing at random
      c.seed = wholeNumber(option, value(), 0, std::numeric_limits<std::uint64_t>::max());
    } else if (evolve && option == "--iterations") {
      c.iterations = static_cast<double>(wholeNumber(option, value(), 1, 1000000000000000ULL));
    } else if (evolve && option == "--seconds") {
      c.seconds = positiveNumber(option, value());
    } else if (rank && option == "--mask") {
      c.mask = value();
      if (c.mask->empty()) throw UsageError("--mask needs a file mask");
    } else if (rank && option == "--rounds") {
      c.rounds = static_cast<double>(wholeNumber(option, value(), 1, 1000000));
    } else if (rank && option == "--top") {
      c.top = static_cast<int>(wholeNumber(option, value(), 1, 1000000));
    } else if (rank && option == "--csv") {
      c.csv = value();
      if (c.csv->empty()) throw UsageError("--csv needs a file name");
    } else {
      throw UsageError("unknown option '" + args[i] + "'");
    }
  }
  return c;
}

std::string usageLine() { return "usage: kestrune [evolve | rank] [OPTION]... (kestrune --help lists the options)"; }

std::string helpText() {
  return "Usage: kestrune [--jobs N] [--seed N]\n"
         "       kestrune evolve [--jobs N] [--seed N] [--iterations N] [--seconds S]\n"
         "       kestrune rank [--jobs N] [--mask GLOB] [--rounds N] [--top K] [--csv FILE]\n"
         "\n"
         "Evolves Core War warriors on a grid kept as Redcode files in warcode/ of the current\n"
         "directory, fighting them in pMARS. Without a command it runs the 80x25 screen program.\n"
         "\n"
         "Commands:\n"
         "  evolve         evolve without a screen (creates a starting population if there is none)\n"
         "                 until the limit or SIGINT/SIGTERM/SIGHUP, then saves the counters\n"
         "  rank           benchmark every warrior of warcode/ and print them strongest first\n"
         "\n"
         "Options:\n"
         "  -j, --jobs N       pMARS runs at once (default: the number of online CPUs)\n"
         "      --seed N       not rank: seed of the random stream (default: the clock); the same\n"
         "                     seed gives the same files at any --jobs\n"
         "      --iterations N evolve: stop after N more counted iterations\n"
         "      --seconds S    evolve: stop after S seconds\n"
         "      --mask GLOB    rank: opponent files (default: the benchmark mask setting)\n"
         "      --rounds N     rank: rounds per battle (default: the benchmark rounds setting)\n"
         "      --top K        rank: print only the first K rows\n"
         "      --csv FILE     rank: also write the whole table as CSV\n"
         "  -h, --help         show this text\n"
         "  -V, --version      show the version\n";
}

std::string versionLine() {
  const Settings s;
  return "kestrune " + s.versionTag.substr(s.versionTag.find(' ') + 1);
}

}  // namespace kestrune
