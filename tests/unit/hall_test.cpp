// The hall of the strongest: its rounds leave the evolution exactly as it would have gone without
// them; its table agrees with `kestrune rank`; a warrior is scored once however long it lives; the
// warriors it keeps are the best seen, across runs; a hall that cannot be used is refused before the
// evolution, one that cannot be written later says so and keeps its warriors; what a killed run
// left is cleared when it is opened again; its file names are safe whatever a warrior is called.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "app/RankCommand.h"
#include "base/Settings.h"
#include "evolution/Engine.h"
#include "evolution/Grid.h"
#include "evolution/Hall.h"
#include "genome/WarriorFile.h"
#include "platform/Random.h"
#include "platform/files/Files.h"
#include "platform/files/WorkdirLock.h"
#include "platform/processes/SharedRunPool.h"
#include "simulator/Benchmark.h"
#include "simulator/Simulator.h"
#include "support/DrawnPopulation.h"
#include "support/FakePool.h"
#include "support/Fakes.h"
#include "support/FileFaults.h"
#include "support/TestSeed.h"

using namespace kestrune;
using fakes::contentHash;
using fakes::FakeRunPool;
using fakes::mix;
using fakes::TempDir;
using fakes::testSeed;
using fakes::textHash;
using fakes::writeDrawnPopulation;

namespace {

std::vector<std::string> arguments(const Command& c) {
  std::vector<std::string> paths;
  for (const CommandPiece& p : c.pieces)
    if (p.kind == CommandPiece::Kind::Argument) paths.push_back(p.text);
  return paths;
}

// A stand-in simulator whose scores follow from the files' contents. A run against an opponent
// file ("opp*.red") is a benchmark run and reports as pMARS does under the warrior's name; any
// other is a battle or birth test.
struct StandIn {
  std::string operator()(const Command& c) const {
    const std::vector<std::string> paths = arguments(c);
    const std::uint64_t x = mix(contentHash(paths.at(0)) * 31 + contentHash(paths.at(1)));
    if (paths[1].rfind("opp", 0) == 0) {
      const int own = static_cast<int>(x % 61), wins = own / 3, ties = own % 3;
      return benchmarkName(paths[0]) + " by K scores " + std::to_string(own) +
             "\nOpp by X scores 7\nResults: " + std::to_string(wins) + " " + std::to_string(20 - wins - ties) + " " +
             std::to_string(ties) + "\n";
    }
    const bool test = c.line().find(" -r 5 ") != std::string::npos;
    const int a = 1 + static_cast<int>((x >> 8) % 6), b = 1 + static_cast<int>((x >> 16) % 6);
    return "First by A scores " + std::to_string(test ? 2 * a : 5 * a) + "\nSecond by B scores " +
           std::to_string(test ? 2 * b : 5 * b) + "\nResults: 1 2 3\n";
  }
};

Settings hallSettings(int grid) {
  Settings s;
  setBuiltInDefaults(s);
  s.gridSize = static_cast<float>(grid);
  s.scoreAdjustInterval = 15;
  s.maxSurvivalScore = 140;
  s.removeTieRate = 0.3f;
  s.delayBeforeTesting = 40;
  s.requiredTestScore = 100;
  s.lineChangeRate = 0.3f;
  s.benchmarkMask = "opp*.red";
  return s;
}

void writeOpponents(int count) {
  for (int i = 1; i <= count; ++i) writeLinesAtomic("opp" + std::to_string(i) + ".red", {";redcode", "jmp 0", "end"});
}

void writeWarrior(const Settings& s, Cell c, const std::string& name, int instructions) {
  std::vector<std::string> lines;
  writeWarriorHeader(lines, name);
  for (int i = 0; i < instructions; ++i) lines.push_back("mov.i  $ " + std::to_string(i) + "   , $ 1");
  lines.push_back("dat.f  # " + std::to_string(textHash(name) % 8000) + ", # 0");  // a code of its own
  lines.push_back("end");
  writeLinesAtomic(warriorPath(s, c), lines);
}

std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : listDirectory(dir)) files[name] = readFile(dir + "/" + name).value_or("<unreadable>");
  return files;
}

std::vector<std::vector<std::string>> tableRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : splitLines(readFile(path).value_or(""))) rows.push_back(csvRecordFields(line));
  return rows;
}

// The evolution of the population in the working directory from a seed, to a number of iterations.
EvolutionOutcome evolveWith(const Settings& s, RunState& run, RunPool& pool, std::uint64_t seed, double iterations,
                            const std::vector<EngineListener*>& listeners) {
  MersenneRandom random;
  random.seed(seed);
  EngineInputs inputs{s, run, random, pool};
  EngineControl control;
  return runEngine(inputs, control, listeners, EvolutionLimits{iterations});
}

std::vector<std::string> say;
void sayNothing(const std::string& line) { say.push_back(line); }

}  // namespace

