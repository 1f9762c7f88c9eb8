#include "app/CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>

#include "base/Settings.h"
#include "base/Text.h"

namespace kestrune {

namespace {

using Mode = CommandLine::Mode;

// The commands an option belongs to, as a set of bits.
enum : unsigned {
  kScreen = 1,
  kEvolve = 2,
  kRank = 4,
  kPlot = 8,
  kImport = 16,
  kEveryCommand = kScreen | kEvolve | kRank | kPlot | kImport
};

struct CommandEntry {
  const char* name;  // empty for the screen program, which has no command word
  Mode mode;
  unsigned bit;
  const char* help;           // one paragraph, filled within the help's width
  const char* argument = "";  // the argument it takes after the command word, for the usage line
};

constexpr CommandEntry kCommands[] = {
    {"", Mode::Screen, kScreen, ""},
    {"evolve", Mode::Evolve, kEvolve,
     "evolve without a screen (creates a starting population if there is none) "
     "until the limit or SIGINT/SIGTERM/SIGHUP, then saves the counters"},
    {"rank", Mode::Rank, kRank, "benchmark every warrior of warcode/ and print them strongest first"},
    {"plot", Mode::Plot, kPlot, "draw a progress log of evolve (--log) as an SVG chart", "LOG"},
    {"import", Mode::Import, kImport,
     "bring Redcode warriors of your own into empty cells of warcode/, as pMARS assembles them", "FILE..."},
};

// An option's value as given, with the option as it was typed (for the message of a bad value).
struct OptionValue {
  std::string option;
  std::string text;

  std::uint64_t whole(std::uint64_t least, std::uint64_t most) const {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError(option + " takes a whole number, not '" + text + "'");
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < least || v > most)
      throw UsageError(option + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                       ", not " + text);
    return v;
  }

  // Digits, point, sign and exponent only, as a number field of a file is read (no hex, no blanks).
  double positive() const {
    const std::optional<double> v = fieldNumber(text);
    if (!v || !(*v > 0)) throw UsageError(option + " takes a number above 0, not '" + text + "'");
    return *v;
  }

  // The text as one line of printable characters, not empty.
  std::string printableLine(const char* what) const {
    const std::string line = nonEmpty(what);
    if (printable(line) != line) throw UsageError(option + " takes one line of printable text");
    return line;
  }

