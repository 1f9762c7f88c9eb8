#include "app/EvolveCommand.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrune;

// A run of up to an hour and forty minutes gets ten hall rounds before its end (a chart of a
// 10-minute run shows the hall's score rise, not one point); a longer run, or one without a time
// limit, a round every 600 s.
TEST(EvolveCommand, TheHallsRoundsDefaultToATenthOfAShortRun) {
  struct Case {
    std::optional<double> runSeconds;
    double every;
  };
  const Case cases[] = {
      {30, 3}, {599, 59.9}, {600, 60}, {3600, 360}, {6000, 600}, {28800, 600}, {std::nullopt, 600},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(defaultHallSeconds(c.runSeconds), c.every) << (c.runSeconds ? *c.runSeconds : -1.0);
}
