#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/FakePool.h"

using namespace kestrune;

namespace {

CommandLine parse(std::vector<std::string> args) { return parseCommandLine(args, 6); }

}  // namespace

TEST(CommandLine, ModesAndValues) {
  EXPECT_EQ(parse({}).mode, CommandLine::Mode::Screen);
  EXPECT_EQ(parse({}).jobs, 6);
  EXPECT_FALSE(parse({}).seed);
  EXPECT_EQ(parse({"--jobs", "3", "--seed", "42"}).jobs, 3);
  EXPECT_EQ(*parse({"--jobs=3", "--seed=18446744073709551615"}).seed, 18446744073709551615ULL);
  EXPECT_EQ(parse({"--help"}).mode, CommandLine::Mode::Help);
  EXPECT_EQ(parse({"rank", "--version"}).mode, CommandLine::Mode::Version);

  CommandLine e = parse({"evolve", "-j", "2", "--iterations", "500", "--seconds", "1.5"});
  EXPECT_EQ(e.mode, CommandLine::Mode::Evolve);
  EXPECT_EQ(e.jobs, 2);
  EXPECT_EQ(*parse({"evolve", "--seed", "7"}).seed, 7u);
  EXPECT_EQ(*e.iterations, 500);
  EXPECT_EQ(*e.seconds, 1.5);
  EXPECT_EQ(*parse({"evolve", "--seconds", "2e1"}).seconds, 20);
  // No iteration at all: only the starting population, when there is none.
  EXPECT_EQ(*parse({"evolve", "--iterations", "0"}).iterations, 0);

  CommandLine h = parse({"evolve", "--hall", "hall dir", "--hall-every=0.5", "--hall-size", "7"});
  EXPECT_EQ(*h.hall, "hall dir");
  EXPECT_EQ(*h.hallEvery, 0.5);
  EXPECT_EQ(*h.hallSize, 7);
  EXPECT_FALSE(e.hall);

  CommandLine r = parse({"rank", "--mask", "hill/*.red", "--rounds", "50", "--top", "3", "--csv", "out.csv"});
  EXPECT_EQ(r.mode, CommandLine::Mode::Rank);
  EXPECT_EQ(*r.mask, "hill/*.red");
  EXPECT_EQ(*r.rounds, 50);
  EXPECT_EQ(*r.top, 3);
  EXPECT_EQ(*r.csv, "out.csv");
  EXPECT_EQ(parseCommandLine({}, 0).jobs, 1);

  CommandLine logged = parse({"evolve", "--log", "run.csv", "--log-every=0.5", "--plot", "run.svg"});
  EXPECT_EQ(*logged.log, "run.csv");
  EXPECT_EQ(*logged.logEvery, 0.5);
  EXPECT_EQ(*logged.plot, "run.svg");
  EXPECT_FALSE(parse({"evolve", "--log", "run.csv"}).logEvery);
  CommandLine p = parse({"plot", "run.csv", "-o", "chart.svg"});
  EXPECT_EQ(p.mode, CommandLine::Mode::Plot);
  EXPECT_EQ(p.plotLog, "run.csv");
  EXPECT_EQ(*p.output, "chart.svg");
  EXPECT_FALSE(parse({"plot", "--output=x.svg", "run.csv"}).output->empty());
}

TEST(CommandLine, ShortOptionsTakeTheirValueAttachedOrApart) {
  EXPECT_EQ(parse({"-j2"}).jobs, 2);
  EXPECT_EQ(parse({"-j", "3"}).jobs, 3);
  CommandLine e = parse({"evolve", "-j4", "--seed", "9", "-j5"});
  EXPECT_EQ(e.jobs, 5);  // the last one given counts
  EXPECT_EQ(*e.seed, 9u);
  EXPECT_EQ(parse({"rank", "-j2", "-h"}).mode, CommandLine::Mode::Help);
  EXPECT_EQ(parse({"-V"}).mode, CommandLine::Mode::Version);
  // Help and version answer at once: what follows them is not read.
  EXPECT_EQ(parse({"--help", "--frobnicate"}).mode, CommandLine::Mode::Help);
}

