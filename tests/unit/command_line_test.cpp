#include "app/CommandLine.h"

#include <gtest/gtest.h>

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

  CommandLine r = parse({"rank", "--mask", "hill/*.red", "--rounds", "50", "--top", "3", "--csv", "out.csv"});
  EXPECT_EQ(r.mode, CommandLine::Mode::Rank);
  EXPECT_EQ(*r.mask, "hill/*.red");
  EXPECT_EQ(*r.rounds, 50);
  EXPECT_EQ(*r.top, 3);
  EXPECT_EQ(*r.csv, "out.csv");
  EXPECT_EQ(parseCommandLine({}, 0).jobs, 1);
}

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--jobs"},          {"--jobs", "0"},         {"--jobs", "two"},      {"--jobs", "-1"},
      {"--seed", "1.5"},   {"--seed", "99999999999999999999"},               {"fight"},
      {"--frobnicate"},    {"--iterations", "5"},   {"rank", "--seconds", "5"},
      {"evolve", "--top", "3"},                     {"evolve", "--seconds", "0"},
      {"evolve", "--seconds", "nan"},               {"rank", "--mask", ""}, {"rank", "--csv="},
      {"evolve", "rank"},
      // The ranking draws nothing at random: a seed would be ignored without a word.
      {"rank", "--seed", "1"},                      {"rank", "--seed=1"},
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
