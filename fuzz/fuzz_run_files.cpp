// The population file and the restart file on any text: the counters stay finite, a restart
// position is always a cell of the grid, and counters that were read survive a save and a load.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "app/Program.h"
#include "base/Text.h"
#include "evolution/Grid.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::fuzzDirectory();
  fakes::Harness h;
  h.app.settings.gridSize = static_cast<float>(in.ConsumeIntegralInRange<int>(4, 21));
  const int side = h.app.settings.grid();

  std::string restart = in.ConsumeRandomLengthString(64);
  fuzzing::putFile(h.app.restartFile(), restart);
  bool taken = takeRestartPosition(h.app);
  (void)taken;
  FUZZ_CHECK(readFile(h.app.restartFile()) == restart);  // read only: the creation's answer decides
  FUZZ_CHECK(h.app.run.restartColumn >= 1 && h.app.run.restartColumn <= side);
  FUZZ_CHECK(h.app.run.restartRow >= 1 && h.app.run.restartRow <= side);

  std::string population = in.ConsumeRemainingBytesAsString();
  fuzzing::putFile(h.app.settings.populationFile, population);
  loadPopulationFile(h.app);
  FUZZ_CHECK(std::isfinite(h.app.run.iteration));
  FUZZ_CHECK(std::isfinite(h.app.run.currentSurvivalScore));

  // Saved and loaded again: the same counters (the score to seven digits).
  const double iteration = h.app.run.iteration;
  const float score = h.app.run.currentSurvivalScore;
  savePopulationFile(h.app);
  h.app.run.iteration = -1;
  h.app.run.currentSurvivalScore = -1;
  loadPopulationFile(h.app);
  if (iteration == std::floor(iteration) && std::fabs(iteration) < 1e15) FUZZ_CHECK(h.app.run.iteration == iteration);
  FUZZ_CHECK(std::fabs(h.app.run.currentSurvivalScore - score) <= 1e-6 * std::fabs(score));
  return 0;
}