// "--" ends the options: every word after it is a file of import or the log of plot, even one that
// begins with "-", and options before it still count.
TEST(CommandLine, DoubleDashEndsTheOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {{"import", "--", "-dash.red"}, {"-dash.red"}},
      {{"import", "a.red", "--", "b.red"}, {"a.red", "b.red"}},
      {{"import", "--", "--cell", "-j2"}, {"--cell", "-j2"}},
      {{"import", "--cell", "Ab", "--", "--"}, {"--"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(parse(c.args).importFiles, c.files) << joined;
  }
  EXPECT_EQ(*parse({"import", "--cell", "Ab", "--", "-a.red"}).cell, "Ab");
  EXPECT_EQ(parse({"plot", "--", "-run.csv"}).plotLog, "-run.csv");
  EXPECT_EQ(parse({"plot", "-o", "c.svg", "--", "run.csv"}).plotLog, "run.csv");
  EXPECT_THROW(parse({"plot", "--", "a.csv", "b.csv"}), UsageError);
  EXPECT_THROW(parse({"evolve", "--", "x"}), UsageError);
  EXPECT_THROW(parse({"import", "--"}), UsageError);
}

// The help and the parser agree: every option the help lists is taken by exactly the commands the
// help gives it to (all of them when it names none), and every option of a usage line is taken by
// that line's command.
// The help says when a seed gives the same files: real pMARS places the warriors at random.
TEST(CommandLine, TheHelpSaysWhenASeedGivesTheSameFiles) {
  std::istringstream in(helpText());
  std::string flowing, word;
  while (in >> word) flowing += word + ' ';
  EXPECT_NE(flowing.find("the same seed gives the same files at any --jobs when the simulator gives the same scores "
                         "for the same warriors"),
            std::string::npos);
}

// Every line of the help and the usage fits an 80-column terminal.
TEST(CommandLine, TheHelpFitsEightyColumns) {
  std::istringstream in(helpText());
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CommandLine, TheHelpListsWhatTheParserTakes) {
  const std::string help = helpText();
  const std::vector<std::string> commands = {"", "evolve", "rank", "plot", "import"};
  auto valueFor = [](const std::string& name) -> std::string {
    if (name == "GLOB") return "hill/*.red";
    if (name == "FILE") return "out.csv";
    if (name == "S") return "1.5";
    if (name == "CELL") return "Ab";
    return "2";
  };
  // The command with what it needs besides the option: plot its log, the hall's and the log's
  // settings the hall and the log (evolve's --mask, --rounds and --author are the hall's).
  auto args = [](const std::string& command, std::vector<std::string> rest) {
    const bool hallsOwn =
        !rest.empty() &&
        (rest[0].rfind("--hall-", 0) == 0 ||
         (command == "evolve" && (rest[0] == "--mask" || rest[0] == "--rounds" || rest[0] == "--author")));
    if (hallsOwn) rest.insert(rest.end(), {"--hall", "hall"});
    if (!rest.empty() && (rest[0] == "--log-every" || rest[0] == "--plot"))
      rest.insert(rest.end(), {"--log", "run.csv"});
    if (command == "plot") rest.insert(rest.begin(), "run.csv");
    if (command == "import") rest.insert(rest.begin(), "mine.red");
    if (!command.empty()) rest.insert(rest.begin(), command);
    return rest;
  };
  std::istringstream lines(help);
  std::string line;
  bool inOptions = false;
  int options = 0;
  while (std::getline(lines, line)) {
    if (line == "Options:") inOptions = true;
    if (!inOptions || line.size() < 21 || line.compare(6, 2, "--") != 0) continue;
    SCOPED_TRACE(line);
    std::istringstream head(line.substr(6, 15));
    std::string name, value;
    head >> name >> value;
    const std::string scope = line.substr(21, line.find(':', 21) == std::string::npos ? 0 : line.find(':', 21) - 21);
    std::vector<std::string> given = {name};
    if (!value.empty()) given.push_back(valueFor(value));
    ++options;
    // The commands the scope names one by one ("the screen program, evolve and rank"); none: all.
    std::set<std::string> named;
    {
      std::string list = scope;
      for (std::size_t at; (at = list.find(" and ")) != std::string::npos;) list.replace(at, 5, ", ");
      for (std::size_t start = 0; start <= list.size() && !list.empty();) {
        const std::size_t end = std::min(list.find(", ", start), list.size());
        named.insert(list.substr(start, end - start));
        start = end + 2;
      }
    }
    for (const std::string& name : named)
      EXPECT_TRUE(name == "the screen program" || std::find(commands.begin(), commands.end(), name) != commands.end())
          << "'" << name << "' is no command";
    for (const std::string& command : commands) {
      const std::string word = command.empty() ? "the screen program" : command;
      const bool takes = named.empty() || named.count(word) != 0;
      if (takes)
        EXPECT_NO_THROW(parse(args(command, given))) << "'" << word << "'";
      else
        EXPECT_THROW(parse(args(command, given)), UsageError) << "'" << word << "'";
      // With a short form, the short form with its value attached means the same.
      if (line.compare(2, 1, "-") == 0 && takes) {
        const std::string letter = line.substr(2, 2);
        EXPECT_NO_THROW(parse(args(command, {value.empty() ? letter : letter + valueFor(value)})));
      }
    }
  }
  // Every option line of the help (a dash within its first columns, not a text's wrapped line) was
  // read above.
  int optionLines = 0;
  std::istringstream all(help.substr(help.find("Options:")));
  while (std::getline(all, line)) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && first < 8 && line[first] == '-') ++optionLines;
  }
  EXPECT_GT(options, 0);
  EXPECT_EQ(options, optionLines);

  // The usage lines: "kestrune", its command if any, then "[--name]" or "[--name VALUE]" items.
  std::istringstream usage(help.substr(0, help.find("\n\n")));
  std::vector<std::string> tokens{std::istream_iterator<std::string>(usage), {}};
  std::string command;
  int items = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "kestrune") {
      command = i + 1 < tokens.size() && tokens[i + 1].front() != '[' ? tokens[++i] : "";
      continue;
    }
    if (tokens[i].front() != '[') continue;
    std::string name = tokens[i].substr(1);
    std::vector<std::string> given;
    if (name.back() == ']') {
      given = {name.substr(0, name.size() - 1)};
    } else {
      const std::string& value = tokens[++i];
      given = {name, valueFor(value.substr(0, value.size() - 1))};
    }
    ++items;
    EXPECT_NO_THROW(parse(args(command, given))) << "'" << command << "' " << given[0];
  }
  EXPECT_GT(items, 0);
}

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--jobs"},
      {"--jobs", "0"},
      {"--jobs", "two"},
      {"--jobs", "-1"},
      {"--seed", "1.5"},
      {"--seed", "99999999999999999999"},
      {"fight"},
      {"--frobnicate"},
      {"--iterations", "5"},
      {"rank", "--seconds", "5"},
      {"evolve", "--top", "3"},
      {"evolve", "--seconds", "0"},
      {"evolve", "--seconds", "nan"},
      // Seconds are read as every other number: no hex (0x10 once ran 16 s), no blanks, no infinity.
      {"evolve", "--seconds", "0x10"},
      {"evolve", "--seconds", " 5"},
      {"evolve", "--seconds", "5 "},
      {"evolve", "--seconds", "inf"},
      {"evolve", "--seconds", "1e999"},
      {"evolve", "--log", "l.csv", "--log-every", "0x3c"},
      {"rank", "--mask", ""},
      {"rank", "--csv="},
      {"evolve", "rank"},
      {"rank", "--hall", "h"},
      {"evolve", "--hall", ""},
      {"evolve", "--hall", "h", "--hall-size", "0"},
      {"evolve", "--hall", "h", "--hall-every", "-1"},
      {"evolve", "--hall-size", "5"},
      {"evolve", "--hall-every", "60"},
      // evolve's --mask, --rounds and --author set the hall's opponents, rounds and copies only.
      {"evolve", "--mask", "*.red"},
      {"evolve", "--rounds", "100"},
      {"evolve", "--author", "Me"},
      {"evolve", "--hall", "h", "--rounds", "0"},
      {"evolve", "--hall", "h", "--author", ""},
      {"evolve", "--hall", "h", "--author", "two\nlines"},
      {"evolve", "--hall", "h", "--author", std::string("bell\a")},
      // The ranking draws nothing at random: a seed would be ignored without a word.
      {"rank", "--seed", "1"},
      {"rank", "--seed=1"},
      // A long option is named whole (a shortened name could later mean another option); a value
      // goes only where the option takes one; nothing but options follows the command.
      {"--job", "2"},
      {"--help=1"},
      {"-j"},
      {"-x"},
      {"evolve", "-j2", "extra"},
      {"-j=2"},
      // The log's options: --log-every and --plot need the log; plot needs its log, once.
      {"evolve", "--log-every", "5"},
      {"evolve", "--plot", "run.svg"},
      {"evolve", "--log", "run.csv", "--log-every", "0"},
      {"evolve", "--log="},
      {"rank", "--log", "run.csv"},
      {"plot"},
      {"plot", "a.csv", "b.csv"},
      {"plot", "run.csv", "-o"},
      {"plot", "run.csv", "--jobs", "2"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_THROW(parse(args), UsageError) << joined;
  }
}

