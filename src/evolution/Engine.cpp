#include "evolution/Engine.h"

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "evolution/Grid.h"
#include "frame/Settings.h"
#include "genome/Reproduction.h"
#include "platform/Random.h"
#include "platform/RunPool.h"
#include "simulator/Simulator.h"

namespace kestrune {

Removals survivalRule(const Settings& s, double threshold, RandomSource& random, int a, int b) {
  const bool losersGo = s.alwaysRemoveLosers == 1;
  Removals r;
  r.actor = (b > a && losersGo) || a < threshold;
  r.neighbour = (a > b && losersGo) || b < threshold;
  if (a == b && b >= threshold) {
    r.actor = random.next() < s.removeTieRate;
    r.neighbour = random.next() < s.removeTieRate;
  }
  return r;
}

void endIteration(const Settings& s, RunState& run) {
  const double interval = s.scoreAdjustInterval;
  run.iteration += 1;
  if (interval != 0 && std::fmod(run.iteration, interval) == 0) run.currentSurvivalScore += 1;
  if (run.currentSurvivalScore > s.maxSurvivalScore) run.currentSurvivalScore = s.maxSurvivalScore;
}

void startIteration(const Settings& s, RunState& run) {
  if (run.iteration > s.delayBeforeTesting && s.birthTesting != 0) run.evaluationEnabled = true;
}

namespace {

struct Attempt {
  enum class Stage {
    Pick,      // waits for its cells; then reads the names and does what needs no simulator
    Evaluate,  // a newborn written; waits until the evaluation switch is certain for it
    Run,       // waits for room in the pool
    Running,   // its battle or birth test runs
    Done       // waits for its turn to be applied
  };
  enum class Kind { Unknown, EmptyActor, Birth, Battle };

  std::uint64_t number = 0;
  std::unique_ptr<RandomSource> stream;
  Cell actor;
  Cell neighbour;
  bool directionDrawn = false;
  Stage stage = Stage::Pick;
  Kind kind = Kind::Unknown;
  bool released = false;  // its cells are final: later attempts may use them
  std::string actorName;
  std::string neighbourName;
  // A birth.
  std::string childName;
  bool parentUnreadable = false;
  std::optional<IoError> writeError;
  bool childWritten = false;
  bool birthTested = false;
  // The run of a battle or birth test.
  std::uint64_t ticket = 0;
  std::optional<std::string> output;
  std::string errors;
  bool battleShown = false;
};

class Engine {
 public:
  Engine(EngineInputs& in, EngineListener& out, const EvolutionLimits& limits)
      : in_(in), s_(in.settings), run_(in.run), out_(out), limits_(limits) {
    const int jobs = in.pool.capacity();
    // One attempt at a time with one job, or with a stream that all attempts share.
    if (jobs > 1 && in.random.independentStreams()) {
      // Attempts that wait for their turn cost next to nothing, so many may wait behind a long
      // battle; those still to be done (or running) are kept to a few per job.
      windowLimit_ = static_cast<std::size_t>(64 * jobs);
      unfinishedLimit_ = static_cast<std::size_t>(8 * jobs);
    }
    side_ = s_.grid();
  }

  EvolutionOutcome run() {
    try {
      loop();
    } catch (...) {
      abandon();
      throw;
    }
    abandon();
    outcome_.counted = counted_;
    return outcome_;
  }

 private:
  void loop() {
    startIteration(s_, run_);
    out_.status(run_);
    if (limits_.iterations && *limits_.iterations <= 0) return end(EvolutionEnd::Limit);
    for (;;) {
      advance();
      applyDone();
      if (ended_) return;
      if (window_.size() < windowLimit_ && unfinished_ < unfinishedLimit_ && !emptyGridSuspected()) {
        if (out_.stopRequested()) return end(EvolutionEnd::Stopped);
        create();
        continue;
      }
      if (window_.empty()) {
        // A long run of empty actor cells: look at what is really on disk.
        if (gridEmptyOnDisk()) {
          out_.showNow();
          out_.idle();
          return end(EvolutionEnd::Stopped);
        }
        emptyPicks_ = 0;
        continue;
      }
      if (in_.pool.active() == 0) throw std::logic_error("the evolution waits for no run");
      out_.showNow();
      std::optional<RunResult> r = in_.pool.waitAny(50, out_.wakeFd());
      if (r) {
        attach(std::move(*r));
      } else if (out_.stopRequested()) {
        return end(EvolutionEnd::Stopped);
      }
    }
  }