TEST(Hall, TheEvolutionGoesTheSameWayWithOrWithoutIt) {
  const std::uint64_t base = testSeed("hall evolution");
  for (int trial = 0; trial < 6; ++trial) {
    const std::uint64_t seed = base + static_cast<std::uint64_t>(trial);
    std::mt19937_64 draw(seed);
    const int grid = 4 + static_cast<int>(draw() % 5);
    const int jobs = trial % 2 == 0 ? 1 : 2 + static_cast<int>(draw() % 7);
    const double iterations = 150 + static_cast<double>(draw() % 250);
    const int every = 1 + static_cast<int>(draw() % 40);  // a round at every that many ticks
    const bool birthTesting = draw() % 2 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", grid " + std::to_string(grid) + ", jobs " + std::to_string(jobs) +
                 ", iterations " + std::to_string(iterations) + ", a round every " + std::to_string(every) + " ticks");
    std::map<std::string, std::string> files[2];
    RunState runs[2];
    EvolutionEnd ends[2];
    for (int withHall = 0; withHall < 2; ++withHall) {
      TempDir dir;
      Settings s = hallSettings(grid);
      s.birthTesting = birthTesting ? 1.0f : 0.0f;
      writeOpponents(3);
      writeDrawnPopulation(s, seed);
      RunState run;
      setRunValues(run, s);
      FakeRunPool pool(jobs);
      pool.order = jobs > 1 ? FakeRunPool::Order::Shuffled : FakeRunPool::Order::AsStarted;
      pool.reseed(seed);
      pool.act = StandIn{};
      EvolutionOutcome outcome;
      if (withHall) {
        Hall hall("hall", 5, s);
        SharedRunPool shared(pool, jobs / 2);
        int ticks = 0;
        HallRounds hallRounds(
            hall, s, shared, [&] { return ++ticks % every == 0; }, sayNothing);
        HallListener listener(hallRounds);
        outcome = evolveWith(s, run, shared, seed, iterations, {&listener});
        EXPECT_TRUE(hallRounds.finish(run, pool, {}, -1));
        // (A population that died out early may have gone before the hall's first round.)
        if (outcome.end == EvolutionEnd::Limit) {
          EXPECT_GE(hallRounds.rounds(), 1);
          EXPECT_GT(hall.members().size(), 0u);
          EXPECT_GT(shared.sideStarted(), 0u);
        }
      } else {
        outcome = evolveWith(s, run, pool, seed, iterations, {});
      }
      // A small population may die out on the way; it must do so with the hall as without.
      EXPECT_TRUE(outcome.end == EvolutionEnd::Limit || outcome.end == EvolutionEnd::DiedOut);
      ends[withHall] = outcome.end;
      files[withHall] = filesOf(s.warriorDir);
      files[withHall][kScoreFile] = readFile(kScoreFile).value_or("<none>");
      runs[withHall] = run;
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(runs[0].iteration, runs[1].iteration);
    // Where the population died out, the attempts made on the empty grid before the engine looked
    // at the disk leave nothing, and how many there were depends on when the runs ended.
    if (ends[0] != EvolutionEnd::DiedOut) {
      EXPECT_EQ(runs[0].attempts, runs[1].attempts);
    }
    EXPECT_EQ(runs[0].currentSurvivalScore, runs[1].currentSurvivalScore);
    EXPECT_EQ(runs[0].evaluationEnabled, runs[1].evaluationEnabled);
  }
}

namespace {

// A fixed population of warriors of different lengths (so different scores) and opponents.
struct FixedPopulation {
  TempDir dir;
  Settings s = hallSettings(5);
  FakeRunPool pool{3};

  FixedPopulation() {
    writeOpponents(4);
    makeDirectory(s.warriorDir);
    int n = 0;
    for (int x = 1; x <= 5; ++x)
      for (int y = 1; y <= 5; ++y)
        if ((x * 7 + y * 3) % 4 != 0) writeWarrior(s, Cell{x, y}, cellCode(x, y) + cellCode(x, y), 1 + (n++ % 9));
    pool.order = FakeRunPool::Order::Shuffled;
    pool.act = [this](const Command& c) {
      ++started[readFile(arguments(c)[0]).value_or("")];
      return StandIn{}(c);
    };
  }

  std::map<std::string, int> started;  // the runs started for a warrior file's text

  int runsOf(const std::string& text) const {
    auto it = started.find(text);
    return it == started.end() ? 0 : it->second;
  }
};

}  // namespace

