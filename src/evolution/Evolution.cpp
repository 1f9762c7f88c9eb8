#include "evolution/Evolution.h"

#include <cmath>
#include <optional>
#include <string>

#include "evolution/EvolutionScreen.h"
#include "evolution/Grid.h"
#include "frame/Failures.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/Files.h"
#include "simulator/Simulator.h"

namespace kestrune {

namespace {

bool anyOccupied(App& app) {
  const int side = app.settings.grid();
  for (int x = 1; x <= side; ++x)
    for (int y = 1; y <= side; ++y)
      if (app.gridCache.at(x, y) != "  ") return true;
  return false;
}

// One battle of the actor against its occupied neighbour, and the removals that follow it.
void battle(App& app, Cell actor, const std::string& actorName, Cell neighbour, const std::string& neighbourName) {
  showBattleLine(app, actorName, neighbourName);
  app.console.refresh();  // who fights stays on view while pMARS runs
  std::optional<BattleScores> scores = runScoredBattle(app, ScoredRunKind::Battle, warriorPath(app.settings, actor),
                                                       warriorPath(app.settings, neighbour));
  if (!scores) throw BattleFailure();
  const int a = scores->firstScore;
  const int b = scores->secondScore;
  showScoreLines(app, actorName, a, neighbourName, b);
  const Removals removals = survivalRule(app, a, b);
  try {
    if (removals.actor) removeWarrior(app, actor, actorName);
    if (removals.neighbour) removeWarrior(app, neighbour, neighbourName);
  } catch (const IoError&) {
    throw BattleFailure();  // a warrior that cannot be deleted ends the evolution
  }
}

// Runs passes until one counts as an iteration (a battle, or a newborn that stays). False when a
// key ended the evolution.
bool countedStep(App& app) {
  const Settings& s = app.settings;
  // An empty grid can only wait for a key; do that without spinning.
  const bool occupied = anyOccupied(app);
  for (;;) {
    if (app.console.pollKey()) return false;
    if (!occupied) {
      app.console.waitKey();
      return false;
    }
    const Cell actor = randomCell(app);
    const std::optional<std::string> actorName = readWarriorName(warriorPath(s, actor));
    if (!actorName) continue;
    const int d = app.random.pick(kDirectionCount) - 1;
    const Cell neighbour = neighbourCell(s, actor, d);
    const std::optional<std::string> neighbourName = readWarriorName(warriorPath(s, neighbour));
    if (!neighbourName) {
      if (reproduceWarrior(app, actor, *actorName, neighbour) == BirthResult::Rejected) continue;
      showNewWarrior(app, neighbour, actorName->substr(0, 2) + cellCode(neighbour.x, neighbour.y));
      return true;
    }
    battle(app, actor, *actorName, neighbour, *neighbourName);
    return true;
  }
}

}  // namespace

Removals survivalRule(App& app, int a, int b) {
  const Settings& s = app.settings;
  const double threshold = app.run.currentSurvivalScore;
  const bool losersGo = s.alwaysRemoveLosers == 1;
  Removals r;
  r.actor = (b > a && losersGo) || a < threshold;
  r.neighbour = (a > b && losersGo) || b < threshold;
  if (a == b && b >= threshold) {
    r.actor = app.random.next() < s.removeTieRate;
    r.neighbour = app.random.next() < s.removeTieRate;
  }
  return r;
}

void endIteration(App& app) {
  RunState& run = app.run;
  const double interval = app.settings.scoreAdjustInterval;
  run.iteration += 1;
  if (interval != 0 && std::fmod(run.iteration, interval) == 0) run.currentSurvivalScore += 1;
  if (run.currentSurvivalScore > app.settings.maxSurvivalScore) run.currentSurvivalScore = app.settings.maxSurvivalScore;
}

Next runEvolution(App& app) {
  const Settings& s = app.settings;
  RunState& run = app.run;
  drawEvolutionScreen(app);
  try {
    for (;;) {
      if (run.iteration > s.delayBeforeTesting && s.birthTesting != 0) run.evaluationEnabled = true;
      showStatusLines(app);
      if (!countedStep(app)) return Next::MainScreen;
      endIteration(app);
    }
  } catch (const BattleFailure&) {
    // The iteration is abandoned uncounted; the counters keep their values for the next quit.
    return Next::MainScreen;
  }
}

}  // namespace kestrune
