#include "ui/Prompt.h"

#include "base/App.h"
#include "base/Text.h"

#include <algorithm>

namespace kestrune {

namespace {

// Fewer columns than this left after the prompt: the typing starts on the next row.
constexpr int kNarrowestField = 10;

bool isEnter(const Key& k) { return !k.extended && (k.code == kKeyEnter || k.code == '\n'); }
bool isBackspace(const Key& k) { return !k.extended && (k.code == kKeyBackspace || k.code == 127); }
// Printable ASCII, and the tab (the screen shows it as a space; word lists keep it as typed).
bool isPrintable(const Key& k) { return !k.extended && ((k.code >= 0x20 && k.code < 0x7F) || k.code == 9); }

}  // namespace

std::optional<std::string> readPromptLine(App& app, const std::string& prompt) {
  ScreenModel& s = app.screen;
  bool wasVisible = s.cursorVisible();
  s.print(prompt);
  s.print("? ");
  if (s.cursorColumn() > ScreenModel::kColumns - kNarrowestField) s.newLine();
  const int row = s.cursorRow();
  const int start = s.cursorColumn();
  // The field ends at column 79, so the cursor after the last character stays on the row.
  const std::size_t width = static_cast<std::size_t>(ScreenModel::kColumns - start);
  // Characters that fit before the cursor.
  const std::size_t room = width - 1;
  s.setCursorVisible(true);

  std::string line;
  std::size_t cursor = 0;  // where the next character goes, 0 to line.size()
  std::size_t offset = 0;  // the first character in view
  auto show = [&] {
    // No empty room at the end while earlier characters are out of view; the cursor in view.
    offset = std::min(offset, line.size() > room ? line.size() - room : 0);
    if (cursor < offset) offset = cursor;
    if (cursor > offset + room) offset = cursor - room;
    const std::string visible = line.substr(offset, width);
    s.locate(row, start);
    s.print(visible + std::string(width - visible.size(), ' '));
    s.locate(row, start + static_cast<int>(cursor - offset));
  };
  auto finish = [&] {
    s.newLine();
    s.setCursorVisible(wasVisible);
  };
  show();
  for (;;) {
    const Key k = app.console.waitKey();
    if (isEnter(k)) break;
    if (k.is(static_cast<char>(kKeyEsc))) {
      finish();
      return std::nullopt;
    }
    if (k.extended) {
      switch (k.code) {
        case kScanLeft:
          if (cursor > 0) --cursor;
          break;
        case kScanRight:
          if (cursor < line.size()) ++cursor;
          break;
        case kScanHome: cursor = 0; break;
        case kScanEnd: cursor = line.size(); break;
        case kScanDelete:
          if (cursor < line.size()) line.erase(cursor, 1);
          break;
        default: continue;  // other cursor, function and Alt keys are not typed
      }
    } else if (isBackspace(k)) {
      if (cursor == 0) continue;
      line.erase(--cursor, 1);
    } else if (isPrintable(k) && line.size() < kPromptLineCapacity) {
      line.insert(cursor++, 1, static_cast<char>(k.code));
    } else {
      // A full line, a control character or a character outside ASCII: refused, and the user
      // hears so.
      app.console.beep();
      continue;
    }
    show();
  }
  finish();
  return line;
}

std::optional<double> promptNumber(App& app, const std::string& prompt) {
  std::optional<std::string> answer = readPromptLine(app, prompt);
  if (!answer) return std::nullopt;
  return parseNumber(*answer);
}

std::optional<std::string> promptText(App& app, const std::string& prompt) {
  std::optional<std::string> answer = readPromptLine(app, prompt);
  if (!answer) return std::nullopt;
  return parseTextItem(*answer);
}

bool readYes(App& app) {
  Key k = app.console.waitKey();
  return !k.extended && foldKey(k.code) == 'y';
}

bool askYesNo(App& app, const std::string& question) {
  app.screen.print(question);
  return readYes(app);
}

}  // namespace kestrune