  // The text, which must not be empty; `what` names what it is ("a file name").
  std::string nonEmpty(const char* what) const {
    if (text.empty()) throw UsageError(option + " needs " + what);
    return text;
  }
};

struct Option {
  const char* name;   // the long form, given as --name
  char letter;        // the short form, given as -letter; 0 when there is none
  const char* value;  // the value's name in the help, or nullptr for an option without a value
  unsigned commands;  // the commands that take it
  const char* help;   // one paragraph, filled within the help's width
  void (*store)(CommandLine& c, const OptionValue& v);
  bool answersAlone = false;  // shows a text instead of running: the rest is not read, no usage line names it
};

// Every option, in the order of the help. One line here is all an option needs: the parser, the
// usage lines and the help are made from this table.
const Option kOptions[] = {
    {"jobs", 'j', "N", kScreen | kEvolve | kRank,
     "pMARS runs at once (default: the CPUs this program may use: its affinity mask, as taskset sets it, "
     "bounded by a cgroup CPU quota, rounded up)",
     [](CommandLine& c, const OptionValue& v) { c.jobs = static_cast<int>(v.whole(1, 1024)); }},
    // A ranking draws nothing at random: a seed given to it would be ignored without a word.
    {"seed", 0, "N", kScreen | kEvolve,
     "seed of the random stream (default: the clock); the same seed gives the same files at any --jobs when the "
     "simulator gives the same scores for the same warriors (pMARS places them at random; -f fixes that)",
     [](CommandLine& c, const OptionValue& v) { c.seed = v.whole(0, std::numeric_limits<std::uint64_t>::max()); }},
    {"iterations", 0, "N", kEvolve, "stop after N more counted iterations (0: make the starting population only)",
     [](CommandLine& c, const OptionValue& v) { c.iterations = static_cast<double>(v.whole(0, 1000000000000000ULL)); }},
    {"seconds", 0, "S", kEvolve, "stop after S seconds",
     [](CommandLine& c, const OptionValue& v) { c.seconds = v.positive(); }},
    {"hall", 0, "DIR", kEvolve,
     "keep the strongest warriors seen in DIR, benchmarked as rank does them, with DIR/hall.csv",
     [](CommandLine& c, const OptionValue& v) { c.hall = v.nonEmpty("a directory"); }},
    {"hall-every", 0, "S", kEvolve,
     "the hall's rounds: every S seconds and at the end (default 600, a tenth of --seconds when that is shorter)",
     [](CommandLine& c, const OptionValue& v) { c.hallEvery = v.positive(); }},
    {"hall-size", 0, "K", kEvolve, "the hall keeps the best K (20)",
     [](CommandLine& c, const OptionValue& v) { c.hallSize = static_cast<int>(v.whole(1, 100000)); }},
    {"log", 0, "FILE", kEvolve, "append a CSV row of progress at the start, every --log-every seconds and at the end",
     [](CommandLine& c, const OptionValue& v) { c.log = v.nonEmpty("a file name"); }},
    {"log-every", 0, "S", kEvolve, "seconds between the rows of --log (default 60)",
     [](CommandLine& c, const OptionValue& v) { c.logEvery = v.positive(); }},
    {"plot", 0, "FILE", kEvolve, "draw the --log file as an SVG chart at the end",
     [](CommandLine& c, const OptionValue& v) { c.plot = v.nonEmpty("a file name"); }},
    {"author", 0, "NAME", kEvolve, "the ;author line of the hall's copies (default: the login name)",
     [](CommandLine& c, const OptionValue& v) { c.author = v.printableLine("a name"); }},
    {"mask", 0, "GLOB", kEvolve | kRank,
     "opponent files of rank, or of evolve's hall (default: the benchmark mask setting)",
     [](CommandLine& c, const OptionValue& v) { c.mask = v.nonEmpty("a file mask"); }},
    {"rounds", 0, "N", kEvolve | kRank,
     "rounds per battle of rank, or of evolve's hall (default: the benchmark rounds setting)",
     [](CommandLine& c, const OptionValue& v) { c.rounds = static_cast<double>(v.whole(1, 1000000)); }},
    {"top", 0, "K", kRank, "print only the first K rows",
     [](CommandLine& c, const OptionValue& v) { c.top = static_cast<int>(v.whole(1, 1000000)); }},
    {"csv", 0, "FILE", kRank, "also write the whole table as CSV",
     [](CommandLine& c, const OptionValue& v) { c.csv = v.nonEmpty("a file name"); }},
    {"output", 'o', "FILE", kPlot, "the SVG file (default: the log's name with .svg)",
     [](CommandLine& c, const OptionValue& v) { c.output = v.nonEmpty("a file name"); }},
    {"cell", 0, "CELL", kImport, "the cell the one FILE goes into (Ab: column A, row b); it must be empty",
     [](CommandLine& c, const OptionValue& v) { c.cell = v.nonEmpty("a cell such as Ab"); }},
    {"help", 'h', nullptr, kEveryCommand, "show this text",
     [](CommandLine& c, const OptionValue&) { c.mode = Mode::Help; }, true},
    {"version", 'V', nullptr, kEveryCommand, "show the version",
     [](CommandLine& c, const OptionValue&) { c.mode = Mode::Version; }, true},
};

// getopt_long answers a long option with this plus its place in kOptions, a short one with its letter.
constexpr int kLongCode = 256;

const CommandEntry& commandOf(Mode mode) {
  for (const CommandEntry& c : kCommands)
    if (c.mode == mode) return c;
  return kCommands[0];
}

std::string commandName(const CommandEntry& c) { return *c.name ? c.name : "the screen program"; }

const Option* optionWithLetter(int letter) {
  for (const Option& o : kOptions)
    if (o.letter != 0 && o.letter == letter) return &o;
  return nullptr;
}

// The option getopt_long answered with `code`, and the way it was typed.
const Option* optionOfCode(int code, std::string& typed) {
  if (code >= kLongCode && code < kLongCode + static_cast<int>(std::size(kOptions))) {
    const Option& o = kOptions[code - kLongCode];
    typed = std::string("--") + o.name;
    return &o;
  }
  typed = std::string("-") + static_cast<char>(code);
  return optionWithLetter(code);
}

// Whether the argument is the long option's whole name (getopt_long would also take a shortened one,
// which a later option could make mean something else).
bool namesWholly(const std::string& argument, const char* name) {
  const std::string whole = std::string("--") + name;
  return argument == whole || argument.rfind(whole + "=", 0) == 0;
}

// The help's words for the commands an option belongs to, named one by one ("the screen program,
// evolve and rank: "): nothing for all of them.
std::string scopeText(unsigned commands) {
  if (commands == kEveryCommand) return "";
  std::vector<std::string> names;
  for (const CommandEntry& c : kCommands)
    if (commands & c.bit) names.push_back(commandName(c));
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out + ": ";
}

constexpr std::size_t kHelpWidth = 80;  // the help and usage lines fit a terminal of 80 columns

// `text` filled word by word within kHelpWidth under `head` padded to `width`.

std::string columned(std::string head, std::size_t width, const std::string& text) {
  if (head.size() < width)
    head.resize(width, ' ');
  else
    head += ' ';
  std::string out = head, word;
  std::size_t column = head.size();
  std::istringstream words(text);
  while (words >> word) {
    if (column > head.size() && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(head.size(), ' ');
      column = head.size();
    }
    if (column > head.size()) out += ' ', ++column;
    out += word;
    column += word.size();
  }
  return out + "\n";
}

// The usage lines of every command, each option in brackets, wrapped within 80 columns.
std::string synopsis() {
  std::string out;
  for (const CommandEntry& c : kCommands) {
    std::string line = std::string(out.empty() ? "Usage: " : "       ") + "kestrune" + (*c.name ? " " : "") + c.name +
                       (*c.argument ? " " : "") + c.argument;
    const std::size_t indent = line.size() + 1;
    for (const Option& o : kOptions) {
      if (o.answersAlone || !(o.commands & c.bit)) continue;
      std::string item = std::string("[--") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
      const std::size_t lineStart = line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1;
      if (line.size() - lineStart + 1 + item.size() > kHelpWidth) line += "\n" + std::string(indent - 1, ' ');
      line += " " + item;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, int defaultJobs) {
  CommandLine c;
  c.jobs = defaultJobs < 1 ? 1 : defaultJobs;
  std::size_t first = 0;
  if (!args.empty() && !args[0].empty() && args[0][0] != '-') {
    const CommandEntry* found = nullptr;
    for (const CommandEntry& command : kCommands)
      if (*command.name && args[0] == command.name) found = &command;
    if (!found) throw UsageError("unknown command '" + args[0] + "'");
    c.mode = found->mode;
    first = 1;
  }
  const CommandEntry& command = commandOf(c.mode);

  // "+": the options end at the first argument that is none (nothing is reordered); ":": a missing
  // value is told apart from an unknown option.
  std::string shortOptions = "+:";
  std::vector<option> longOptions;
  for (const Option& o : kOptions) {
    if (o.letter) shortOptions += std::string(1, o.letter) + (o.value ? ":" : "");
    longOptions.push_back(
        {o.name, o.value ? required_argument : no_argument, nullptr, kLongCode + static_cast<int>(&o - kOptions)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> words{"kestrune"};
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // getopt_long keeps its place in globals: reading starts afresh (optind 0) and says nothing itself.
  optind = 0;
  opterr = 0;
  // The argument a command takes (import's files, plot's log) at optind, when it takes one more.
  auto takeArgument = [&] {
    if (optind >= argc) return false;
    if (c.mode == Mode::Import) {
      c.importFiles.push_back(words[static_cast<std::size_t>(optind++)]);
      return true;
    }
    if (*command.argument && c.plotLog.empty()) {
      c.plotLog = words[static_cast<std::size_t>(optind++)];
      return true;
    }
    return false;
  };
  for (;;) {
    const int at = optind == 0 ? 1 : optind;
    // "--" ends the options: what follows are arguments, even those that begin with "-". It is
    // read here, not by getopt_long, which after it keeps handing back the same word.
    if (at < argc && words[static_cast<std::size_t>(at)] == "--") {
      optind = at + 1;
      while (takeArgument()) {
      }
      break;
    }
    const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) {
      // The argument a command takes stands among its options.
      if (takeArgument()) continue;
      break;
    }
    std::string typed;
    if (code == '?') {
      const Option* o = optopt ? optionOfCode(optopt, typed) : nullptr;
      if (o && optopt >= kLongCode) throw UsageError(typed + " takes no value");
      throw UsageError("unknown option '" + (optopt && optopt < kLongCode ? typed : words[at]) + "'");
    }
    if (code == ':') {
      optionOfCode(optopt, typed);
      throw UsageError(typed + " needs a value");
    }
    const Option* o = optionOfCode(code, typed);
    if (code >= kLongCode && !namesWholly(words[at], o->name)) throw UsageError("unknown option '" + words[at] + "'");
    if (!(o->commands & command.bit)) throw UsageError(typed + " is not an option of " + commandName(command));
    o->store(c, OptionValue{typed, o->value ? optarg : ""});
    if (o->answersAlone) return c;
  }
  if (optind < argc) throw UsageError("unexpected argument '" + words[static_cast<std::size_t>(optind)] + "'");
  // evolve's --mask, --rounds and --author are the hall's: without one they would do nothing.
  if (!c.hall && (c.hallEvery || c.hallSize || (c.mode == Mode::Evolve && (c.mask || c.rounds || c.author))))
    throw UsageError(std::string(c.hallEvery  ? "--hall-every"
                                 : c.hallSize ? "--hall-size"
                                 : c.mask     ? "--mask"
                                 : c.rounds   ? "--rounds"
                                              : "--author") +
                     " needs --hall DIR");
  if (!c.log && (c.logEvery || c.plot))
    throw UsageError(std::string(c.plot ? "--plot" : "--log-every") + " needs --log FILE");
  if (c.mode == Mode::Plot && c.plotLog.empty()) throw UsageError("plot needs the log to draw");
  if (c.mode == Mode::Import && c.importFiles.empty()) throw UsageError("import needs the Redcode files to bring in");
  if (c.cell && c.importFiles.size() > 1)
    throw UsageError("--cell takes one FILE, not " + std::to_string(c.importFiles.size()));
  return c;
}

std::string usageLine() {
  return "usage: kestrune [evolve | rank | plot LOG | import FILE...] [OPTION]... (kestrune --help lists the options)";
}

std::string helpText() {
  std::string out = synopsis();
  out +=
      "\n"
      "Evolves Core War warriors on a grid kept as Redcode files in warcode/ of the\n"
      "current directory, fighting them in pMARS. Without a command it runs the 80x25\n"
      "screen program.\n"
      "\n"
      "Commands:\n";
  for (const CommandEntry& c : kCommands)
    if (*c.name) out += columned(std::string("  ") + c.name, 17, c.help);
  out += "\nOptions:\n";
  for (const Option& o : kOptions) {
    std::string head = std::string(o.letter ? std::string("  -") + o.letter + ", " : "      ") + "--" + o.name +
                       (o.value ? std::string(" ") + o.value : "");
    out += columned(head, 21, scopeText(o.commands) + o.help);
  }
  return out;
}

std::string versionLine() {
  const Settings s;
  return "kestrune " + s.versionTag.substr(s.versionTag.find(' ') + 1);
}

}  // namespace kestrune