TEST(Hall, TableAgreesWithRankOnTheSamePopulation) {
  FixedPopulation p;
  // A cell whose warrior gives no scores: not in the hall, last in the ranking.
  writeWarrior(p.s, Cell{5, 5}, "NoNo", 3);
  StandIn standIn;
  p.pool.act = [standIn](const Command& c) {
    std::string out = standIn(c);
    return benchmarkName(arguments(c)[0]) == "NoNo" ? out.substr(0, out.find('\n') + 1) : out;
  };
  {
    Hall hall("hall", 1000, p.s, "A. Hobbyist");
    SharedRunPool shared(p.pool, 1);
    HallRounds rounds(
        hall, p.s, shared, [] { return false; }, sayNothing);
    RunState run;
    run.iteration = 77;
    ASSERT_TRUE(rounds.finish(run, p.pool, {}, -1));
  }
  CommandLine c;
  c.mode = CommandLine::Mode::Rank;
  c.csv = "rank.csv";
  RankOutput output;
  output.out = [](const std::string&) {};
  output.error = [](const std::string& line) { ADD_FAILURE() << line; };
  writeLinesAtomic("kestrune.def", {});  // no defaults file: rank's built-in settings...
  removeFile("kestrune.def");
  // ... with the hall's mask and rounds.
  c.mask = p.s.benchmarkMask;
  c.rounds = p.s.benchmarkRounds;
  ASSERT_EQ(rankInWorkingDirectory(c, p.pool, output), 0);
  std::vector<std::vector<std::string>> hallRows = tableRows("hall/hall.csv"), rankRows = tableRows("rank.csv");
  ASSERT_EQ(hallRows.front(), (std::vector<std::string>{"rank", "cell", "name", "adjusted", "wins", "losses", "ties",
                                                        "lines", "iteration", "hill_name", "file"}));
  ASSERT_EQ(hallRows.size() + 1, rankRows.size());  // all but NoNo
  EXPECT_EQ(rankRows.back()[2], "NoNo");
  EXPECT_EQ(rankRows.back()[3], "");
  for (std::size_t i = 1; i < hallRows.size(); ++i) {
    // The same warriors in the same order with the same figures.
    EXPECT_EQ(std::vector<std::string>(hallRows[i].begin(), hallRows[i].begin() + 8), rankRows[i]) << "row " << i;
    EXPECT_EQ(hallRows[i][8], "77");
    const std::string key = hallKey(*readFile(p.s.warriorDir + "/" + hallRows[i][1] + ".red"));
    EXPECT_EQ(hallRows[i][10], hallFileName(hallRows[i][2], key));
    EXPECT_EQ(hallRows[i][9], hallRows[i][2] + "-" + key.substr(0, 4));
    // The copy is a hill's header, the warrior's instructions, then comments.
    const std::string copy = readFile("hall/" + hallRows[i][10]).value_or("");
    const std::vector<std::string> copyLines = splitLines(copy);
    ASSERT_GE(copyLines.size(), 6u);
    EXPECT_EQ(copyLines[0], ";redcode-94");
    EXPECT_EQ(copyLines[1], ";name " + hallRows[i][9]);
    EXPECT_EQ(copyLines[2], ";author A. Hobbyist");
    EXPECT_EQ(copyLines[3], ";strategy Evolved by Kestrune: lineage " + hallRows[i][2].substr(0, 2) +
                                ", found in cell " + hallRows[i][1] + " at iteration 77");
    EXPECT_EQ(copyLines[4], ";strategy Scored " + hallRows[i][3] + " against the 4 files of opp*.red");
    EXPECT_EQ(copyLines[5], "; pMARS settings of the score: core size 8000, cycles 80000, processes 8000, rounds " +
                                plainNumberText(p.s.benchmarkRounds) + ", max length 200, min distance 200");
    // The warrior's own lines but its name and its mark, from ";assert" to "end".
    const std::vector<std::string> originalLines =
        splitLines(*readFile(p.s.warriorDir + "/" + hallRows[i][1] + ".red"));
    ASSERT_EQ(originalLines.at(2), ";assert 1");
    ASSERT_GE(copyLines.size(), 6 + originalLines.size() - 2);
    EXPECT_EQ(std::vector<std::string>(copyLines.begin() + 6, copyLines.begin() + 6 + (originalLines.size() - 2)),
              std::vector<std::string>(originalLines.begin() + 2, originalLines.end()));
    for (std::size_t l = 6 + originalLines.size() - 2; l < copyLines.size(); ++l)
      EXPECT_EQ(copyLines[l].rfind("; Kestrune hall: ", 0), 0u) << copyLines[l];
    EXPECT_NE(copy.find("found in cell " + hallRows[i][1] + " of "), std::string::npos);
    EXPECT_NE(copy.find(" at iteration 77, "), std::string::npos);
    EXPECT_NE(copy.find("adjusted score " + hallRows[i][3] + " (wins " + hallRows[i][4]), std::string::npos);
    EXPECT_NE(copy.find("the 4 files of opp*.red: opp1.red opp2.red opp3.red opp4.red"), std::string::npos);
  }
}

TEST(Hall, AWarriorIsScoredOnceHoweverLongItLives) {
  FixedPopulation p;
  const std::string kept = *readFile(warriorPath(p.s, 1, 1));
  int due = 0;
  {
    Hall hall("hall", 3, p.s);
    SharedRunPool shared(p.pool, 2);
    HallRounds rounds(
        hall, p.s, shared, [&] { return due-- > 0; }, sayNothing);
    RunState run;
    auto roundNow = [&] {
      due = 1;
      rounds.tick(run);
      while (shared.sidePending() > 0) {
        shared.waitAny(50);
        rounds.tick(run);
      }
    };
    roundNow();
    EXPECT_EQ(p.runsOf(kept), 4);
    const std::size_t runs = p.pool.commands.size();
    roundNow();  // nothing new: nothing runs
    EXPECT_EQ(p.pool.commands.size(), runs);
    // Two new warriors, one of them with the code of one already scored under another name.
    writeWarrior(p.s, Cell{4, 4}, "NwNw", 12);
    std::vector<std::string> copy = splitLines(kept);
    copy[1] = ";name CpCp";
    writeLinesAtomic(warriorPath(p.s, 4, 5), copy);
    roundNow();
    EXPECT_EQ(p.pool.commands.size(), runs + 4);
    ASSERT_TRUE(rounds.finish(run, p.pool, {}, -1));
    EXPECT_EQ(p.pool.commands.size(), runs + 4);
    EXPECT_EQ(p.runsOf(kept), 4);
    EXPECT_EQ(rounds.rounds(), 3);
  }
  // The next run does not score again the warriors that live on: only a newborn.
  {
    const std::size_t before = p.pool.commands.size();
    writeWarrior(p.s, Cell{5, 5}, "NyNy", 14);
    Hall hall("hall", 3, p.s);
    SharedRunPool shared(p.pool, 2);
    HallRounds rounds(
        hall, p.s, shared, [] { return false; }, sayNothing);
    ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
    EXPECT_EQ(p.pool.commands.size() - before, 4u);
    EXPECT_EQ(p.runsOf(*readFile(warriorPath(p.s, 5, 5))), 4);
    for (const HallMember& m : hall.members())
      EXPECT_EQ(p.runsOf(*readFile(p.s.warriorDir + "/" + m.entry.cellCode + ".red")), 4);
  }
  // A run killed in the middle of a round scores that round's warriors again, and only those.
  {
    Hall again("hall", 3, p.s);
    SharedRunPool side(p.pool, 2);
    HallRounds inFlight(
        again, p.s, side, [] { return true; }, sayNothing);
    writeWarrior(p.s, Cell{2, 5}, "NzNz", 15);
    inFlight.tick(RunState{});  // the round is queued; the hall is dropped before a run ends
    EXPECT_EQ(side.sidePending(), 4u);
  }
  const std::size_t beforeKill = p.pool.commands.size();
  Hall afterKill("hall", 3, p.s);
  SharedRunPool shared2(p.pool, 2);
  HallRounds rounds2(
      afterKill, p.s, shared2, [] { return false; }, sayNothing);
  ASSERT_TRUE(rounds2.finish(RunState{}, p.pool, {}, -1));
  EXPECT_EQ(p.pool.commands.size() - beforeKill, 4u);
}

