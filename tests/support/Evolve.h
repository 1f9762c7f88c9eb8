#pragma once
// One attempt of the evolution as the program runs it (runEvolution, E on the main screen), for
// tests of what a birth or a removal does: the scripted draws pick the actor cell and the direction
// of the neighbour, then whatever the attempt draws next follows; the look at the keyboard after the
// attempt finds a key, which ends the evolution.
#include <stdexcept>
#include <vector>

#include "evolution/Grid.h"
#include "support/Fakes.h"
#include "ui/Evolution.h"

namespace kestrune::fakes {

// The draws that pick `actor` and then its neighbour `neighbour`.
inline std::vector<double> pickDraws(const Settings& s, Cell actor, Cell neighbour) {
  const int side = s.grid();
  for (int d = 0; d < kDirectionCount; ++d)
    if (neighbourCell(s, actor, d) == neighbour)
      return {(actor.x - 0.5) / side, (actor.y - 0.5) / side, (d + 0.5) / kDirectionCount};
  throw std::logic_error("the cells are no neighbours");
}

// Runs one attempt of `actor` on `neighbour`, `draws` following the pick; answers where the
// evolution goes then. Throws what the program would (ProgramEnd on a reproduction error).
inline Next evolveOnce(Harness& h, Cell actor, Cell neighbour, const std::vector<double>& draws = {}) {
  h.random.values.clear();
  for (double v : pickDraws(h.app.settings, actor, neighbour)) h.random.values.push_back(v);
  for (double v : draws) h.random.values.push_back(v);
  const int first = h.console.polls + 1;  // the look before the attempt
  h.console.onPoll = [&h, first]() -> std::optional<Key> {
    if (h.console.polls > first) return Key::character('x');
    return std::nullopt;
  };
  return runEvolution(h.app);
}

}  // namespace kestrune::fakes
