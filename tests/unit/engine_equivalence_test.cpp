// The evolution gives the same files whatever the number of jobs and whatever order the runs end
// in: for a seed and a number of counted iterations, jobs 1, 2, 3, 4 and 8 (runs ending as started,
// reversed and shuffled) leave the same warcode/ directory and counters as a plain one-attempt-
// after-the-other loop written here from the loop's rules. Battles and birth tests are acted out by
// a stand-in whose scores come from the two warrior files' contents, so a battle fought on a file
// in the wrong state gives other scores and the difference shows. The main test draws its settings
// as well as its seeds, a new draw each run (the seed is printed; KESTRUNE_EQUIVALENCE_SEED repeats
// it), and checks that the draws met every path of the loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "evolution/Engine.h"
#include "evolution/Grid.h"
#include "evolution/PopulationTally.h"
#include "genome/LineGenerator.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "simulator/Simulator.h"
#include "support/DrawnPopulation.h"
#include "support/Fakes.h"

using namespace kestrune;
using kestrune::fakes::contentHash;
using kestrune::fakes::FakeRunPool;
using kestrune::fakes::mix;
using kestrune::fakes::TempDir;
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

// The settings of one evolution, and the iterations of its two runs.
struct Scenario {
  std::uint64_t seed = 1;
  int grid = 5;
  float density = 0.6f;  // the share of the cells that hold a warrior at the start
  bool birthTesting = false;
  bool startTesting = false;  // with birth testing: the newborns are tested from the start
  float delay = 40;           // iterations before the birth tests begin
  float tieRate = 0.3f;
  bool losersGo = false;
  float interval = 15;  // iterations between raises of the survival score (0: never)
  float minScore = 95;
  float maxScore = 140;
  float requiredTestScore = 100;
  int failEvery = 0;
  bool fineScores = false;
  std::vector<double> limits{90, 150};

  std::string text() const {
    std::string t = "seed " + std::to_string(seed) + ", grid " + std::to_string(grid) + ", density " +
                    std::to_string(density) + ", birth testing " + std::to_string(birthTesting) + ", start testing " +
                    std::to_string(startTesting) + ", delay " + std::to_string(delay) + ", tie rate " +
                    std::to_string(tieRate) + ", losers go " + std::to_string(losersGo) + ", interval " +
                    std::to_string(interval) + ", survival " + std::to_string(minScore) + ".." +
                    std::to_string(maxScore) + ", required " + std::to_string(requiredTestScore) + ", fail every " +
                    std::to_string(failEvery) + ", fine scores " + std::to_string(fineScores) + ", iterations";
    for (double l : limits) t += " " + std::to_string(static_cast<long long>(l));
    return t;
  }
};

Settings settingsFor(const Scenario& setup) {
  Settings s;
  setBuiltInDefaults(s);
  s.gridSize = static_cast<float>(setup.grid);
  s.scoreAdjustInterval = setup.interval;
  s.minSurvivalScore = setup.minScore;
  s.maxSurvivalScore = setup.maxScore;
  s.removeTieRate = setup.tieRate;
  s.alwaysRemoveLosers = setup.losersGo ? 1.0f : 0.0f;
  s.birthTesting = setup.birthTesting ? 1.0f : 0.0f;
  s.startTesting = setup.startTesting ? 1.0f : 0.0f;
  s.delayBeforeTesting = setup.delay;
  s.requiredTestScore = setup.requiredTestScore;
  s.lineChangeRate = 0.3f;
  return s;
}