TEST(Hall, KeepsTheBestSeenAcrossRuns) {
  const std::uint64_t seed = testSeed("best seen");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 draw(seed);
  TempDir dir;
  Settings s = hallSettings(6);
  writeOpponents(2);
  const int size = 1 + static_cast<int>(draw() % 8);
  std::map<std::string, double> seen;  // key -> adjusted
  FakeRunPool pool(4);
  pool.act = StandIn{};
  for (int runNo = 0; runNo < 3; ++runNo) {
    Hall hall("hall", size, s);
    std::set<std::string> lastLook;  // the codes in the population at the hall's last look
    for (int roundNo = 0; roundNo < 3; ++roundNo) {
      // A new population each round, some warriors kept from the last.
      if (isDirectory(s.warriorDir))
        for (const std::string& name : listDirectory(s.warriorDir))
          if (draw() % 3 != 0) removeFile(s.warriorDir + "/" + name);
      if (!isDirectory(s.warriorDir)) makeDirectory(s.warriorDir);
      for (int i = 0; i < 12; ++i) {
        Cell c{1 + static_cast<int>(draw() % 6), 1 + static_cast<int>(draw() % 6)};
        writeWarrior(s, c, cellCode(c.x, c.y) + "Zz", 1 + static_cast<int>(draw() % 30));
      }
      SharedRunPool shared(pool, 2);
      HallRounds rounds(
          hall, s, shared, [] { return false; }, sayNothing);
      std::vector<HallCandidate> scored = hall.candidates(s, roundNo);
      // What it remembers: its own and the population's, however many it has seen.
      EXPECT_LE(hall.known(), populationWarriors(s).size() + static_cast<std::size_t>(size));
      std::vector<RankEntry> entries;
      for (const HallCandidate& c : scored) entries.push_back(c.entry);
      ASSERT_TRUE(benchmarkWarriors(s, entries, hall.opponents(), pool, {}, {}));
      for (std::size_t i = 0; i < scored.size(); ++i) {
        scored[i].entry = entries[i];
        // Not again while it lives (nor in a later run while its hall holds it).
        ASSERT_FALSE(lastLook.count(scored[i].key)) << "scored twice";
        if (seen.count(scored[i].key)) {
          EXPECT_DOUBLE_EQ(seen[scored[i].key], *entries[i].adjusted);
        }
        seen[scored[i].key] = *entries[i].adjusted;
      }
      for (const HallCandidate& c : scored) {
        for (const HallMember& m : hall.members()) EXPECT_NE(c.key, m.key) << "a member scored again";
      }
      ASSERT_EQ(hall.admit(std::move(scored)), std::nullopt);
      lastLook.clear();
      for (const RankEntry& e : populationWarriors(s)) lastLook.insert(hallKey(*readFile(e.warriorPath)));
      // The best `size` of all seen, best first.
      std::vector<double> best;
      for (const auto& [key, score] : seen) best.push_back(score);
      std::sort(best.rbegin(), best.rend());
      best.resize(std::min(best.size(), static_cast<std::size_t>(size)));
      std::vector<double> kept;
      std::set<std::string> files{".kestrune.lock", ".scoring", ".seen", kHallTable};
      for (const HallMember& m : hall.members()) {
        kept.push_back(*m.entry.adjusted);
        EXPECT_DOUBLE_EQ(seen.at(m.key), *m.entry.adjusted);
        files.insert(m.file);
      }
      EXPECT_EQ(kept, best);
      // The directory holds the table and its warriors, nothing else.
      std::set<std::string> listed;
      for (const std::string& name : listDirectory("hall")) listed.insert(name);
      EXPECT_EQ(listed, files);
      EXPECT_TRUE(listDirectory("hall/.scoring").empty());
      EXPECT_EQ(tableRows("hall/hall.csv").size(), hall.members().size() + 1);
    }
  }
}

