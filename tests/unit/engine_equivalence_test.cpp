// The evolution gives the same files whatever the number of jobs and whatever order the runs end
// in: for a seed and a number of counted iterations, jobs 1, 2, 3 and 8 (runs ending as started,
// reversed and shuffled) leave the same warcode/ directory and counters as a plain one-attempt-
// after-the-other loop written here from the loop's rules. Battles and birth tests are acted out by
// a stand-in whose scores come from the two warrior files' contents, so a battle fought on a file
// in the wrong state gives other scores and the difference shows.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "evolution/Engine.h"
#include "evolution/Grid.h"
#include "genome/LineGenerator.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "platform/Random.h"
#include "simulator/Simulator.h"
#include "support/DrawnPopulation.h"
#include "support/Fakes.h"

using namespace kestrune;
using kestrune::fakes::FakeRunPool;
using kestrune::fakes::TempDir;
using kestrune::fakes::contentHash;
using kestrune::fakes::mix;
using kestrune::fakes::writeDrawnPopulation;

namespace {

// The stand-in simulator: the two scores follow from both files' contents. With `failEvery` > 0
// about one run in that many leaves no output (a battle failure).
struct StandIn {
  int failEvery = 0;
  bool fineScores = false;  // battle scores 10..300 in steps of 10, many of them near the survival score

