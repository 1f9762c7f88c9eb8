#pragma once
#include <functional>
#include <string>

#include "base/App.h"
#include "genome/WarriorFile.h"

namespace kestrune {

// What the creation is given: the answer to its question and whether to stop. The screen asks the
// user; `kestrune evolve` answers yes and stops on a signal.
struct CreationInputs {
  std::function<bool()> answer;         // yes: go ahead; asked once, after CreationListener::asking
  std::function<bool()> stopRequested;  // looked at before each warrior and each new try of one
};

// What the creation tells as it goes.
class CreationListener {
 public:
  virtual ~CreationListener() = default;
  // The question is put: "Create starting population?" when `fresh`, else "Continue creating ...".
  virtual void asking(bool /*fresh*/) {}
  // The answer was yes: the creation (a new one when `fresh`) begins.
  virtual void begun(bool /*fresh*/) {}
  // The warrior of the cell is being written.
  virtual void workingOn(Cell) {}
  // Its start test is about to run.
  virtual void testing() {}
  // The creation stopped: the restart path begins ("Writing restart file...").
  virtual void stopping() {}
  // The restart path could not do all it says: the line the program ends with besides.
  virtual void lastLine(const std::string& /*line*/) {}
};

// The creation of a starting population: asks, fills the grid at random (optionally start-testing each
// warrior), writes the population file. Declined or done, it answers Next::FinishStartUp: the rest of the
// start-up (finishStartUp) comes next. A creation failure (a stop asked for, a start test without a
// score, a file that cannot be written) writes the restart file and ends the program.
//
// The restart file stays on disk for as long as a creation runs: from the "y" answer on it names the
// cell now being made, and it is removed only after the population file has been written. So a
// creation that ends in any other way (killed, power lost, the disk full) is offered to be continued
// at the next start, at the cell where it stopped. Declining the question removes it.
Next createStartingPopulation(App& app, const CreationInputs& inputs, CreationListener& listener);

// The line of the restart file for a creation that stopped at `c`: the column as written number
// text from position 1, the row as written number text from position 15.
std::string restartFileLine(Cell c);

}  // namespace kestrune