  void end(EvolutionEnd how) {
    ended_ = true;
    outcome_.end = how;
  }

  // The threshold of empty picks in a row after which the grid is looked at on disk.
  bool emptyGridSuspected() const { return emptyPicks_ >= side_ * side_; }

  bool gridEmptyOnDisk() const {
    for (int x = 1; x <= side_; ++x)
      for (int y = 1; y <= side_; ++y)
        if (readWarriorName(warriorPath(s_, x, y))) return false;
    return true;
  }

  void create() {
    Attempt a;
    a.number = run_.attempts + window_.size();
    a.stream = in_.random.attemptStream(a.number);
    a.actor = randomCell(s_, *a.stream);
    if (in_.random.independentStreams()) {
      // The attempt's own stream: the direction can be drawn before the actor is read, which tells
      // both cells at once.
      drawDirection(a);
    }
    window_.push_back(std::move(a));
    ++outcome_.attempts;
  }

  void drawDirection(Attempt& a) {
    const int d = a.stream->pick(kDirectionCount) - 1;
    a.neighbour = neighbourCell(s_, a.actor, d);
    a.directionDrawn = true;
  }

  std::size_t cellIndex(Cell c) const { return static_cast<std::size_t>((c.x - 1) * side_ + (c.y - 1)); }

  // Takes every attempt as far as it can go now. An attempt may pick once no earlier attempt that
  // still holds its cells is left: `held_` marks the cells of the earlier ones that hold them.
  void advance() {
    held_.assign(static_cast<std::size_t>(side_ * side_), 0);
    unfinished_ = 0;
    for (std::size_t i = 0; i < window_.size(); ++i) {
      Attempt& a = window_[i];
      if (a.stage == Attempt::Stage::Pick) {
        const bool free = !held_[cellIndex(a.actor)] && !(a.directionDrawn && held_[cellIndex(a.neighbour)]);
        if (free) pick(a);
      }
      if (a.stage == Attempt::Stage::Evaluate) {
        std::optional<bool> evaluated = evaluationAt(i);
        if (evaluated) {
          if (*evaluated) {
            a.birthTested = true;
            a.stage = Attempt::Stage::Run;
          } else {
            a.stage = Attempt::Stage::Done;
            a.released = true;
          }
        }
      }
      if (a.stage == Attempt::Stage::Run && in_.pool.active() < in_.pool.capacity()) startRun(a, i == 0);
      if (!a.released) {
        held_[cellIndex(a.actor)] = 1;
        if (a.directionDrawn) held_[cellIndex(a.neighbour)] = 1;
      }
      if (a.stage != Attempt::Stage::Done) ++unfinished_;
    }
  }

  // Whether the newborn of attempt i (counted from the oldest unapplied one) must pass the birth test,
  // when that is already certain: the switch is on, or off for good, or the count at the attempt's
  // start can no longer pass the delay (each earlier attempt counts one iteration at most).
  std::optional<bool> evaluationAt(std::size_t i) const {
    if (run_.evaluationEnabled) return true;
    if (s_.birthTesting == 0) return false;
    if (run_.iteration > s_.delayBeforeTesting) return true;
    if (run_.iteration + static_cast<double>(i) <= s_.delayBeforeTesting) return false;
    return std::nullopt;
  }

