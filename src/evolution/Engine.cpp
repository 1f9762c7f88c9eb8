#include "evolution/Engine.h"

// How it runs many battles at once and still does exactly what one battle at a time would do.
// Every pass through the loop's "pick an actor" step is an attempt, numbered from the run's attempt
// counter, with a random stream of its own derived from the seed and that number: its actor cell,
// its direction and every later draw are known without waiting for earlier attempts. An attempt
// reads and writes only its two cells, so it may go ahead as soon as no earlier unfinished attempt
// holds one of them: it then sees the two files exactly as the attempts before it left them. Its
// simulator run starts at once; everything the loop decides from the counters (the survival rule,
// the birth-test verdict, the count, the survival score, the evaluation switch) and everything the
// listener hears is done in attempt order, when all earlier attempts have been applied. A newborn's
// birth test runs only when the evaluation switch is certain for that attempt (it is, but for the
// few attempts around the switching point, where they wait for the earlier ones). A battle that has
// ended need not wait for its turn to let its cells go: once the survival score in force at its turn
// is certain (the counts the attempts before it can still make all give the same score) its
// removals are decided, from its own stream as at its turn, and made by setting the files aside;
// its turn lets go of them for good, and an evolution that ends before its turn puts them back. An
// evolution that stops leaves nothing of the attempts it did not apply: their runs are cancelled,
// their children deleted and the files they set aside put back. So the files after any number of counted iterations are
// the same at any number of jobs.

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/Settings.h"
#include "evolution/Grid.h"
#include "evolution/WarriorStore.h"
#include "genome/Reproduction.h"
#include "platform/Random.h"
#include "platform/processes/RunPool.h"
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

namespace {

// One counted iteration: the count and the survival score it brings.
void countIteration(const Settings& s, double& iteration, float& survivalScore) {
  const double interval = s.scoreAdjustInterval;
  iteration += 1;
  if (interval != 0 && std::fmod(iteration, interval) == 0) survivalScore += 1;
  if (survivalScore > s.maxSurvivalScore) survivalScore = s.maxSurvivalScore;
}

// countIteration applied `count` times. Where the interval and the count are whole numbers, the
// raises of the score are counted from the multiples of the interval passed, not found one count
// at a time; each raise is still added (and capped) on its own, so the score is the same float.
void countIterations(const Settings& s, double& iteration, float& survivalScore, long long count) {
  if (count <= 0) return;
  const double interval = std::fabs(s.scoreAdjustInterval);
  const double target = iteration + static_cast<double>(count);
  constexpr double kExact = 4503599627370496.0;  // 2^52: whole numbers below are exact
  if (interval == 0 || interval != std::floor(interval) || iteration != std::floor(iteration) ||
      std::fabs(target) >= kExact) {
    for (long long i = 0; i < count; ++i) countIteration(s, iteration, survivalScore);
    return;
  }
  const double raises = std::floor(target / interval) - std::floor(iteration / interval);
  iteration = target;
  for (double r = 0; r < raises && survivalScore < s.maxSurvivalScore; r += 1) survivalScore += 1;
  if (survivalScore > s.maxSurvivalScore) survivalScore = s.maxSurvivalScore;
}

}  // namespace

void endIteration(const Settings& s, RunState& run) { countIteration(s, run.iteration, run.currentSurvivalScore); }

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
  StreamRandom ownStream;                      // the attempt's stream, from a source of independent ones
  std::unique_ptr<RandomSource> sharedStream;  // else a view of the one stream
  RandomSource& stream() { return sharedStream ? *sharedStream : ownStream; }
  Cell actor;
  Cell neighbour;
  bool directionDrawn = false;
  Stage stage = Stage::Pick;
  Kind kind = Kind::Unknown;
  bool released = false;        // its cells are final: later attempts may use them
  bool holdsNeighbour = false;  // it is among the neighbour cell's holders
  std::string actorName;
  std::string neighbourName;
  // A birth.
  std::string childName;
  bool parentUnreadable = false;
  std::optional<IoError> writeError;
  bool childWritten = false;  // written under its own name, at its turn
  // Written ahead of its turn: the hidden name it has until then (one the next start deletes should
  // the program end before its turn), and the battle decided ahead that has removed it meanwhile, if
  // any.
  std::string aheadPath;
  std::optional<std::uint64_t> removedAheadBy;
  bool birthTested = false;
  // The run of a battle or birth test, and the hidden names of newborns it was given.
  std::uint64_t ticket = 0;
  std::vector<std::string> runPaths;
  std::optional<std::string> output;
  std::string errors;
  bool battleShown = false;
  // A battle decided ahead of its turn, once the survival score in force at its turn was certain:
  // its scores and removals. When the removed warriors' files could all be set aside (until its
  // turn; put back should the turn never come) its cells are released at once.
  bool decided = false;
  int scoreA = 0;
  int scoreB = 0;
  Removals removals;
  // The removed warriors' files, set aside under hidden names that carry their cells, so that the
  // next start puts them back should the program end before its turn. A newborn not yet applied is
  // not moved: its birth (`newbornOf`) deletes it, or sets it aside at its own turn.
  struct Aside {
    SetAsideFile file;
    std::optional<std::uint64_t> newbornOf;
  };
  std::vector<Aside> aside;
};