TEST(RunInOrder, AnswersInCommandOrderWhateverOrderRunsEnd) {
  for (auto order : {fakes::FakeRunPool::Order::AsStarted, fakes::FakeRunPool::Order::Reversed,
                     fakes::FakeRunPool::Order::Shuffled}) {
    fakes::FakeRunPool pool(3);
    pool.order = order;
    pool.act = [](const Command& c) { return c.line(); };
    std::vector<Command> commands;
    for (int i = 0; i < 10; ++i) commands.push_back(Command().text("run" + std::to_string(i)));
    std::vector<std::size_t> progress;
    auto results = runInOrder(pool, commands, [&](std::size_t done, std::size_t) { progress.push_back(done); }, {});
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*results)[static_cast<std::size_t>(i)].output, "run" + std::to_string(i));
    EXPECT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.back(), 10u);
    EXPECT_LE(pool.mostActive, 3);
  }
}

TEST(RunInOrder, StopCancelsAndAnswersNothing) {
  fakes::FakeRunPool pool(2);
  std::vector<Command> commands(6, Command().text("x"));
  int asked = 0;
  auto results = runInOrder(pool, commands, {}, [&] { return ++asked > 2; });
  EXPECT_FALSE(results);
  EXPECT_EQ(pool.cancels, 1);
  EXPECT_EQ(pool.active(), 0);
}