TEST(Hall, FileNamesFromWarriorNamesAreSafe) {
  const std::string key = "0123456789abcdef";
  const std::pair<std::string, std::string> cases[] = {
      {"AbCd", "AbCd-0123456789abcdef.red"},
      {"../../etc/passwd", "______etc_passwd-0123456789abcdef.red"},
      {"", "warrior-0123456789abcdef.red"},
      {"-rf", "_rf-0123456789abcdef.red"},
      {".hidden", "_hidden-0123456789abcdef.red"},
      {"a\nb\x1b[2J", "a_b__2J-0123456789abcdef.red"},
      {std::string(50, 'x'), std::string(32, 'x') + "-0123456789abcdef.red"},
      {"Caf\xc3\xa9", "Caf__-0123456789abcdef.red"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(hallFileName(name, key), file) << name;
  // The key is the code's: the name, the header and the line ends do not change it.
  EXPECT_EQ(hallKey(";Kestrune Warrior\n;name AbCd\n;assert 1\nmov 0, 1\nend\n"),
            hallKey(";Kestrune Warrior\r\n;name XyZw\r\n;assert 1\r\nmov 0, 1\r\nend\r\n; a note\r\n"));
  EXPECT_NE(hallKey(";Kestrune Warrior\n;name AbCd\n;assert 1\nmov 0, 1\nend\n"),
            hallKey(";Kestrune Warrior\n;name AbCd\n;assert 1\nmov 0, 2\nend\n"));
}

TEST(Hall, AHallThatCannotBeUsedIsRefusedBeforeTheEvolution) {
  TempDir dir;
  Settings s = hallSettings(4);
  makeDirectory(s.warriorDir);
  using Kind = HallRefused::Kind;
  auto refusal = [&](const std::string& d) -> std::optional<Kind> {
    try {
      Hall hall(d, 20, s);
    } catch (const HallRefused& r) {
      EXPECT_EQ(std::string(r.what()).find('\n'), std::string::npos);
      EXPECT_EQ(std::string(r.what()).rfind("kestrune: ", 0), 0u) << r.what();
      return r.kind;
    }
    return std::nullopt;
  };
  EXPECT_EQ(refusal("hall"), Kind::Unusable);  // no opponents
  EXPECT_FALSE(isDirectory("hall"));           // nothing made for it
  writeOpponents(2);
  writeLinesAtomic("afile", {"x"});
  EXPECT_EQ(refusal("afile"), Kind::Unusable);         // a file where the directory should be
  EXPECT_EQ(refusal("missing/hall"), Kind::Unusable);  // no parent
  EXPECT_EQ(refusal("."), Kind::BadArgument);          // the working directory
  EXPECT_EQ(refusal("./" + s.warriorDir + "/"), Kind::BadArgument);
  makeDirectory("other");
  writeLinesAtomic("other/hall.csv", {"rank,cell,name"});  // another table
  EXPECT_EQ(refusal("other"), Kind::BadArgument);
  EXPECT_EQ(readFile("other/hall.csv"), std::string("rank,cell,name\r\n"));  // left as it was
  EXPECT_EQ(listDirectory("other"), std::vector<std::string>{"hall.csv"});   // nothing added (no lock)
  {
    Hall first("hall", 20, s);
    EXPECT_EQ(refusal("hall"), Kind::Busy);  // another Kestrune keeps it
  }
  {
    // A disk that is full from the start.
    fakes::FileFaults full;
    full.failWritesWhere(
        [hall = std::filesystem::current_path().string() + "/hall/"](const std::string& path, const std::string&) {
          return path.rfind(hall, 0) == 0 && path.find(kWorkdirLockFile) == std::string::npos ? ENOSPC : 0;
        });
    EXPECT_EQ(refusal("hall"), Kind::Unusable);
  }
  s.benchmarkRounds = 0;
  EXPECT_EQ(refusal("hall"), Kind::Unusable);
}

TEST(Hall, AWriteThatFailsLaterIsSaidOnceAndTheHallKeepsItsWarriors) {
  FixedPopulation p;
  Hall hall("hall", 4, p.s);
  say.clear();
  SharedRunPool shared(p.pool, 1);
  HallRounds rounds(
      hall, p.s, shared, [] { return false; }, sayNothing);
  const auto before = filesOf("hall");
  {
    fakes::FileFaults full;
    full.failWritesWhere(
        [hall = std::filesystem::current_path().string() + "/hall/"](const std::string& path, const std::string&) {
          return path.rfind(hall, 0) == 0 && path.find("/.scoring/") == std::string::npos ? ENOSPC : 0;
        });
    ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
    // One more warrior, scored while the disk is still full: said once.
    writeWarrior(p.s, Cell{4, 4}, "NwNw", 12);
    ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
  }
  ASSERT_EQ(say.size(), 1u);
  EXPECT_NE(say[0].find("the hall hall cannot be written: "), std::string::npos) << say[0];
  EXPECT_NE(say[0].find("the evolution goes on"), std::string::npos);
  EXPECT_EQ(filesOf("hall"), before);  // the old hall stands, whole
  EXPECT_EQ(hall.members().size(), 4u);
  // Room again: everything is written at the next round.
  writeWarrior(p.s, Cell{4, 5}, "NxNx", 13);
  ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
  ASSERT_EQ(say.size(), 2u);
  EXPECT_NE(say[1].find("is written again"), std::string::npos);
  EXPECT_EQ(tableRows("hall/hall.csv").size(), 5u);
  for (const HallMember& m : hall.members()) EXPECT_TRUE(readFile("hall/" + m.file));
}

// A stop (a signal, a failed battle) after a write that failed: no last round is run, but what the
// hall holds is written once more, so that a disk with room again loses none of it and the end line
// is of what is on disk.
TEST(Hall, AStopAfterAFailedWriteWritesWhatTheHallHolds) {
  FixedPopulation p;
  Hall hall("hall", 4, p.s);
  SharedRunPool shared(p.pool, 1);
  HallRounds rounds(
      hall, p.s, shared, [] { return false; }, sayNothing);
  {
    fakes::FileFaults full;
    full.failWritesWhere(
        [hall = std::filesystem::current_path().string() + "/hall/"](const std::string& path, const std::string&) {
          return path.rfind(hall, 0) == 0 && path.find("/.scoring/") == std::string::npos ? ENOSPC : 0;
        });
    ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
  }
  ASSERT_TRUE(rounds.failure());
  ASSERT_EQ(hall.keptOnDisk(), 0u);
  ASSERT_EQ(hall.members().size(), 4u);
  const std::size_t runs = p.pool.commands.size();
  writeWarrior(p.s, Cell{4, 4}, "NwNw", 12);  // not scored: the end is a stop
  EXPECT_FALSE(rounds.finish(
      RunState{}, p.pool, [] { return true; }, -1, false));
  EXPECT_EQ(p.pool.commands.size(), runs);  // no battle was run
  EXPECT_FALSE(rounds.failure());
  EXPECT_EQ(hall.keptOnDisk(), 4u);
  EXPECT_EQ(tableRows("hall/hall.csv").size(), 5u);
  for (const HallMember& m : hall.members()) EXPECT_TRUE(readFile("hall/" + m.file)) << m.file;
}

namespace {

// A hall of `size` filled by one round over the fixed population; its members' files, best first.
std::vector<std::string> filledHall(FixedPopulation& p, int size) {
  Hall hall("hall", size, p.s);
  SharedRunPool shared(p.pool, 1);
  HallRounds rounds(
      hall, p.s, shared, [] { return false; }, sayNothing);
  EXPECT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
  std::vector<std::string> files;
  for (const HallMember& m : hall.members()) files.push_back(m.file);
  return files;
}

}  // namespace

TEST(Hall, WhatAKilledRunLeftIsClearedWhenItIsOpenedAgain) {
  FixedPopulation p;
  const std::vector<std::string> files = filledHall(p, 3);
  const std::string table = *readFile("hall/hall.csv");
  // A copy written before its table (a kill in between), a staged copy, an unfinished write, and a
  // file the table names that is gone; a file of the user's is left alone.
  writeLinesAtomic("hall/XxXx-00000000000000aa.red", {"x"});
  writeLinesAtomic("hall/.scoring/7.red", {"x"});
  writeLinesAtomic(std::string("hall/") + kTempFilePrefix + "1-abcdef" + kTempFileSuffix, {"x"});
  writeLinesAtomic("hall/notes.txt", {"mine"});
  removeFile("hall/" + files[2]);
  Hall hall("hall", 3, p.s);
  ASSERT_EQ(hall.members().size(), 2u);
  EXPECT_EQ(hall.members()[0].file, files[0]);
  EXPECT_EQ(hall.members()[1].file, files[1]);
  std::set<std::string> listed;
  for (const std::string& name : listDirectory("hall")) listed.insert(name);
  EXPECT_EQ(listed, (std::set<std::string>{".kestrune.lock", ".scoring", ".seen", kHallTable, files[0], files[1],
                                           "notes.txt"}));
  EXPECT_TRUE(listDirectory("hall/.scoring").empty());
  EXPECT_EQ(tableRows("hall/hall.csv").size(), 3u);
  EXPECT_NE(*readFile("hall/hall.csv"), table);
}

TEST(Hall, ARowWhoseScoreIsNoFiniteNumberIsDroppedFromTheTable) {
  for (const char* score : {"nan", "inf", "-inf", "1e999", "0x10", " 5"}) {
    SCOPED_TRACE(score);
    FixedPopulation p;
    const std::vector<std::string> files = filledHall(p, 3);
    ASSERT_EQ(files.size(), 3u);
    // The user edits the best row's score by hand.
    std::vector<std::string> lines = splitLines(*readFile("hall/hall.csv"));
    ASSERT_EQ(lines[1].find('"'), std::string::npos);  // no quoted field: joined again by plain commas
    std::vector<std::string> fields = csvRecordFields(lines[1]);
    fields[3] = score;
    lines[1].clear();
    for (const std::string& f : fields) lines[1] += (lines[1].empty() ? "" : ",") + f;
    writeLinesAtomic("hall/hall.csv", lines);
    Hall hall("hall", 3, p.s);
    ASSERT_EQ(hall.members().size(), 2u);
    EXPECT_EQ(hall.members()[0].file, files[1]);
    EXPECT_EQ(hall.members()[1].file, files[2]);
  }
}

TEST(Hall, SharedPoolGivesTheSideWorkItsShareAndEndsItWithTheRest) {
  FakeRunPool pool(4);
  pool.order = FakeRunPool::Order::Reversed;
  pool.act = [](const Command& c) { return c.line(); };
  SharedRunPool shared(pool, 2);
  for (int i = 0; i < 5; ++i)
    shared.queueSide(static_cast<std::uint64_t>(i), Command().text("side" + std::to_string(i)));
  EXPECT_EQ(shared.active(), 2);  // two places held for the side work
  shared.start(Command().text("own1"));
  shared.start(Command().text("own2"));
  EXPECT_EQ(shared.active(), shared.capacity());
  // A wait starts the side runs; an own run's end is answered, a side run's end ends the wait with nothing.
  int own = 0, waits = 0;
  while (own < 2 && ++waits < 20)
    if (std::optional<RunResult> r = shared.waitAny(50)) {
      EXPECT_EQ(r->output.rfind("own", 0), 0u);
      ++own;
    }
  EXPECT_EQ(own, 2);
  EXPECT_LE(pool.mostActive, 4);
  std::size_t sideDone = shared.takeSideResults().size();
  EXPECT_GT(sideDone, 0u);
  EXPECT_EQ(shared.active(), static_cast<int>(std::min<std::size_t>(2, shared.sidePending())));
  shared.cancelAll();
  EXPECT_EQ(shared.active(), 0);
  EXPECT_EQ(shared.sidePending(), 0u);
  EXPECT_EQ(shared.sideLost() + sideDone, 5u);
  EXPECT_EQ(shared.ownStarted(), 2u);
}

namespace {

// The hall fixture's files copied into `to`.
void copyFixtureHall(const std::string& fixture, const std::string& to) {
  makeDirectory(to);
  const std::string from = std::string(KESTRUNE_FIXTURES) + "/" + fixture;
  for (const std::string& name : listDirectory(from)) writeFileAtomic(to + "/" + name, *readFile(from + "/" + name));
}

// The rows of a table as maps from column name to field.
std::vector<std::map<std::string, std::string>> namedRows(const std::string& path) {
  const std::vector<std::vector<std::string>> rows = tableRows(path);
  std::vector<std::map<std::string, std::string>> named;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t f = 0; f < rows[0].size() && f < rows[r].size(); ++f) row[rows[0][f]] = rows[r][f];
    named.push_back(std::move(row));
  }
  return named;
}

}  // namespace

