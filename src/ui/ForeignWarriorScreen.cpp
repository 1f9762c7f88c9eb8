#include "ui/ForeignWarriorScreen.h"

#include <optional>
#include <string>

#include "evolution/ForeignWarriors.h"
#include "ui/Evolution.h"
#include "ui/GridScreen.h"

namespace kestrune {

namespace {

constexpr std::size_t kTextWidth = 78;

// The evolution does not begin: the screen names the file and how to bring it in, the text filled
// word by word within the screen's width, until a key is pressed.
void showForeignWarrior(App& app, const ForeignWarrior& foreign) {
  app.screen.clear();
  app.screen.locate(2, 1);
  const std::string text = foreignWarriorLine(foreign) + ". Nothing was evolved.";
  std::string line, word;
  auto flush = [&] {
    app.screen.print(" " + line);
    app.screen.newLine();
    line.clear();
  };
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ') {
      word += text[i];
      continue;
    }
    if (!line.empty() && line.size() + 1 + word.size() > kTextWidth) flush();
    line += (line.empty() ? "" : " ") + word.substr(0, kTextWidth);
    word.clear();
  }
  if (!line.empty()) flush();
  waitForKey(app);
}

}  // namespace

Next evolveFromMainScreen(App& app) {
  // A file of the user's in a cell is never taken for a broken warrior and deleted: nothing evolves.
  if (std::optional<ForeignWarrior> foreign = findForeignWarrior(app.settings)) {
    showForeignWarrior(app, *foreign);
    return Next::MainScreen;
  }
  return runEvolution(app);
}

}  // namespace kestrune
