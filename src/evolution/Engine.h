#pragma once
// The evolution engine: the loop that makes the population evolve, on its own inputs (settings, the
// run's counters, the warrior files, a source of random streams, a pool of simulator runs), telling
// what happens to its listeners (the evolution screen, the headless `evolve`, a bench) and stopped by
// its one control. At any number of jobs, the files after any number of counted iterations are
// those that one battle at a time would leave.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "genome/WarriorFile.h"
#include "platform/files/Files.h"

namespace kestrune {

struct RunState;
struct Settings;
class RandomSource;
class RunPool;

struct EngineInputs {
  const Settings& settings;
  RunState& run;         // iteration, survival score, evaluation switch, attempt counter
  RandomSource& random;  // gives each attempt its stream
  RunPool& pool;         // battles and birth tests; its capacity is the number of jobs
};

// What the engine tells, in attempt order. Any number may listen (the screen, a progress log, a
// bench); each hears every event, in the order the listeners were given.
class EngineListener {
 public:
  virtual ~EngineListener() = default;
  // An iteration start: the counters as they now stand.
  virtual void status(const RunState&) {}
  // A battle of the actor against its neighbour is under way.
  virtual void battle(const std::string& /*actorName*/, const std::string& /*neighbourName*/) {}
  // Its scores (per 100 rounds).
  virtual void scores(const std::string& /*actorName*/, int /*a*/, const std::string& /*neighbourName*/, int /*b*/) {}
  // A warrior's file has been deleted.
  virtual void removal(Cell, const std::string& /*warriorName*/) {}
  // A newborn stays.
  virtual void birth(Cell, const std::string& /*warriorName*/) {}
  // A moment to show what has changed (before a wait, before a battle starts at once).
  virtual void showNow() {}
};

// What decides when the engine stops: exactly one per evolution. The defaults never stop it.
class EngineControl {
 public:
  virtual ~EngineControl() = default;
  // Asked before every batch of new attempts: true ends the evolution. Never waits.
  virtual bool stopRequested() { return false; }
  // Asked when a wait has ended with no run done (wakeFd readable, or the wait's time up): true ends
  // the evolution. Never waits. A control that answers stopRequested from a look of a few
  // milliseconds ago looks again here.
  virtual bool stopRequestedAfterWait() { return stopRequested(); }
  // A descriptor that becomes readable when stopRequested may have turned true (a key), or -1.
  virtual int wakeFd() { return -1; }
  // No warrior is left on disk and none can come: the evolution ends with DiedOut once this returns.
  // The default returns at once; the screen waits for a key there.
  virtual void idle() {}
};

enum class EvolutionEnd {
  Stopped,      // stopRequested answered true
  Limit,        // the counted iterations asked for are done
  DiedOut,      // no warrior is left
  BattleFailed  // a battle or birth test left no readable score, or a warrior could not be deleted
};

struct EvolutionLimits {
  std::optional<double> iterations;  // stop after this many counted iterations
};

struct EvolutionOutcome {
  EvolutionEnd end = EvolutionEnd::Stopped;
  double counted = 0;  // counted iterations of this evolution
  std::uint64_t attempts = 0;
  std::string failedRunErrors;  // BattleFailed by a run: the end of what it wrote on its error output
  // The score file could not be written: "cannot create score$.out: " and why (empty when it was, or
  // when no scored run was applied).
  std::string scoreFileError;
  // BattleFailed by a file of the evolution that could not be written, moved or deleted: the path
  // and why, as the system says it ("warcode/Ab.red: Read-only file system").
  std::string fileFailure;
  // Warriors set aside ahead of their turn that could not be put back (a warcode/ that may no longer
  // be written): they stay under hidden names that say where they belong, and the next start puts
  // them back.
  int leftAside = 0;
};

// The parent of a reproduction could not be read as a complete warrior (the reproduction error path).
class ReproductionFailure : public std::runtime_error {
 public:
  ReproductionFailure(std::string parentPath, std::string childPath, std::string parentName, std::string childName)
      : std::runtime_error("reproduction failure"),
        parentPath(std::move(parentPath)),
        childPath(std::move(childPath)),
        parentName(std::move(parentName)),
        childName(std::move(childName)) {}
  std::string parentPath, childPath, parentName, childName;
};

// A child could not be written; nothing of it is left, the parent stays.
class ChildWriteFailure : public std::runtime_error {
 public:
  ChildWriteFailure(std::string parentName, std::string childName, IoError error)
      : std::runtime_error("child write failure"),
        parentName(std::move(parentName)),
        childName(std::move(childName)),
        error(std::move(error)) {}
  std::string parentName, childName;
  IoError error;
};

// Runs the evolution until `control` stops it, a limit is reached or a battle fails, telling every
// listener what happens. Before it returns (or throws ReproductionFailure, ChildWriteFailure or
// whatever a listener or the control throws) every run it started has ended and the score file
// holds the output of the last scored run it applied.
EvolutionOutcome runEngine(EngineInputs& inputs, EngineControl& control,
                           const std::vector<EngineListener*>& listeners = {}, const EvolutionLimits& limits = {});

// The survival rule after a battle of the actor (score a) against its neighbour (score b), with
// `threshold` the survival score in force: which of the two are removed. The tie draws are made
// only for a tie that the threshold did not settle, the actor's first.
struct Removals {
  bool actor = false;
  bool neighbour = false;
  bool operator==(const Removals&) const = default;
};
Removals survivalRule(const Settings& s, double threshold, RandomSource& random, int a, int b);

// The end of a counted iteration: the count grows by one and, at every whole multiple of
// scoreAdjustInterval (never for an interval of 0), the survival score by one, up to its maximum.
void endIteration(const Settings& s, RunState& run);

// The iteration start: with birth testing on, evaluation is switched on once the count is past the
// delay.
void startIteration(const Settings& s, RunState& run);

}  // namespace kestrune