  std::string operator()(const Command& c) const {
    std::vector<std::string> paths;
    for (const CommandPiece& p : c.pieces)
      if (p.kind == CommandPiece::Kind::Argument) paths.push_back(p.text);
    const bool test = c.line().find(" -r 5 ") != std::string::npos;
    const std::uint64_t x = mix(contentHash(paths.at(0)) * 31 + contentHash(paths.at(1)));
    if (failEvery > 0 && x % static_cast<std::uint64_t>(failEvery) == 0) return "";
    // Raw scores: a battle of 10 rounds 5..30 in steps of 5 (a tie in 6), a test of 5 rounds 2..12.
    const int a = 1 + static_cast<int>((x >> 8) % 6);
    const int b = 1 + static_cast<int>((x >> 16) % 6);
    int rawA = test ? 2 * a : 5 * a;
    int rawB = test ? 2 * b : 5 * b;
    if (fineScores && !test) {
      rawA = 1 + static_cast<int>((x >> 24) % 30);
      rawB = 1 + static_cast<int>((x >> 32) % 30);
    }
    return "First by A scores " + std::to_string(rawA) + "\nSecond by B scores " + std::to_string(rawB) +
           "\nResults: 1 2 3\n";
  }
};

struct Scenario {
  std::uint64_t seed;
  int grid;
  bool birthTesting;
  int failEvery = 0;
  bool losersGo = false;
  bool fastThreshold = false;  // the survival score moves every other iteration, through fine scores
  float interval = 0;          // where not 0: the iterations between raises of the survival score
};

Settings settingsFor(const Scenario& setup) {
  Settings s;
  setBuiltInDefaults(s);
  s.gridSize = static_cast<float>(setup.grid);
  s.scoreAdjustInterval = 15;  // the survival score moves while the test runs
  s.maxSurvivalScore = 140;
  s.removeTieRate = 0.3f;
  s.alwaysRemoveLosers = setup.losersGo ? 1.0f : 0.0f;
  s.birthTesting = setup.birthTesting ? 1.0f : 0.0f;
  s.delayBeforeTesting = 40;  // the switch happens in the middle of the run
  s.requiredTestScore = 100;
  s.lineChangeRate = 0.3f;
  if (setup.fastThreshold) {
    s.scoreAdjustInterval = 2;
    s.minSurvivalScore = 40;
    s.maxSurvivalScore = 150;
  }
  if (setup.interval != 0) s.scoreAdjustInterval = setup.interval;
  return s;
}

struct Snapshot {
  std::map<std::string, std::string> files;  // warcode/ and the score file
  double iteration = 0;
  float survival = 0;
  bool evaluation = false;
  std::uint64_t attempts = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Settings& s, const RunState& run) {
  Snapshot snap;
  for (const std::string& name : listDirectory(s.warriorDir))
    snap.files[name] = readFile(s.warriorDir + "/" + name).value_or("<unreadable>");
  snap.files[kScoreFile] = readFile(kScoreFile).value_or("<none>");
  snap.iteration = run.iteration;
  snap.survival = run.currentSurvivalScore;
  snap.evaluation = run.evaluationEnabled;
  snap.attempts = run.attempts;
  return snap;
}

std::string describe(const Snapshot& a, const Snapshot& b) {
  std::string d = "iteration " + std::to_string(a.iteration) + " / " + std::to_string(b.iteration) + ", survival " +
                  std::to_string(a.survival) + " / " + std::to_string(b.survival) + ", attempts " +
                  std::to_string(a.attempts) + " / " + std::to_string(b.attempts) + "; files differing:";
  for (const auto& [name, text] : a.files) {
    auto it = b.files.find(name);
    if (it == b.files.end() || it->second != text) d += " " + name;
  }
  for (const auto& [name, text] : b.files)
    if (!a.files.count(name)) d += " " + name;
  return d;
}

// The loop's rules one attempt after the other, with the attempts' own streams: what every number of
// jobs must give.
EvolutionEnd referenceEvolution(const Settings& s, RunState& run, RandomSource& random, const StandIn& simulator,
                                double iterations) {
  std::string lastOutput;
  bool ranAny = false;
  double counted = 0;
  EvolutionEnd end = EvolutionEnd::Limit;
  auto fight = [&](ScoredRunKind kind, const std::string& first, const std::string& second) {
    lastOutput = simulator(scoredBattleCommand(s, kind, first, second));
    ranAny = true;
    return parseScoreText(lastOutput, scoredRunRounds(s, kind));
  };
  startIteration(s, run);
  int uncounted = 0;
  while (counted < iterations) {
    if (++uncounted > 100000) {
      ADD_FAILURE() << "the population died out; the scenario needs kinder scores";
      break;
    }
    std::unique_ptr<RandomSource> stream = random.attemptStream(run.attempts++);
    const Cell actor = randomCell(s, *stream);
    const Cell neighbour = neighbourCell(s, actor, stream->pick(kDirectionCount) - 1);
    const std::optional<std::string> actorName = readWarriorName(warriorPath(s, actor));
    if (!actorName) continue;
    const std::optional<std::string> neighbourName = readWarriorName(warriorPath(s, neighbour));
    if (!neighbourName) {
      std::optional<ChildCopy> child = copyChild(s, *stream, warriorPath(s, actor), *actorName, neighbour);
      EXPECT_TRUE(child.has_value());
      writeLinesAtomic(warriorPath(s, neighbour), child->lines);
      if (run.evaluationEnabled) {
        auto scores = fight(ScoredRunKind::BirthTest, warriorPath(s, neighbour), s.testWarriorFile);
        if (!scores) {
          end = EvolutionEnd::BattleFailed;
          break;
        }
        if (!passesBirthTest(s, run, scores->firstScore)) {
          removeFile(warriorPath(s, neighbour));
          continue;
        }
      }
    } else {
      auto scores = fight(ScoredRunKind::Battle, warriorPath(s, actor), warriorPath(s, neighbour));
      if (!scores) {
        end = EvolutionEnd::BattleFailed;
        break;
      }
      const Removals r = survivalRule(s, run.currentSurvivalScore, *stream, scores->firstScore, scores->secondScore);
      if (r.actor) deleteWarriorFile(s, actor);
      if (r.neighbour) deleteWarriorFile(s, neighbour);
    }
    endIteration(s, run);
    startIteration(s, run);
    ++counted;
    uncounted = 0;
  }
  if (ranAny) writeFileAtomic(kScoreFile, lastOutput);
  return end;
}

struct Variant {
  int jobs;
  FakeRunPool::Order order;
  const char* name;
};

const Variant kVariants[] = {
    {1, FakeRunPool::Order::AsStarted, "jobs 1"},
    {2, FakeRunPool::Order::AsStarted, "jobs 2"},
    {2, FakeRunPool::Order::Reversed, "jobs 2, reversed"},
    {3, FakeRunPool::Order::Shuffled, "jobs 3, shuffled"},
    {8, FakeRunPool::Order::AsStarted, "jobs 8"},
    {8, FakeRunPool::Order::Reversed, "jobs 8, reversed"},
    {8, FakeRunPool::Order::Shuffled, "jobs 8, shuffled"},
};

struct Outcome {
  Snapshot snap;
  std::vector<EvolutionEnd> ends;
  int mostActive = 0;
};

// Two evolutions one after the other (the second carries on the first's counters and attempts), as
// the screen program's E pressed twice, or evolve run with a limit.
Outcome evolveWith(const Scenario& setup, const Variant* variant, const std::vector<double>& limits) {
  TempDir dir;
  Settings s = settingsFor(setup);
  writeDrawnPopulation(s, setup.seed);
  RunState run;
  setRunValues(run, s);
  MersenneRandom random;
  random.seed(setup.seed);
  StandIn simulator{setup.failEvery, setup.fastThreshold};
  Outcome result;
  for (double limit : limits) {
    if (!variant) {
      result.ends.push_back(referenceEvolution(s, run, random, simulator, limit));
      if (result.ends.back() == EvolutionEnd::BattleFailed) break;
      continue;
    }
    FakeRunPool pool(variant->jobs);
    pool.order = variant->order;
    pool.reseed(setup.seed * 7 + static_cast<std::uint64_t>(variant->jobs));
    pool.act = simulator;
    EngineControl untilTheLimit;
    EngineInputs inputs{s, run, random, pool};
    EvolutionOutcome outcome = runEngine(inputs, untilTheLimit, {}, EvolutionLimits{limit});
    EXPECT_EQ(pool.active(), 0);  // nothing left running
    result.ends.push_back(outcome.end);
    result.mostActive = std::max(result.mostActive, pool.mostActive);
    if (outcome.end == EvolutionEnd::BattleFailed) break;
  }
  result.snap = snapshot(s, run);
  return result;
}

// Every variant of the engine leaves the files and counters of the reference loop after two
// evolutions of 90 and 150 counted iterations.
void expectTheSameAtEveryJobs(const Scenario& setup) {
  const std::vector<double> limits{90, 150};
  const Outcome reference = evolveWith(setup, nullptr, limits);
  ASSERT_EQ(reference.ends, (std::vector<EvolutionEnd>{EvolutionEnd::Limit, EvolutionEnd::Limit}));
  ASSERT_EQ(reference.snap.iteration, 240);
  for (const Variant& v : kVariants) {
    const Outcome r = evolveWith(setup, &v, limits);
    EXPECT_EQ(r.ends, reference.ends) << v.name;
    EXPECT_TRUE(r.snap == reference.snap) << v.name << ": " << describe(r.snap, reference.snap);
    if (v.jobs == 8) {
      EXPECT_GE(r.mostActive, 2) << "the runs went one at a time";
    }
  }
}

class EngineEquivalence : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(EngineEquivalence, AnyNumberOfJobsLeavesTheSameFiles) {
  const auto [grid, birthTesting] = GetParam();
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectTheSameAtEveryJobs(Scenario{seed * 1000003, grid, birthTesting, 0, seed % 3 == 0});
  }
}

