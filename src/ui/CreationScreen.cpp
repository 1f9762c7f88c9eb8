#include "ui/CreationScreen.h"

#include <optional>
#include <string>

#include "base/Failures.h"
#include "base/Text.h"
#include "evolution/StartingPopulation.h"
#include "ui/LastLines.h"

namespace kestrune {

namespace {

// Ctrl-C as the raw-mode console delivers it.
constexpr int kKeyCtrlC = 3;

class CreationScreen final : public CreationListener {
 public:
  explicit CreationScreen(App& app) : app_(app), screen_(app.screen) {}

  void asking(bool fresh) override {
    heading();
    printAt(5, std::string(fresh ? " Create" : " Continue creating") + " starting population? (Y/N)");
  }

  void begun(bool fresh) override {
    heading();
    printAt(5, fresh ? " Creating new warrior population..." : " Continuing warrior creation...");
    if (app_.settings.startTesting != 0) {
      printAt(7, " Testing each warrior for operation, can take awhile!");
      printAt(8, " Avoid the keyboard - pmars goes debug without a prompt.");
      printAt(9, " To continue, backspace key(s) then press \"c\" and enter.");
      printAt(10, " Control-c to quit, will restart on next run.");
    }
  }

  void workingOn(Cell c) override {
    screen_.locate(12, 2);
    screen_.print("Working on warrior" + writtenNumberText(c.x) + "," + writtenNumberText(c.y) + "    ");
  }

  void testing() override { app_.console.refresh(); }  // the work line stays on view while pMARS runs

  void stopping() override {
    screen_.newLine();
    screen_.newLine();
    screen_.print("Writing restart file...");
    screen_.newLine();
    app_.console.refresh();
  }

  void lastLine(const std::string& line) override {
    writeLastLines(screen_, {line});
    app_.console.refresh();
  }

  // Only y and n answer; every other key, Ctrl-C among them, is ignored.
  bool answeredYes() {
    for (;;) {
      const Key key = app_.console.waitKey();
      if (key.extended) continue;
      const int c = foldKey(key.code);
      if (c == 'y') return true;
      if (c == 'n') return false;
    }
  }

  // Shows what has been drawn so far and looks at the keys typed meanwhile: a Ctrl-C among them
  // stops the creation, the others are dropped.
  bool ctrlCTyped() {
    while (std::optional<Key> key = app_.console.pollKey()) {
      if (!key->extended && key->code == kKeyCtrlC) return true;
    }
    return false;
  }

 private:
  void heading() {
    screen_.colour(kLightGrey, kBlack);
    screen_.clear();
    screen_.colour(kRed, kBlack);
    printAt(3, " " + app_.settings.versionTag);
    screen_.colour(kLightGrey, kBlack);
  }

  void printAt(int row, const std::string& text) {
    screen_.locate(row, 1);
    screen_.print(text);
  }

  App& app_;
  ScreenModel& screen_;
};

}  // namespace

Next runCreationScreen(App& app) {
  CreationScreen screen(app);
  const CreationInputs inputs{[&] { return screen.answeredYes(); }, [&] { return screen.ctrlCTyped(); }};
  return createStartingPopulation(app, inputs, screen);
}

}  // namespace kestrune