// A hall of the column set before hill_name, and one with a column this version does not know: both
// are read by their columns' names and written again in the current form, their copies untouched.
TEST(Hall, ATableOfAnotherColumnSetIsReadAndWrittenAgainInTheCurrentForm) {
  const std::string fixture = "hall-before-hill-names";
  for (const bool unknownColumn : {false, true}) {
    SCOPED_TRACE(unknownColumn ? "a column it does not know" : "a column fewer");
    TempDir dir;
    Settings s = hallSettings(4);
    makeDirectory(s.warriorDir);
    writeOpponents(2);
    copyFixtureHall(fixture, "hall");
    if (unknownColumn) {
      // A column of a later version after the third (the name), its fields quoted.
      std::vector<std::string> lines = splitLines(*readFile("hall/hall.csv"));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t at = 0;
        for (int comma = 0; comma < 3; ++comma) at = lines[i].find(',', at) + 1;
        lines[i].insert(at, i == 0 ? "comment," : "\"kept, by hand\",");
      }
      writeLinesAtomic("hall/hall.csv", lines);
    }
    const std::map<std::string, std::string> copiesBefore = [] {
      std::map<std::string, std::string> copies;
      for (const auto& [name, text] : filesOf("hall"))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".red") copies[name] = text;
      return copies;
    }();
    ASSERT_EQ(copiesBefore.size(), 2u);
    const auto before = namedRows("hall/hall.csv");
    std::optional<Hall> hall;
    hall.emplace("hall", 20, s);
    ASSERT_EQ(hall->members().size(), 2u);
    EXPECT_EQ(hall->members()[0].hillName, "AbCd");  // the old copy's own name
    EXPECT_EQ(hall->members()[1].hillName, "AbBa");
    EXPECT_EQ(hall->members()[0].iteration, 2832);
    EXPECT_EQ(hall->bestScore(), 187.5);
    EXPECT_EQ(tableRows("hall/hall.csv").front(),
              (std::vector<std::string>{"rank", "cell", "name", "adjusted", "wins", "losses", "ties", "lines",
                                        "iteration", "hill_name", "file"}));
    const auto after = namedRows("hall/hall.csv");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t r = 0; r < after.size(); ++r) {
      for (const auto& [column, field] : before[r])
        if (column != "comment") {
          EXPECT_EQ(after[r].at(column), field) << column;
        }
      EXPECT_EQ(after[r].count("comment"), 0u);
      EXPECT_EQ(after[r].at("hill_name"), after[r].at("name"));
    }
    for (const auto& [name, text] : copiesBefore) EXPECT_EQ(readFile("hall/" + name), text) << name;
    // Opened again, the table it wrote reads the same.
    const std::string written = *readFile("hall/hall.csv");
    hall.reset();
    hall.emplace("hall", 20, s);
    EXPECT_EQ(hall->members().size(), 2u);
    EXPECT_EQ(*readFile("hall/hall.csv"), written);
  }
}