// Battles are decided ahead of their turn only where the survival score at their turn is certain:
// with the score moving every other iteration through scores close to it, a decision made on a
// guess shows in the files.
TEST(EngineEquivalenceThreshold, AMovingSurvivalScoreGivesTheSameFiles) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scenario setup{seed * 7919, seed % 2 == 0 ? 9 : 5, seed % 4 == 1, 0, seed % 3 == 0};
    setup.fastThreshold = true;
    // An interval that is not a whole number raises the score only at its whole multiples.
    if (seed % 4 == 3) setup.interval = 2.5f;
    expectTheSameAtEveryJobs(setup);
  }
}

INSTANTIATE_TEST_SUITE_P(GridsAndBirthTesting, EngineEquivalence,
                         ::testing::Combine(::testing::Values(4, 5, 9), ::testing::Bool()));

// A battle or birth test that leaves no score ends the evolution at that attempt, at any number of
// jobs: the attempts before it are applied, none after it, and the score file holds the failed
// run's (empty) output.
TEST(EngineEquivalenceFailures, ABattleFailureStopsAtTheSameAttempt) {
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    const Scenario setup{seed * 7919, 6, seed % 2 == 0, 60, seed % 3 == 0};
    const std::vector<double> limits{400};
    const Outcome reference = evolveWith(setup, nullptr, limits);
    if (reference.ends.back() == EvolutionEnd::BattleFailed) ++failures;
    for (const Variant& v : kVariants) {
      const Outcome r = evolveWith(setup, &v, limits);
      EXPECT_EQ(r.ends, reference.ends) << v.name << ", seed " << seed;
      EXPECT_TRUE(r.snap == reference.snap) << v.name << ", seed " << seed << ": " << describe(r.snap, reference.snap);
    }
  }
  EXPECT_GE(failures, 8);  // the case is really exercised
}

// An evolution ended at any moment (a key) leaves exactly what the loop leaves after the iterations
// it counted: the runs still going are cancelled and nothing of the attempts after is left.
TEST(EngineEquivalenceStops, AStopAtAnyMomentLeavesTheFilesOfTheIterationsCounted) {
  struct StopAfter : EngineControl {
    int calls = 0;
    int stopAt = 0;
    bool stopRequested() override { return ++calls >= stopAt; }
  };
  for (int stopAt : {1, 2, 5, 17, 40, 93, 200}) {
    const Scenario setup{static_cast<std::uint64_t>(stopAt) * 31, 5, stopAt % 2 == 1};
    double counted = 0;
    int cancels = 0;
    Snapshot stopped;
    {
      TempDir dir;
      Settings s = settingsFor(setup);
      writeDrawnPopulation(s, setup.seed);
      RunState run;
      setRunValues(run, s);
      MersenneRandom random;
      random.seed(setup.seed);
      FakeRunPool pool(8);
      pool.order = FakeRunPool::Order::Shuffled;
      pool.act = StandIn{};
      StopAfter listener;
      listener.stopAt = stopAt;
      EngineInputs inputs{s, run, random, pool};
      EvolutionOutcome outcome = runEngine(inputs, listener);
      EXPECT_EQ(outcome.end, EvolutionEnd::Stopped);
      EXPECT_EQ(pool.active(), 0);
      counted = outcome.counted;
      cancels += pool.cancels;
      stopped = snapshot(s, run);
    }
    const Outcome reference = evolveWith(setup, nullptr, {counted});
    // The attempts that came after the last counted one (empty actor cells, rejected newborns) leave
    // no file behind, so only the attempt counter may differ.
    stopped.attempts = reference.snap.attempts;
    EXPECT_TRUE(stopped == reference.snap) << "stop at " << stopAt << ": " << describe(stopped, reference.snap);
    if (stopAt >= 40) {
      EXPECT_GT(counted, 0) << "stop at " << stopAt << ", cancels " << cancels;
    }
  }
}

}  // namespace
