/*
 * Writes the evolution's text into the panel that starts at the run's menu column, beside the
 * grid. Each line has a fixed row that is overwritten without being cleared, so the battle and
 * score lines end in blanks that cover the tail of a longer predecessor. Only the screen model
 * changes here; the listener in Evolution.cpp refreshes the terminal from it.
 */
#include "ui/EvolutionScreen.h"

#include "base/App.h"
#include "base/Text.h"
#include "ui/GridScreen.h"

namespace kestrune {

namespace {

void printAt(App& app, int row, const std::string& text) {
  app.screen.locate(row, app.run.menuColumn);
  app.screen.print(text);
}

void park(App& app) { app.screen.locate(app.run.parkRow, app.run.parkColumn); }

}  // namespace

void drawEvolutionScreen(App& app) {
  // The grid comes first because drawing it clears the whole screen and would wipe the panel
  // lines.
  drawGridScreen(app);
  app.screen.colour(kRed, kBlack);
  printAt(app, 3, app.settings.versionTag);
  app.screen.colour(kBrown, kBlack);
  printAt(app, 15, "Control-c for menu");
  printAt(app, 16, "Any key to crash");
  app.screen.colour(kLightGrey, kBlack);
}

void showStatusLines(App& app) {
  app.screen.colour(kLightGrey, kBlack);
  // The counter is shown with all its digits, as it is saved.
  printAt(app, 11, "Iteration" + writtenCountText(app.run.iteration));
  printAt(app, 12, "Min survival =" + writtenNumberText(app.run.currentSurvivalScore));
  // "enabled " carries a blank to match the eight characters of "disabled", so no stray letter
  // stays behind.
  if (app.settings.birthTesting != 0)
    printAt(app, 13, std::string("Evaluation ") + (app.run.evaluationEnabled ? "enabled " : "disabled"));
  app.screen.colour(kLightGrey, kBlack);
  park(app);
}

void showBattleLine(App& app, const std::string& actorName, const std::string& neighbourName) {
  printAt(app, 5, actorName + " vs. " + neighbourName + "    ");
  park(app);
}

void showScoreLines(App& app, const std::string& actorName, int actorScore, const std::string& neighbourName,
                    int neighbourScore) {
  printAt(app, 6, actorName + " scores" + writtenNumberText(actorScore) + "     ");
  printAt(app, 7, neighbourName + " scores" + writtenNumberText(neighbourScore) + "     ");
}

}  // namespace kestrune