  void pick(Attempt& a) {
    // The actor's whole file comes with its name: a birth copies it from there.
    std::optional<WarriorStart> actor = readWarriorStart(warriorPath(s_, a.actor));
    if (!actor) {
      a.kind = Attempt::Kind::EmptyActor;
      a.stage = Attempt::Stage::Done;
      a.released = true;
      return;
    }
    a.actorName = actor->name;
    if (!a.directionDrawn) drawDirection(a);
    std::optional<std::string> neighbourName = readWarriorName(warriorPath(s_, a.neighbour));
    if (neighbourName) {
      a.kind = Attempt::Kind::Battle;
      a.neighbourName = *neighbourName;
      a.stage = Attempt::Stage::Run;
      return;
    }
    a.kind = Attempt::Kind::Birth;
    const std::string parentPath = warriorPath(s_, a.actor);
    std::optional<ChildCopy> child = copyChild(s_, *a.stream, parentPath, a.actorName, a.neighbour,
                                               actor->wholeText ? &*actor->wholeText : nullptr);
    a.childName = a.actorName.substr(0, 2) + cellCode(a.neighbour.x, a.neighbour.y);
    a.stage = Attempt::Stage::Done;  // a failure is answered when the attempt's turn comes
    if (!child) {
      a.parentUnreadable = true;
      return;
    }
    try {
      writeLinesAtomic(warriorPath(s_, a.neighbour), child->lines);
    } catch (const IoError& e) {
      a.writeError = e;
      return;
    }
    a.childWritten = true;
    a.stage = Attempt::Stage::Evaluate;
  }

  void startRun(Attempt& a, bool first) {
    Command c = a.kind == Attempt::Kind::Battle
                    ? scoredBattleCommand(s_, ScoredRunKind::Battle, warriorPath(s_, a.actor), warriorPath(s_, a.neighbour))
                    : scoredBattleCommand(s_, ScoredRunKind::BirthTest, warriorPath(s_, a.neighbour), s_.testWarriorFile);
    if (first && a.kind == Attempt::Kind::Battle) {
      // Whose turn it is: who fights stays on view while the battle runs.
      out_.battle(a.actorName, a.neighbourName);
      a.battleShown = true;
      out_.showNow();
    }
    a.ticket = in_.pool.start(c);
    a.stage = Attempt::Stage::Running;
  }

  void attach(RunResult r) {
    for (Attempt& a : window_) {
      if (a.stage == Attempt::Stage::Running && a.ticket == r.ticket) {
        a.output = r.cancelled ? std::string() : std::move(r.output);
        a.errors = std::move(r.errorTail);
        a.stage = Attempt::Stage::Done;
        return;
      }
    }
  }

  // Applies the finished attempts at the front, in order.
  void applyDone() {
    while (!ended_ && !window_.empty() && window_.front().stage == Attempt::Stage::Done) {
      apply(window_.front());
      run_.attempts = window_.front().number + 1;
      window_.pop_front();
    }
    if (ended_ || window_.empty()) return;
    Attempt& head = window_.front();
    if (head.kind == Attempt::Kind::Battle && head.stage == Attempt::Stage::Running && !head.battleShown) {
      out_.battle(head.actorName, head.neighbourName);
      head.battleShown = true;
    }
  }

  void apply(Attempt& a) {
    switch (a.kind) {
      case Attempt::Kind::Unknown:
      case Attempt::Kind::EmptyActor:
        ++emptyPicks_;
        return;
      case Attempt::Kind::Birth: emptyPicks_ = 0; return applyBirth(a);
      case Attempt::Kind::Battle: emptyPicks_ = 0; return applyBattle(a);
    }
  }

  void applyBirth(Attempt& a) {
    const std::string childPath = warriorPath(s_, a.neighbour);
    if (a.parentUnreadable) throw ReproductionFailure(warriorPath(s_, a.actor), childPath, a.actorName, a.childName);
    if (a.writeError) throw ChildWriteFailure(a.actorName, a.childName, *a.writeError);
    if (a.birthTested) {
      lastOutput_ = a.output.value_or("");
      std::optional<BattleScores> scores = parseScoreText(a.output.value_or(""), scoredRunRounds(s_, ScoredRunKind::BirthTest));
      // The child of a birth test that failed stays on disk, as the battle failure path leaves it.
      a.childWritten = false;
      if (!scores) {
        outcome_.failedRunErrors = a.errors;
        return end(EvolutionEnd::BattleFailed);
      }
      if (!passesBirthTest(s_, run_, scores->firstScore)) {
        // A rejected child that cannot be deleted ends the evolution.
        if (!retireFile(childPath) && readFile(childPath)) return end(EvolutionEnd::BattleFailed);
        return;  // not counted
      }
    }
    a.childWritten = false;
    out_.birth(a.neighbour, a.childName);
    count();
  }