// Every listener told each event, in their order.
class Listeners final : public EngineListener {
 public:
  explicit Listeners(const std::vector<EngineListener*>& all) : all_(all) {}
  void status(const RunState& run) override {
    for (EngineListener* l : all_) l->status(run);
  }
  void battle(const std::string& actorName, const std::string& neighbourName) override {
    for (EngineListener* l : all_) l->battle(actorName, neighbourName);
  }
  void scores(const std::string& actorName, int a, const std::string& neighbourName, int b) override {
    for (EngineListener* l : all_) l->scores(actorName, a, neighbourName, b);
  }
  void removal(Cell c, const std::string& warriorName) override {
    for (EngineListener* l : all_) l->removal(c, warriorName);
  }
  void birth(Cell c, const std::string& warriorName) override {
    for (EngineListener* l : all_) l->birth(c, warriorName);
  }
  void showNow() override {
    for (EngineListener* l : all_) l->showNow();
  }

 private:
  const std::vector<EngineListener*>& all_;
};

class Engine {
 public:
  Engine(EngineInputs& in, EngineControl& control, const std::vector<EngineListener*>& listeners,
         const EvolutionLimits& limits)
      : in_(in), s_(in.settings), run_(in.run), control_(control), out_(listeners), limits_(limits), store_(s_) {
    const int jobs = in.pool.capacity();
    // One attempt at a time with one job, or with a stream that all attempts share.
    if (jobs > 1 && in.random.independentStreams()) {
      // Attempts that wait for their turn cost next to nothing, so many may wait behind a long
      // battle; those still to be done (or running) are kept to a few per job.
      windowLimit_ = static_cast<std::size_t>(64 * jobs);
      unfinishedLimit_ = static_cast<std::size_t>(8 * jobs);
      decideAhead_ = true;
    }
    side_ = s_.grid();
    holders_.resize(static_cast<std::size_t>(side_ * side_));
    ahead_.resize(static_cast<std::size_t>(side_ * side_));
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
      settle();
      if (ended_) return;
      if (roomForAttempt()) {
        // As many attempts as the limits allow are made before they are taken further, so that one
        // advance() serves them all; making them takes no time worth a look at the listener between.
        if (control_.stopRequested()) return end(EvolutionEnd::Stopped);
        do create();
        while (roomForAttempt());
        continue;
      }
      if (window_.empty()) {
        // A long run of empty actor cells: look at what is really on disk.
        if (gridEmptyOnDisk()) {
          out_.showNow();
          control_.idle();
          return end(EvolutionEnd::DiedOut);
        }
        emptyPicks_ = 0;
        continue;
      }
      if (in_.pool.active() == 0) throw std::logic_error("the evolution waits for no run");
      out_.showNow();
      std::optional<RunResult> r = in_.pool.waitAny(50, control_.wakeFd());
      if (r) {
        attach(std::move(*r));
      } else if (control_.stopRequestedAfterWait()) {
        return end(EvolutionEnd::Stopped);
      }
    }
  }

  // Takes the attempts as far as they go without a run ending: until no attempt can move, no finished
  // one stands at the front and nothing is left to decide ahead. Each step can make work for the
  // others (an attempt applied lets go of its cells; a battle decided ahead releases them; an attempt
  // that picks may finish at once and be the next to apply), so only then is waiting for a run, or
  // making new attempts, the next thing to do.
  void settle() {
    for (;;) {
      advance();
      applyDone();
      if (ended_ || !decideAhead_ || !aheadChanged_) return;
      decideAhead();
    }
  }

  void end(EvolutionEnd how) {
    ended_ = true;
    outcome_.end = how;
  }

  bool roomForAttempt() const {
    return window_.size() < windowLimit_ && unfinished_ < unfinishedLimit_ && !emptyGridSuspected();
  }

  // The threshold of empty picks in a row after which the grid is looked at on disk.
  bool emptyGridSuspected() const { return emptyPicks_ >= side_ * side_; }

  bool gridEmptyOnDisk() const {
    for (int x = 1; x <= side_; ++x)
      for (int y = 1; y <= side_; ++y)
        if (readWarriorName(store_.path(Cell{x, y}))) return false;
    return true;
  }

  void create() {
    Attempt a;
    a.number = run_.attempts + window_.size();
    if (!in_.random.seedAttemptStream(a.number, a.ownStream)) a.sharedStream = in_.random.attemptStream(a.number);
    a.actor = randomCell(s_, a.stream());
    if (in_.random.independentStreams()) {
      // The attempt's own stream: the direction can be drawn before the actor is read, which tells
      // both cells at once.
      drawDirection(a);
    }
    window_.push_back(std::move(a));
    Attempt& added = window_.back();
    holders(added.actor).push_back(added.number);
    if (added.directionDrawn && !(added.neighbour == added.actor)) {
      holders(added.neighbour).push_back(added.number);
      added.holdsNeighbour = true;
    }
    ++unfinished_;
    if (mayPick(added)) toVisit_.insert(added.number);
    ++outcome_.attempts;
  }

  void drawDirection(Attempt& a) {
    const int d = a.stream().pick(kDirectionCount) - 1;
    a.neighbour = neighbourCell(s_, a.actor, d);
    a.directionDrawn = true;
  }

  std::size_t cellIndex(Cell c) const { return static_cast<std::size_t>((c.x - 1) * side_ + (c.y - 1)); }

  // The attempts of the window that hold a cell (not released), in attempt order.
  std::vector<std::uint64_t>& holders(Cell c) { return holders_[cellIndex(c)]; }

  Attempt& attempt(std::uint64_t number) { return window_[static_cast<std::size_t>(number - window_.front().number)]; }

  // An attempt may pick once no earlier attempt holds one of its cells: it is the first holder of
  // both.
  bool mayPick(Attempt& a) {
    if (a.stage != Attempt::Stage::Pick || holders(a.actor).front() != a.number) return false;
    return !a.holdsNeighbour || holders(a.neighbour).front() == a.number;
  }

  // The attempt's cells are final: the next holder of each may now be able to pick.
  void release(Attempt& a) {
    a.released = true;
    letGo(a.actor, a.number);
    if (a.holdsNeighbour) letGo(a.neighbour, a.number);
  }

  void letGo(Cell c, std::uint64_t number) {
    std::vector<std::uint64_t>& h = holders(c);
    h.erase(std::find(h.begin(), h.end(), number));
    if (!h.empty() && mayPick(attempt(h.front()))) toVisit_.insert(h.front());
  }

  void finish(Attempt& a) {
    a.stage = Attempt::Stage::Done;
    --unfinished_;
    aheadChanged_ = true;
  }

  // Takes every attempt as far as it can go now, in attempt order, as a walk through the whole window
  // would; only the attempts that can move are visited: those free to pick (toVisit_, which also
  // gets the newborns waiting for the evaluation switch whenever an attempt has been applied) and,
  // while the pool has room, those waiting for it.
  void advance() {
    for (;;) {
      const bool room = in_.pool.active() < in_.pool.capacity();
      auto visit = toVisit_.begin();
      auto run = room ? waitingRun_.begin() : waitingRun_.end();
      std::uint64_t number = 0;
      if (run != waitingRun_.end() && (visit == toVisit_.end() || *run < *visit)) {
        number = *run;
        waitingRun_.erase(run);
      } else if (visit != toVisit_.end()) {
        number = *visit;
        toVisit_.erase(visit);
      } else {
        return;
      }
      move(attempt(number));
    }
  }

  void move(Attempt& a) {
    const std::size_t i = static_cast<std::size_t>(a.number - window_.front().number);
    if (a.stage == Attempt::Stage::Pick) {
      if (!mayPick(a)) return;  // an earlier attempt has come to hold one of its cells since
      pick(a, i);
    }
    if (a.stage == Attempt::Stage::Evaluate) {
      std::optional<bool> evaluated = evaluationAt(i);
      if (!evaluated) {
        evaluating_.insert(a.number);
      } else {
        evaluating_.erase(a.number);
        if (*evaluated) {
          a.birthTested = true;
          a.stage = Attempt::Stage::Run;
        } else {
          finish(a);
          release(a);
        }
      }
    }
    if (a.stage == Attempt::Stage::Run) {
      if (in_.pool.active() < in_.pool.capacity()) {
        startRun(a, i == 0);
      } else {
        waitingRun_.insert(a.number);
      }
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

  // The file a cell holds for the attempts not yet applied: a newborn's written ahead of its turn,
  // or the one under the cell's name.
  std::string cellFile(Cell c) const {
    const std::optional<AheadFile>& f = ahead_[cellIndex(c)];
    return f ? f->path : store_.path(c);
  }

  void pick(Attempt& a, std::size_t i) {
    aheadChanged_ = true;
    // The actor's whole file comes with its name: a birth copies it from there.
    std::optional<WarriorStart> actor = store_.start(cellFile(a.actor));
    if (!actor) {
      a.kind = Attempt::Kind::EmptyActor;
      finish(a);
      release(a);
      return;
    }
    a.actorName = actor->name;
    if (!a.directionDrawn) {
      // One attempt at a time: the neighbour is known only now.
      drawDirection(a);
      if (!(a.neighbour == a.actor)) {
        std::vector<std::uint64_t>& h = holders(a.neighbour);
        h.insert(std::upper_bound(h.begin(), h.end(), a.number), a.number);
        a.holdsNeighbour = true;
      }
    }
    std::optional<std::string> neighbourName = store_.name(cellFile(a.neighbour));
    if (neighbourName) {
      a.kind = Attempt::Kind::Battle;
      a.neighbourName = *neighbourName;
      a.stage = Attempt::Stage::Run;
      return;
    }
    a.kind = Attempt::Kind::Birth;
    const std::string parentPath = cellFile(a.actor);
    std::optional<ChildCopy> child = copyChild(s_, a.stream(), parentPath, a.actorName, a.neighbour,
                                               actor->wholeText ? &*actor->wholeText : nullptr);
    a.childName = a.actorName.substr(0, 2) + cellCode(a.neighbour.x, a.neighbour.y);
    // A failure is answered when the attempt's turn comes.
    if (!child) {
      a.parentUnreadable = true;
      return finish(a);
    }
    // A newborn whose turn has come, with no birth test to pass, is written under its name; any
    // other goes under a hidden name until its turn, so that nothing of an attempt not applied is
    // ever seen under a warrior's name.
    const bool atItsTurn = i == 0 && evaluationAt(0) == std::optional<bool>(false);
    try {
      if (atItsTurn) {
        store_.write(a.neighbour, child->lines);
        a.childWritten = true;
      } else {
        a.aheadPath = store_.stage(a.neighbour, child->lines);
        ahead_[cellIndex(a.neighbour)] = AheadFile{a.aheadPath, a.number};
      }
    } catch (const IoError& e) {
      a.writeError = e;
      return finish(a);
    }
    a.stage = Attempt::Stage::Evaluate;
  }

  // A run is given a newborn's hidden name: it stays until the run has ended, even once the newborn
  // has its own name.
  void useHidden(Attempt& a, const std::string& path) {
    if (!WarriorStore::isHidden(path)) return;
    ++inUse_[path];
    a.runPaths.push_back(path);
  }
  void doneWithHidden(Attempt& a) {
    for (const std::string& path : a.runPaths) {
      auto it = inUse_.find(path);
      if (it == inUse_.end() || --it->second > 0) continue;
      inUse_.erase(it);
      if (dropWhenFree_.erase(path) != 0) store_.removeFile(path);
    }
    a.runPaths.clear();
  }

  void startRun(Attempt& a, bool first) {
    const std::string firstPath = a.kind == Attempt::Kind::Battle ? cellFile(a.actor)
                                  : a.aheadPath.empty()           ? store_.path(a.neighbour)
                                                                  : a.aheadPath;
    const std::string secondPath = a.kind == Attempt::Kind::Battle ? cellFile(a.neighbour) : s_.testWarriorFile;
    Command c = scoredBattleCommand(
        s_, a.kind == Attempt::Kind::Battle ? ScoredRunKind::Battle : ScoredRunKind::BirthTest, firstPath, secondPath);
    useHidden(a, firstPath);
    if (a.kind == Attempt::Kind::Battle) useHidden(a, secondPath);
    if (first && a.kind == Attempt::Kind::Battle) {
      // Whose turn it is: who fights stays on view while the battle runs.
      out_.battle(a.actorName, a.neighbourName);
      a.battleShown = true;
      out_.showNow();
    }
    a.ticket = in_.pool.start(c);
    a.stage = Attempt::Stage::Running;
    running_.emplace(a.ticket, a.number);
  }

  void attach(RunResult r) {
    auto found = running_.find(r.ticket);
    if (found == running_.end()) return;
    Attempt& a = attempt(found->second);
    running_.erase(found);
    doneWithHidden(a);
    a.output = r.cancelled ? std::string() : std::move(r.output);
    a.errors = std::move(r.errorTail);
    finish(a);
    if (decideAhead_ && a.kind == Attempt::Kind::Battle) {
      undecided_.insert(a.number);
      aheadChanged_ = true;
    }
  }

  // Decides the finished battles whose turn has not come yet, where the survival score in force at
  // their turn is already certain. That score depends only on how many of the attempts before them
  // count an iteration: a battle does (or its failure ends the evolution, and nothing after it is
  // kept), an empty actor does not, a newborn does unless its birth test is still to be passed, an
  // attempt that has not picked yet may or may not. With the fewest and the most counts possible
  // giving the same score, the battle's removals are made at once (the tie draws come from its own
  // stream, as at its turn) by setting the files aside, and its cells are released: the attempts
  // after it go ahead without waiting for the turns before it.
  void decideAhead() {
    aheadChanged_ = false;
    if (undecided_.empty() || run_.currentSurvivalScore > s_.maxSurvivalScore) return;
    if (run_.currentSurvivalScore == s_.maxSurvivalScore) {
      // At its maximum the survival score stays where it is: every battle is decided.
      while (!undecided_.empty()) decide(attempt(*undecided_.begin()), run_.currentSurvivalScore);
      return;
    }
    double loIteration = run_.iteration, hiIteration = run_.iteration;
    float loScore = run_.currentSurvivalScore, hiScore = run_.currentSurvivalScore;
    // The counts since the last undecided battle, brought in when the next one is reached.
    long long loCounts = 0, hiCounts = 0;
    auto next = undecided_.begin();
    for (Attempt& a : window_) {
      if (next == undecided_.end()) break;
      if (a.number == *next) {
        ++next;
        countIterations(s_, loIteration, loScore, loCounts);
        countIterations(s_, hiIteration, hiScore, hiCounts);
        loCounts = hiCounts = 0;
        if (loScore == hiScore) decide(a, loScore);
      }
      bool counts = false, mayCount = false;
      switch (a.kind) {
        case Attempt::Kind::Unknown: mayCount = true; break;
        case Attempt::Kind::EmptyActor: break;
        case Attempt::Kind::Battle: counts = true; break;
        case Attempt::Kind::Birth:
          if (a.parentUnreadable || a.writeError || (a.stage == Attempt::Stage::Done && !a.birthTested))
            counts = true;
          else
            mayCount = true;
          break;
      }
      if (counts) ++loCounts;
      if (counts || mayCount) ++hiCounts;
    }
  }

  void decide(Attempt& a, float threshold) {
    undecided_.erase(a.number);
    std::optional<BattleScores> scores =
        parseScoreText(a.output.value_or(""), scoredRunRounds(s_, ScoredRunKind::Battle));
    if (!scores) return;  // the failure is answered at its turn
    a.decided = true;
    a.scoreA = scores->firstScore;
    a.scoreB = scores->secondScore;
    a.removals = survivalRule(s_, threshold, a.stream(), a.scoreA, a.scoreB);
    std::vector<Cell> gone;
    if (a.removals.actor) gone.push_back(a.actor);
    if (a.removals.neighbour) gone.push_back(a.neighbour);
    for (Cell c : gone) {
      std::optional<AheadFile>& newborn = ahead_[cellIndex(c)];
      if (newborn) {
        // A newborn not applied yet: its birth deletes it should the evolution end before that
        // turn, and sets it aside at that turn.
        attempt(newborn->birth).removedAheadBy = a.number;
        a.aside.push_back({SetAsideFile{store_.path(c), newborn->path}, newborn->birth});
        newborn.reset();
        continue;
      }
      std::optional<SetAsideFile> f = store_.setAside(c);
      if (!f) {
        // Not a file that can be put back: it is deleted at the battle's turn, as it always was.
        undoAside(a);
        return;
      }
      a.aside.push_back({std::move(*f), std::nullopt});
    }
    release(a);
  }

  // Takes back what a battle decided ahead has set aside.
  void undoAside(Attempt& a) {
    for (auto e = a.aside.rbegin(); e != a.aside.rend(); ++e) {
      if (e->newbornOf) {
        Attempt& birth = attempt(*e->newbornOf);
        birth.removedAheadBy.reset();
        ahead_[cellIndex(birth.neighbour)] = AheadFile{e->file.aside, birth.number};
      } else {
        store_.restore(e->file);
      }
    }
    a.aside.clear();
  }

  // A file of the evolution could not be written, moved or deleted: the evolution ends, saying which.
  void fileFailed(const std::string& what) {
    if (outcome_.fileFailure.empty()) outcome_.fileFailure = what;
    end(EvolutionEnd::BattleFailed);
  }

  // The newborn written ahead of its turn takes its cell's name now that its turn has come; or, when
  // a battle decided ahead has removed it meanwhile, it becomes a warrior set aside for that battle.
  // False when it cannot (the evolution then ends, the newborn uncounted and gone); a newborn that
  // cannot take its cell's name (a directory there, a warcode/ that may not be written) is a child
  // that could not be written (ChildWriteFailure).
  bool bringInNewborn(Attempt& a) {
    const bool inUse = inUse_.count(a.aheadPath) != 0;
    try {
      if (a.removedAheadBy) {
        const std::string aside = store_.retagAsSetAside(a.aheadPath, a.neighbour, inUse);
        for (Attempt::Aside& e : attempt(*a.removedAheadBy).aside) {
          if (e.newbornOf != a.number) continue;
          e.file.aside = aside;
          e.newbornOf.reset();
        }
      } else {
        store_.reveal(a.aheadPath, a.neighbour, inUse);
        std::optional<AheadFile>& f = ahead_[cellIndex(a.neighbour)];
        if (f && f->birth == a.number) f.reset();
      }
    } catch (const IoError& e) {
      if (!inUse)
        store_.removeFile(a.aheadPath);
      else
        dropWhenFree_.insert(a.aheadPath);
      std::optional<AheadFile>& f = ahead_[cellIndex(a.neighbour)];
      if (f && f->birth == a.number) f.reset();
      a.aheadPath.clear();
      if (!a.removedAheadBy) throw ChildWriteFailure(a.actorName, a.childName, e);
      fileFailed(e.what());
      return false;
    }
    if (inUse) dropWhenFree_.insert(a.aheadPath);
    a.aheadPath.clear();
    return true;
  }

  // Applies the finished attempts at the front, in order.
  void applyDone() {
    bool applied = false;
    while (!ended_ && !window_.empty() && window_.front().stage == Attempt::Stage::Done) {
      Attempt& front = window_.front();
      apply(front);
      run_.attempts = front.number + 1;
      if (!front.released) release(front);
      window_.pop_front();
      applied = true;
      aheadChanged_ = true;
    }
    if (ended_ || window_.empty()) return;
    // The counters and the newborns' places in the window have changed: the evaluation switch may now
    // be certain for them.
    if (applied) toVisit_.insert(evaluating_.begin(), evaluating_.end());
    Attempt& head = window_.front();
    if (head.kind == Attempt::Kind::Battle && head.stage == Attempt::Stage::Running && !head.battleShown) {
      out_.battle(head.actorName, head.neighbourName);
      head.battleShown = true;
    }
  }

  void apply(Attempt& a) {
    switch (a.kind) {
      case Attempt::Kind::Unknown:
      case Attempt::Kind::EmptyActor: ++emptyPicks_; return;
      case Attempt::Kind::Birth: emptyPicks_ = 0; return applyBirth(a);
      case Attempt::Kind::Battle: emptyPicks_ = 0; return applyBattle(a);
    }
  }

  void applyBirth(Attempt& a) {
    const std::string childPath = store_.path(a.neighbour);
    if (a.parentUnreadable) throw ReproductionFailure(store_.path(a.actor), childPath, a.actorName, a.childName);
    if (a.writeError) throw ChildWriteFailure(a.actorName, a.childName, *a.writeError);
    if (a.birthTested) {
      lastOutput_ = a.output.value_or("");
      std::optional<BattleScores> scores =
          parseScoreText(a.output.value_or(""), scoredRunRounds(s_, ScoredRunKind::BirthTest));
      // The child of a birth test that failed stays on disk, as the battle failure path leaves it.
      a.childWritten = false;
      if (!scores) {
        outcome_.failedRunErrors = a.errors;
        if (!a.aheadPath.empty()) bringInNewborn(a);
        return end(EvolutionEnd::BattleFailed);
      }
      if (!passesBirthTest(s_, run_, scores->firstScore)) {
        // A rejected child that cannot be deleted ends the evolution.
        if (!a.aheadPath.empty()) {
          // Never seen under its name: its file is a spare for the next newborn.
          ahead_[cellIndex(a.neighbour)].reset();
          store_.letGoOf(SetAsideFile{childPath, a.aheadPath});
          a.aheadPath.clear();
          return;  // not counted
        }
        if (!store_.retire(childPath) && store_.readable(childPath))
          return fileFailed(childPath + ": cannot be deleted");
        return;  // not counted
      }
    }
    a.childWritten = false;
    if (!a.aheadPath.empty() && !bringInNewborn(a)) return;
    out_.birth(a.neighbour, a.childName);
    count();
  }

  void applyBattle(Attempt& a) {
    if (!a.battleShown) {
      out_.battle(a.actorName, a.neighbourName);
      a.battleShown = true;
    }
    lastOutput_ = a.output.value_or("");
    undecided_.erase(a.number);
    if (!a.decided) {
      std::optional<BattleScores> scores =
          parseScoreText(a.output.value_or(""), scoredRunRounds(s_, ScoredRunKind::Battle));
      if (!scores) {
        outcome_.failedRunErrors = a.errors;
        return end(EvolutionEnd::BattleFailed);
      }
      a.scoreA = scores->firstScore;
      a.scoreB = scores->secondScore;
    }
    const int sa = a.scoreA;
    const int sb = a.scoreB;
    out_.scores(a.actorName, sa, a.neighbourName, sb);
    const Removals removals = a.decided ? a.removals : survivalRule(s_, run_.currentSurvivalScore, a.stream(), sa, sb);
    if (a.released) {
      // Decided ahead, its files set aside: deleted for good now, they become spares for newborns;
      // two at once, so that a kill between gives the next start neither back.
      std::vector<const SetAsideFile*> given;
      for (const Attempt::Aside& e : a.aside) {
        if (e.newbornOf)
          store_.removeFile(e.file.aside);  // (its birth, before this turn, could not be applied)
        else
          given.push_back(&e.file);
      }
      if (given.size() == 2)
        store_.letGoOfTogether(*given[0], *given[1]);
      else
        for (const SetAsideFile* f : given) store_.letGoOf(*f);
      a.aside.clear();
      if (removals.actor) out_.removal(a.actor, a.actorName);
      if (removals.neighbour) out_.removal(a.neighbour, a.neighbourName);
      return count();
    }
    if (removals.actor && removals.neighbour) {
      // Both go at once (a kill between two deletes would leave the next start one of them): set
      // aside, then let go of together.
      if (auto both = store_.setAsideBoth(a.actor, a.neighbour)) {
        store_.letGoOfTogether(both->first, both->second);
        out_.removal(a.actor, a.actorName);
        out_.removal(a.neighbour, a.neighbourName);
        return count();
      }
    }
    try {
      // A removed warrior's file is kept for a newborn's: making a file costs far more than
      // rewriting one.
      if (removals.actor) {
        store_.remove(a.actor);
        out_.removal(a.actor, a.actorName);
      }
      if (removals.neighbour) {
        store_.remove(a.neighbour);
        out_.removal(a.neighbour, a.neighbourName);
      }
    } catch (const IoError& e) {
      return fileFailed(e.what());  // a warrior that cannot be deleted ends the evolution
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
    // Latest first: a newborn may stand in a cell that an earlier battle decided ahead had emptied.
    // A file that cannot be put back stays aside under a name that says where it belongs: the next
    // start puts it back.
    for (auto a = window_.rbegin(); a != window_.rend(); ++a) {
      if (a->childWritten) store_.removeFile(store_.path(a->neighbour));
      if (!a->aheadPath.empty()) store_.removeFile(a->aheadPath);
      for (auto e = a->aside.rbegin(); e != a->aside.rend(); ++e) {
        if (e->newbornOf) continue;  // a newborn not applied: gone with its birth
        if (!store_.restore(e->file)) ++outcome_.leftAside;
      }
      a->aside.clear();
    }
    for (const std::string& path : dropWhenFree_) store_.removeFile(path);
    dropWhenFree_.clear();
    inUse_.clear();
    for (std::optional<AheadFile>& f : ahead_) f.reset();
    window_.clear();
    undecided_.clear();
    toVisit_.clear();
    waitingRun_.clear();
    evaluating_.clear();
    running_.clear();
    for (std::vector<std::uint64_t>& h : holders_) h.clear();
    unfinished_ = 0;
    store_.dropSpares();  // the files of removed warriors kept for newborns
    if (lastOutput_) {
      // Written as a run writes it: only as a plain file of its own, never through a link, into a
      // FIFO or over a directory. A failure costs the record of the last battle only; the evolution's
      // files are sound.
      if (outputEntry(resolvePath(kScoreFile)) == OutputEntry::NotAFile) {
        outcome_.scoreFileError = std::string("cannot create ") + kScoreFile + ": not a regular file";
      } else {
        try {
          writeFileAtomic(kScoreFile, *lastOutput_);
        } catch (const IoError& e) {
          outcome_.scoreFileError = std::string("cannot create ") + e.what();
        }
      }
    }
  }

  EngineInputs& in_;
  const Settings& s_;
  RunState& run_;
  EngineControl& control_;
  Listeners out_;
  EvolutionLimits limits_;
  WarriorStore store_;  // every warrior file the engine reads, writes, sets aside or deletes
  std::size_t windowLimit_ = 1;
  std::size_t unfinishedLimit_ = 1;
  int side_ = 1;
  std::deque<Attempt> window_;
  std::size_t unfinished_ = 0;                                // attempts in the window not yet done
  std::vector<std::vector<std::uint64_t>> holders_;           // per cell, the attempts holding it, in order
  std::set<std::uint64_t> toVisit_;                           // attempts that advance() must look at
  std::set<std::uint64_t> waitingRun_;                        // attempts waiting for room in the pool
  std::set<std::uint64_t> evaluating_;                        // newborns waiting for the evaluation switch
  std::unordered_map<std::uint64_t, std::uint64_t> running_;  // ticket -> attempt number
  bool decideAhead_ = false;           // battles may be decided before their turn (more than one job)
  bool aheadChanged_ = false;          // something decideAhead() looks at has changed since it last ran
  std::set<std::uint64_t> undecided_;  // finished battles not decided yet, before their turn
  int emptyPicks_ = 0;
  double counted_ = 0;
  bool ended_ = false;
  EvolutionOutcome outcome_;
  std::optional<std::string> lastOutput_;  // the output of the last scored run applied
  // Per cell, the newborn written there ahead of its turn, while nothing later has removed it.
  struct AheadFile {
    std::string path;
    std::uint64_t birth = 0;
  };
  std::vector<std::optional<AheadFile>> ahead_;
  std::unordered_map<std::string, int> inUse_;  // hidden names given to runs still running, how many
  std::set<std::string> dropWhenFree_;          // second names of newborns, to go once no run uses them
};

}  // namespace

EvolutionOutcome runEngine(EngineInputs& inputs, EngineControl& control, const std::vector<EngineListener*>& listeners,
                           const EvolutionLimits& limits) {
  Engine engine(inputs, control, listeners, limits);
  return engine.run();
}

}  // namespace kestrune
