// Display runs in pMARSV from the Run tool and the Start/eval options.
#include <gtest/gtest.h>

#include <optional>

#include "support/Fakes.h"
#include "ui/Menus.h"
#include "ui/Tools.h"

using namespace kestrune;
using fakes::Harness;
using fakes::KeysExhausted;
using fakes::TempDir;

namespace {

// Keys are typed up front; a menu that asks for one more throws KeysExhausted, turned into
// nullopt. So nullopt means the menu was still waiting, and the screen shows what it waited on.
std::optional<Next> run(Harness& h, Next (*menu)(App&), const std::string& typed = "") {
  h.console.type(typed);
  try {
    return menu(h.app);
  } catch (const KeysExhausted&) {
    return std::nullopt;
  }
}

bool shows(const ScreenModel& s, const std::string& text) { return s.dump().find(text) != std::string::npos; }

const char* const kPause = "       ---- press any key ----";

}  // namespace

TEST(StartEvalMenu, RunShowsTheTestWarriorThenPauses) {
  TempDir dir;
  for (float graphics : {0.0f, 1.0f}) {
    Harness h;
    h.app.settings.pmarsvGraphics = graphics;
    std::string shown;  // the screen as last shown on the terminal
    h.console.onRefresh = [&] { shown = h.screen().dump(); };
    bool clearedAtRun = false;
    h.runner.onRun = [&](const Command&) { clearedAtRun = shown.find_first_not_of(" \n") == std::string::npos; };
    EXPECT_EQ(run(h, startEvalMenu, "2"), std::nullopt);
    EXPECT_TRUE(clearedAtRun);  // the menu was cleared away before pMARSV took the terminal
    ASSERT_EQ(h.runner.commands.size(), 1u);
    const Command& c = h.runner.commands[0];
    EXPECT_EQ(c.pieces.back().kind, CommandPiece::Kind::Argument);
    EXPECT_EQ(c.pieces.back().text, "test.war");
    EXPECT_NE(c.line().find(graphics != 0 ? "-v 014" : "-v 404"), std::string::npos) << c.line();
    EXPECT_TRUE(c.keepOutput);  // what pMARSV printed stays above the pause
    EXPECT_TRUE(shows(h.screen(), kPause));
  }
  Harness h;
  EXPECT_EQ(run(h, startEvalMenu, "2x"), std::nullopt);
  EXPECT_EQ(h.screen().rowTextTrimmed(16), "     Press Esc when done");  // drawn again after the key
  EXPECT_FALSE(shows(h.screen(), kPause));
}

TEST(RunTool, ShowsTheWarriorAndReturnsWithoutAKey) {
  TempDir dir;
  Harness h;
  h.console.type("k");
  h.screen().print("grid");
  std::string shown = "(nothing shown)";  // the screen as last shown on the terminal
  h.console.onRefresh = [&] { shown = h.screen().dump(); };
  std::optional<std::string> shownAtRun;
  h.runner.onRun = [&](const Command&) { shownAtRun = shown; };
  runWarrior(h.app, "warcode/AB.RED");
  // The screen was cleared, and shown cleared, before pMARSV took the terminal.
  ASSERT_TRUE(shownAtRun.has_value());
  EXPECT_EQ(shownAtRun->find_first_not_of(" \n"), std::string::npos) << *shownAtRun;
  ASSERT_EQ(h.runner.commands.size(), 1u);
  EXPECT_EQ(h.runner.commands[0].pieces.back().text, "warcode/AB.RED");
  EXPECT_FALSE(h.runner.commands[0].keepOutput);  // the main screen is drawn straight over it
  EXPECT_EQ(h.console.keys.size(), 1u);
}
