#include "ui/Prompt.h"

#include "frame/App.h"
#include "frame/Text.h"

namespace kestrune {

namespace {

// Fewer columns than this left after the prompt: the typing starts on the next row.
constexpr int kNarrowestField = 10;

bool isEnter(const Key& k) { return !k.extended && (k.code == kKeyEnter || k.code == '\n'); }
bool isBackspace(const Key& k) { return !k.extended && (k.code == kKeyBackspace || k.code == 127); }
// Printable ASCII, and the tab (the screen shows it as a space; word lists keep it as typed).
bool isPrintable(const Key& k) { return !k.extended && ((k.code >= 0x20 && k.code < 0x7F) || k.code == 9); }

}  // namespace

std::string readPromptLine(App& app, const std::string& prompt) {
  ScreenModel& s = app.screen;
  bool wasVisible = s.cursorVisible();
  s.print(prompt);
  s.print("? ");
  if (s.cursorColumn() > ScreenModel::kColumns - kNarrowestField) s.newLine();
  const int row = s.cursorRow();
  const int start = s.cursorColumn();
  // The field ends at column 79, so the cursor after the last character stays on the row.
  const std::size_t width = static_cast<std::size_t>(ScreenModel::kColumns - start);
  s.setCursorVisible(true);

  std::string line;
  auto show = [&] {
    std::string visible = line.size() < width ? line : line.substr(line.size() - (width - 1));
    s.locate(row, start);
    s.print(visible + std::string(width - visible.size(), ' '));
    s.locate(row, start + static_cast<int>(visible.size()));
  };
  show();
  for (;;) {
    Key k = app.console.waitKey();
    if (isEnter(k)) break;
    if (isBackspace(k)) {
      if (line.empty()) continue;
      line.pop_back();
    } else if (isPrintable(k)) {
      if (line.size() >= kPromptLineCapacity) continue;
      line += static_cast<char>(k.code);
    } else {
      continue;
    }
    show();
  }
  s.newLine();
  s.setCursorVisible(wasVisible);
  return line;
}

double promptNumber(App& app, const std::string& prompt) { return parseNumber(readPromptLine(app, prompt)); }

std::string promptText(App& app, const std::string& prompt) { return parseTextItem(readPromptLine(app, prompt)); }

bool readYes(App& app) {
  Key k = app.console.waitKey();
  return !k.extended && foldKey(k.code) == 'y';
}

bool askYesNo(App& app, const std::string& question) {
  app.screen.print(question);
  return readYes(app);
}

}  // namespace kestrune