// A directory that holds no hall table is taken for a hall only while nothing in it is the user's:
// the user's files, even named as the hall names its copies or its unfinished writes, are left as
// they are and the directory refused; what a hall leaves before its first table is taken as its own.
TEST(Hall, ADirectoryOfTheUsersIsRefusedAndLeftAsItIs) {
  const std::vector<std::vector<std::string>> users = {
      {"My-0123456789abcdef.red"},
      {std::string(kTempFilePrefix) + "1-abcdef" + kTempFileSuffix},
      {"notes.txt", "My-0123456789abcdef.red"},
      {"sub/"},
  };
  for (const std::vector<std::string>& names : users) {
    SCOPED_TRACE(names.front());
    TempDir dir;
    Settings s = hallSettings(4);
    makeDirectory(s.warriorDir);
    writeOpponents(2);
    makeDirectory("mine");
    for (const std::string& name : names) {
      if (name.back() == '/')
        makeDirectory("mine/" + name.substr(0, name.size() - 1));
      else
        writeLinesAtomic("mine/" + name, {"the user's own"});
    }
    const auto before = filesOf("mine");
    try {
      Hall hall("mine", 20, s);
      ADD_FAILURE() << "taken for a hall";
    } catch (const HallRefused& r) {
      EXPECT_EQ(r.kind, HallRefused::Kind::BadArgument);
      EXPECT_NE(std::string(r.what()).find("mine is not a hall: it holds "), std::string::npos) << r.what();
    }
    EXPECT_EQ(filesOf("mine"), before);
  }
  // What a hall makes before it writes its first table: its lock, its staged copies' directory.
  TempDir dir;
  Settings s = hallSettings(4);
  makeDirectory(s.warriorDir);
  writeOpponents(2);
  makeDirectory("hall");
  makeDirectory("hall/.scoring");
  writeLinesAtomic("hall/.kestrune.lock", {});
  Hall hall("hall", 20, s);
  EXPECT_TRUE(readFile("hall/hall.csv"));
}