  void applyBattle(Attempt& a) {
    if (!a.battleShown) {
      out_.battle(a.actorName, a.neighbourName);
      a.battleShown = true;
    }
    lastOutput_ = a.output.value_or("");
    std::optional<BattleScores> scores = parseScoreText(a.output.value_or(""), scoredRunRounds(s_, ScoredRunKind::Battle));
    if (!scores) {
      outcome_.failedRunErrors = a.errors;
      return end(EvolutionEnd::BattleFailed);
    }
    const int sa = scores->firstScore;
    const int sb = scores->secondScore;
    out_.scores(a.actorName, sa, a.neighbourName, sb);
    const Removals removals = survivalRule(s_, run_.currentSurvivalScore, *a.stream, sa, sb);
    try {
      // A removed warrior's file is kept for a newborn's: making a file costs far more than
      // rewriting one.
      if (removals.actor) {
        deleteWarriorFile(s_, a.actor, true);
        out_.removal(a.actor, a.actorName);
      }
      if (removals.neighbour) {
        deleteWarriorFile(s_, a.neighbour, true);
        out_.removal(a.neighbour, a.neighbourName);
      }
    } catch (const IoError&) {
      return end(EvolutionEnd::BattleFailed);  // a warrior that cannot be deleted ends the evolution
    }
    count();
  }

  void count() {
    endIteration(s_, run_);
    counted_ += 1;
    startIteration(s_, run_);
    out_.status(run_);
    if (limits_.iterations && counted_ >= *limits_.iterations) end(EvolutionEnd::Limit);
  }

  // Leaves nothing of the attempts not applied: their runs end, their children go. Then the score
  // file gets the output of the last scored run applied, as a run of its own would have left it.
  void abandon() {
    if (in_.pool.active() > 0) in_.pool.cancelAll();
    for (Attempt& a : window_)
      if (a.childWritten) removeFile(warriorPath(s_, a.neighbour));
    window_.clear();
    dropSpareFiles();  // the files of removed warriors kept for newborns
    if (lastOutput_) {
      try {
        writeFileAtomic(kScoreFile, *lastOutput_);
      } catch (const IoError&) {
        // The score file is a record of the last battle only; the evolution's files are sound.
      }
    }
  }

  EngineInputs& in_;
  const Settings& s_;
  RunState& run_;
  EngineListener& out_;
  EvolutionLimits limits_;
  std::size_t windowLimit_ = 1;
  std::size_t unfinishedLimit_ = 1;
  std::size_t unfinished_ = 0;   // attempts in the window not yet done, as the last advance() found
  std::vector<char> held_;       // cells held by attempts, for advance()
  int side_ = 1;
  std::deque<Attempt> window_;
  int emptyPicks_ = 0;
  double counted_ = 0;
  bool ended_ = false;
  EvolutionOutcome outcome_;
  std::optional<std::string> lastOutput_;  // the output of the last scored run applied
};

}  // namespace

EvolutionOutcome runEngine(EngineInputs& inputs, EngineListener& listener, const EvolutionLimits& limits) {
  Engine engine(inputs, listener, limits);
  return engine.run();
}

EvolutionOutcome evolveWithSeed(const Settings& s, RunState& run, RunPool& pool, std::uint64_t seed,
                                const EvolutionLimits& limits, EngineListener* listener) {
  MersenneRandom random;
  random.seed(seed);
  EngineListener quiet;
  EngineInputs inputs{s, run, random, pool};
  return runEngine(inputs, listener ? *listener : quiet, limits);
}

}  // namespace kestrune