// The counters at the start of an evolution of a population just loaded: with birth testing and
// start testing on, the newborns are tested from the first iteration on.
RunState startingRunState(const Settings& s) {
  RunState run;
  setRunValues(run, s);
  run.evaluationEnabled = s.birthTesting == 1 && s.startTesting == 1;
  return run;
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

// What the reference loop went through: the paths of the loop an evolution met.
struct Paths {
  int battles = 0;
  int birthTestsAfterSwitch = 0;  // the evaluation was switched on during the evolution
  int birthTestsFromStart = 0;    // the evaluation was on when the evolution began
  int rejectedNewborns = 0;
  int battlesAtMaximum = 0;  // the survival score at its maximum
  int tieDraws = 0;
  int longEmptyRuns = 0;  // as many empty actor cells in a row as the grid has cells, warriors left
  bool diedOut = false;
  bool battleFailed = false;

  void add(const Paths& o) {
    battles += o.battles;
    birthTestsAfterSwitch += o.birthTestsAfterSwitch;
    birthTestsFromStart += o.birthTestsFromStart;
    rejectedNewborns += o.rejectedNewborns;
    battlesAtMaximum += o.battlesAtMaximum;
    tieDraws += o.tieDraws;
    longEmptyRuns += o.longEmptyRuns;
    diedOut = diedOut || o.diedOut;
    battleFailed = battleFailed || o.battleFailed;
  }
};

// The loop's rules one attempt after the other, with the attempts' own streams: what every number of
// jobs must give.
EvolutionEnd referenceEvolution(const Settings& s, RunState& run, RandomSource& random, const StandIn& simulator,
                                double iterations, Paths& paths) {
  std::string lastOutput;
  bool ranAny = false;
  double counted = 0;
  EvolutionEnd end = EvolutionEnd::Limit;
  auto fight = [&](ScoredRunKind kind, const std::string& first, const std::string& second) {
    lastOutput = simulator(scoredBattleCommand(s, kind, first, second));
    ranAny = true;
    return parseScoreText(lastOutput, scoredRunRounds(s, kind));
  };
  const bool testedFromStart = run.evaluationEnabled;
  startIteration(s, run);
  int warriors = PopulationTally(s, false).warriors();
  int uncounted = 0;
  int emptyInARow = 0;
  while (counted < iterations) {
    if (warriors == 0) {
      paths.diedOut = true;
      end = EvolutionEnd::DiedOut;
      break;
    }
    if (++uncounted > 100000) {
      ADD_FAILURE() << "no iteration in 100000 attempts; the scenario needs kinder scores";
      break;
    }
    std::unique_ptr<RandomSource> stream = random.attemptStream(run.attempts++);
    const Cell actor = randomCell(s, *stream);
    const Cell neighbour = neighbourCell(s, actor, stream->pick(kDirectionCount) - 1);
    const std::optional<std::string> actorName = readWarriorName(warriorPath(s, actor));
    if (!actorName) {
      if (++emptyInARow == s.grid() * s.grid()) ++paths.longEmptyRuns;
      continue;
    }
    emptyInARow = 0;
    const std::optional<std::string> neighbourName = readWarriorName(warriorPath(s, neighbour));
    if (!neighbourName) {
      std::optional<ChildCopy> child = copyChild(s, *stream, warriorPath(s, actor), *actorName, neighbour);
      EXPECT_TRUE(child.has_value());
      writeLinesAtomic(warriorPath(s, neighbour), child->lines);
      if (run.evaluationEnabled) {
        ++(testedFromStart ? paths.birthTestsFromStart : paths.birthTestsAfterSwitch);
        auto scores = fight(ScoredRunKind::BirthTest, warriorPath(s, neighbour), s.testWarriorFile);
        if (!scores) {
          end = EvolutionEnd::BattleFailed;
          break;
        }
        if (!passesBirthTest(s, run, scores->firstScore)) {
          ++paths.rejectedNewborns;
          removeFile(warriorPath(s, neighbour));
          continue;
        }
      }
      ++warriors;
    } else {
      ++paths.battles;
      auto scores = fight(ScoredRunKind::Battle, warriorPath(s, actor), warriorPath(s, neighbour));
      if (!scores) {
        end = EvolutionEnd::BattleFailed;
        break;
      }
      if (run.currentSurvivalScore == s.maxSurvivalScore) ++paths.battlesAtMaximum;
      if (scores->firstScore == scores->secondScore && scores->firstScore >= run.currentSurvivalScore) ++paths.tieDraws;
      const Removals r = survivalRule(s, run.currentSurvivalScore, *stream, scores->firstScore, scores->secondScore);
      if (r.actor) deleteWarriorFile(s, actor);
      if (r.neighbour) deleteWarriorFile(s, neighbour);
      warriors -= static_cast<int>(r.actor) + static_cast<int>(r.neighbour);
    }
    endIteration(s, run);
    startIteration(s, run);
    ++counted;
    uncounted = 0;
  }
  if (end == EvolutionEnd::BattleFailed) paths.battleFailed = true;
  if (ranAny) writeFileAtomic(kScoreFile, lastOutput);
  return end;
}

struct Variant {
  int jobs;
  FakeRunPool::Order order;
  const char* name;
};

const Variant kVariants[] = {
    {1, FakeRunPool::Order::AsStarted, "jobs 1"},          {2, FakeRunPool::Order::AsStarted, "jobs 2"},
    {2, FakeRunPool::Order::Reversed, "jobs 2, reversed"}, {3, FakeRunPool::Order::Shuffled, "jobs 3, shuffled"},
    {4, FakeRunPool::Order::Shuffled, "jobs 4, shuffled"}, {8, FakeRunPool::Order::AsStarted, "jobs 8"},
    {8, FakeRunPool::Order::Reversed, "jobs 8, reversed"}, {8, FakeRunPool::Order::Shuffled, "jobs 8, shuffled"},
};

struct Outcome {
  Snapshot snap;
  std::vector<EvolutionEnd> ends;
  int mostActive = 0;
  Paths paths;  // the reference loop's
};

// Evolutions one after the other (each carries on the counters and attempts of the one before), as
// the screen program's E pressed again, or evolve run again with a limit.
Outcome evolveWith(const Scenario& setup, const Variant* variant) {
  TempDir dir;
  Settings s = settingsFor(setup);
  writeDrawnPopulation(s, setup.seed, setup.density);
  RunState run = startingRunState(s);
  MersenneRandom random;
  random.seed(setup.seed);
  StandIn simulator{setup.failEvery, setup.fineScores};
  Outcome result;
  for (double limit : setup.limits) {
    if (!variant) {
      result.ends.push_back(referenceEvolution(s, run, random, simulator, limit, result.paths));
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

// Every variant of the engine leaves the files, counters and endings of the reference loop. Where the
// population died out, the attempts made on the empty grid before the engine looked at the disk are
// not counted (they leave nothing). Answers the reference's paths.
Paths expectTheSameAtEveryJobs(const Scenario& setup) {
  const Outcome reference = evolveWith(setup, nullptr);
  for (const Variant& v : kVariants) {
    Outcome r;
    try {
      r = evolveWith(setup, &v);
    } catch (const std::exception& e) {
      ADD_FAILURE() << v.name << ": " << e.what();
      continue;
    }
    EXPECT_EQ(r.ends, reference.ends) << v.name;
    if (reference.paths.diedOut) r.snap.attempts = reference.snap.attempts;
    EXPECT_TRUE(r.snap == reference.snap) << v.name << ": " << describe(r.snap, reference.snap);
    if (v.jobs == 8 && reference.paths.battles >= 40) {
      EXPECT_GE(r.mostActive, 2) << "the runs went one at a time";
    }
  }
  return reference.paths;
}

// The seed of the drawn settings: KESTRUNE_EQUIVALENCE_SEED repeats a run, else a new one each run.
std::uint64_t suiteSeed() {
  if (const char* given = std::getenv("KESTRUNE_EQUIVALENCE_SEED")) return std::strtoull(given, nullptr, 10);
  return std::random_device{}() ^ (static_cast<std::uint64_t>(std::random_device{}()) << 32);
}

// The settings of case `index`, drawn at random. Every case draws every setting; each of the first
// five in a round of six also leans towards one path of the engine (the population dying out, the
// survival score at its maximum, the evaluation switched on during the evolution, newborns tested
// from the start, failing battles), so that each run of the suite meets them all.
Scenario drawScenario(std::uint64_t suite, int index) {
  std::mt19937_64 r(mix(suite + static_cast<std::uint64_t>(index) * 0x9e3779b97f4a7c15ULL));
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(r) < p; };
  Scenario c;
  c.seed = r() >> 1;
  // Small grids, where the cells are held most often, are drawn more often than large ones.
  c.grid = chance(0.5) ? uniform(4, 6) : uniform(4, 21);
  c.density = static_cast<float>(uniform(2, 9)) / 10;
  c.birthTesting = chance(0.6);
  c.startTesting = chance(0.4);
  c.delay = static_cast<float>(chance(0.3) ? 0 : uniform(0, 300));
  c.tieRate = chance(0.5) ? 0.0f : 1.0f;
  c.losersGo = chance(0.5);
  const float intervals[] = {0, 1, 2, 2.5f, 7, 15, 40};
  c.interval = intervals[uniform(0, 6)];
  c.minScore = static_cast<float>(uniform(0, 200));
  c.maxScore = c.minScore + static_cast<float>(uniform(0, 80));
  c.requiredTestScore = static_cast<float>(uniform(0, 240));
  c.failEvery = chance(0.15) ? uniform(30, 300) : 0;
  c.fineScores = chance(0.3);
  c.limits = {static_cast<double>(uniform(0, 3) == 0 ? 0 : uniform(1, 120)), static_cast<double>(uniform(1, 150))};
  switch (index % 6) {
    case 0:  // the population dies out: removals far outnumber the newborns that pass their tests
      c.grid = uniform(4, 6);
      c.density = static_cast<float>(uniform(2, 5)) / 10;
      c.birthTesting = true;
      c.delay = static_cast<float>(uniform(0, 10));
      c.minScore = static_cast<float>(uniform(200, 230));
      c.maxScore = 240;
      c.requiredTestScore = 240;
      c.limits = {150, 100};
      break;
    case 1:  // the survival score reaches its maximum early on
      c.interval = static_cast<float>(uniform(1, 3));
      c.maxScore = c.minScore + static_cast<float>(uniform(0, 10));
      c.limits[1] = static_cast<double>(uniform(60, 150));
      break;
    case 2:  // the evaluation switch during the evolution
      c.birthTesting = true;
      c.startTesting = false;
      c.delay = static_cast<float>(uniform(0, 60));
      c.limits = {static_cast<double>(uniform(0, 60)), static_cast<double>(uniform(70, 150))};
      break;
    case 3:  // newborns tested from the start
      c.birthTesting = true;
      c.startTesting = true;
      break;
    case 4:  // a battle or birth test fails
      c.failEvery = uniform(20, 60);
      c.limits = {100, 300};
      break;
    default: break;
  }
  // The newborns must be able to pass at the highest test score, or a lone warrior would try for ever.
  c.maxScore = std::min(c.maxScore, 240.0f);
  c.minScore = std::min(c.minScore, c.maxScore);
  return c;
}

// Settings, seeds and run orders drawn at random: every number of jobs leaves what the reference loop
// leaves, and over the drawn cases every path of the engine is met.
TEST(EngineEquivalence, AnyNumberOfJobsLeavesTheSameFilesForDrawnSettings) {
  const std::uint64_t suite = suiteSeed();
  std::cout << "equivalence seed " << suite << " (KESTRUNE_EQUIVALENCE_SEED=" << suite << " repeats it)\n";
  SCOPED_TRACE("equivalence seed " + std::to_string(suite));
  constexpr int kCases = 24;
  Paths met;
  int diedOut = 0, failed = 0;
  for (int i = 0; i < kCases; ++i) {
    const Scenario c = drawScenario(suite, i);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.text());
    const Paths p = expectTheSameAtEveryJobs(c);
    met.add(p);
    diedOut += p.diedOut;
    failed += p.battleFailed;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(met.birthTestsAfterSwitch, 0);
  EXPECT_GT(met.birthTestsFromStart, 0);
  EXPECT_GT(met.rejectedNewborns, 0);
  EXPECT_GT(met.battlesAtMaximum, 0);
  EXPECT_GT(met.tieDraws, 0);
  EXPECT_GT(met.longEmptyRuns, 0);
  EXPECT_GT(diedOut, 0);
  EXPECT_GT(failed, 0);
  std::cout << "paths met: " << met.battles << " battles, " << met.birthTestsAfterSwitch
            << " birth tests after the switch, " << met.birthTestsFromStart << " from the start, "
            << met.rejectedNewborns << " newborns rejected, " << met.battlesAtMaximum
            << " battles at the maximum survival score, " << met.tieDraws << " tie draws, " << met.longEmptyRuns
            << " long runs of empty cells, " << diedOut << " populations died out, " << failed << " battle failures\n";
}

// Battles are decided ahead of their turn only where the survival score at their turn is certain:
// with the score moving every other iteration through scores close to it, a decision made on a
// guess shows in the files.
TEST(EngineEquivalenceThreshold, AMovingSurvivalScoreGivesTheSameFiles) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scenario setup;
    setup.seed = seed * 7919;
    setup.grid = seed % 2 == 0 ? 9 : 5;
    setup.birthTesting = seed % 4 == 1;
    setup.losersGo = seed % 3 == 0;
    setup.fineScores = true;
    setup.interval = 2;
    setup.minScore = 40;
    setup.maxScore = 150;
    // An interval that is not a whole number raises the score only at its whole multiples.
    if (seed % 4 == 3) setup.interval = 2.5f;
    const Paths p = expectTheSameAtEveryJobs(setup);
    EXPECT_FALSE(p.diedOut);
  }
}

// A small grid with few warriors, whose newborns rarely pass their birth tests: many attempts in a
// row find an empty actor cell, so the engine stops making new ones and looks at the disk, while the
// attempts it has made are still to be applied; it must go on applying them, not wait for a run.
TEST(EngineEquivalenceFewWarriors, ManyEmptyCellsInARowWithAttemptsStillToApply) {
  int diedOut = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scenario setup;
    setup.seed = seed * 104729;
    setup.grid = 4;
    setup.density = 0.4f;
    setup.birthTesting = true;
    setup.startTesting = seed % 2 == 0;
    setup.delay = 0;
    setup.tieRate = 1;
    setup.interval = 2.5f;
    setup.minScore = 220;
    setup.maxScore = 240;
    setup.requiredTestScore = 240;
    setup.limits = {150, 100};
    const Paths p = expectTheSameAtEveryJobs(setup);
    EXPECT_GT(p.longEmptyRuns, 0);
    diedOut += p.diedOut;
  }
  EXPECT_GT(diedOut, 0);
}

// A battle or birth test that leaves no score ends the evolution at that attempt, at any number of
// jobs: the attempts before it are applied, none after it, and the score file holds the failed
// run's (empty) output.
TEST(EngineEquivalenceFailures, ABattleFailureStopsAtTheSameAttempt) {
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    Scenario setup;
    setup.seed = seed * 7919;
    setup.grid = 6;
    setup.birthTesting = seed % 2 == 0;
    setup.failEvery = 60;
    setup.losersGo = seed % 3 == 0;
    setup.limits = {400};
    const Outcome reference = evolveWith(setup, nullptr);
    if (reference.ends.back() == EvolutionEnd::BattleFailed) ++failures;
    for (const Variant& v : kVariants) {
      const Outcome r = evolveWith(setup, &v);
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
    Scenario setup;
    setup.seed = static_cast<std::uint64_t>(stopAt) * 31;
    setup.birthTesting = stopAt % 2 == 1;
    double counted = 0;
    int cancels = 0;
    Snapshot stopped;
    {
      TempDir dir;
      Settings s = settingsFor(setup);
      writeDrawnPopulation(s, setup.seed, setup.density);
      RunState run = startingRunState(s);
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
    setup.limits = {counted};
    const Outcome reference = evolveWith(setup, nullptr);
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