// Copies of the same name whose keys share their first digits get names that still differ.
TEST(Hall, TheNamesOfItsCopiesAreUniqueInTheHall) {
  TempDir dir;
  Settings s = hallSettings(4);
  makeDirectory(s.warriorDir);
  writeOpponents(2);
  Hall hall("hall", 20, s);
  std::vector<HallCandidate> scored;
  for (const char* key : {"abcd000000000001", "abcd000000000002", "abce000000000003", "abcd100000000004"}) {
    HallCandidate c;
    c.entry.name = "AbCd";
    c.entry.cellCode = "Aa";
    c.entry.adjusted = 100;
    c.entry.warriorPath = "hall/.scoring/none.red";
    c.key = key;
    c.text = ";Kestrune Warrior\n;name AbCd\n;assert 1\nmov 0, 1\nend\n";
    scored.push_back(std::move(c));
  }
  ASSERT_FALSE(hall.admit(std::move(scored)));
  std::set<std::string> names;
  for (const HallMember& m : hall.members()) {
    names.insert(m.hillName);
    EXPECT_EQ(m.hillName.rfind("AbCd-abc", 0), 0u) << m.hillName;
    const std::vector<std::string> lines = splitLines(*readFile("hall/" + m.file));
    EXPECT_EQ(lines.at(1), ";name " + m.hillName);
  }
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.count("AbCd-abce"));  // no other shares its first four
}

// The write at the end fails: nothing is said by the rounds (the caller says it with the end), the
// failure is kept, and what the hall counts on disk is what its table held before.
TEST(Hall, AWriteThatFailsAtTheEndIsKeptForTheEndLine) {
  FixedPopulation p;
  {
    Hall hall("hall", 3, p.s);
    SharedRunPool shared(p.pool, 1);
    HallRounds rounds(
        hall, p.s, shared, [] { return false; }, sayNothing);
    ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1));
  }
  Hall hall("hall", 5, p.s);
  ASSERT_EQ(hall.keptOnDisk(), 3u);
  const std::optional<double> best = hall.bestOnDisk();
  ASSERT_TRUE(best);
  const std::optional<double> mean = hall.meanOnDisk();
  ASSERT_TRUE(mean);
  say.clear();
  SharedRunPool shared(p.pool, 1);
  HallRounds rounds(
      hall, p.s, shared, [] { return false; }, sayNothing);
  const auto before = filesOf("hall");
  writeWarrior(p.s, Cell{4, 4}, "NwNw", 12);
  {
    fakes::FileFaults readOnly;
    readOnly.failWritesWhere(
        [hall = std::filesystem::current_path().string() + "/hall/"](const std::string& path, const std::string&) {
          return path.rfind(hall, 0) == 0 && path.find(".scoring") == std::string::npos ? EACCES : 0;
        });
    ASSERT_TRUE(rounds.finish(RunState{}, p.pool, {}, -1, false));
  }
  EXPECT_TRUE(say.empty());
  ASSERT_TRUE(rounds.failure());
  EXPECT_NE(rounds.failure()->find("Permission denied"), std::string::npos) << *rounds.failure();
  EXPECT_EQ(filesOf("hall"), before);
  EXPECT_EQ(hall.keptOnDisk(), 3u);
  EXPECT_EQ(hall.bestOnDisk(), best);
  EXPECT_EQ(hall.meanOnDisk(), mean);    // the log's mean is the table's, as its best is
  EXPECT_EQ(hall.members().size(), 4u);  // NwNw too, in memory, not on disk
}
