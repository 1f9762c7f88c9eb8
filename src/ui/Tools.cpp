#include "ui/Tools.h"

#include <algorithm>
#include <vector>

#include "base/App.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"
#include "simulator/Simulator.h"

namespace kestrune {

namespace {

constexpr int kListLineWidth = 79;
constexpr int kListWindowRows = 23;

// Length in bytes of the screen character that starts at text[i]: a whole UTF-8 sequence when one
// is there, otherwise the single byte (the screen shows it as one character).
std::size_t characterLength(const std::string& text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  std::size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
  if (extra == 0 || i + extra >= text.size()) return 1;
  char32_t v = b & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 1;
    v = (v << 6) | (c & 0x3F);
  }
  bool shown = v >= 0xA0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
  return shown ? extra + 1 : 1;
}

constexpr int kTabStop = 8;

// The line as exactly `width` screen characters: a tab becomes the spaces up to the next multiple of
// 8 columns (so hand-written warriors keep their layout), then the line is cut, or padded with spaces.
std::string fitToWidth(const std::string& line, int width) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < line.size() && shown < width;) {
    if (line[i] == '\t') {
      const int spaces = std::min(kTabStop - shown % kTabStop, width - shown);
      out.append(static_cast<std::size_t>(spaces), ' ');
      shown += spaces;
      ++i;
      continue;
    }
    std::size_t n = characterLength(line, i);
    out.append(line, i, n);
    i += n;
    ++shown;
  }
  out.append(static_cast<std::size_t>(width - shown), ' ');
  return out;
}

}  // namespace

void listWarrior(App& app, const std::string& warriorPath) {
  ScreenModel& s = app.screen;
  s.clear();
  // Only the lines that can be shown are read, each only as far as a line is kept: a huge file
  // costs no more memory than a small one.
  LineReader reader(warriorPath);
  if (!reader.isOpen()) throw IoError(kErrorFileNotFound, warriorPath + ": cannot be read");
  std::vector<std::string> lines;
  std::string line;
  while (static_cast<int>(lines.size()) < app.settings.listLineCapacity && reader.next(line))
    lines.push_back(fitToWidth(line, kListLineWidth));
  if (reader.failed()) throw IoError(kErrorFileNotFound, warriorPath + ": cannot be read");
  const int count = static_cast<int>(lines.size());
  int top = 1;
  for (;;) {
    s.locate(1, 1);
    s.setCursorVisible(false);
    for (int n = top; n < top + kListWindowRows; ++n) {
      if (n > count) continue;
      s.print(lines[static_cast<std::size_t>(n - 1)]);
      s.newLine();
    }
    s.print(count >= top + kListWindowRows ? "-- more --" : "          ");
    for (;;) {
      Key k = app.console.waitKey();
      if (k == Key::scan(kScanUp)) {
        if (top > 1) {
          --top;
          break;
        }
      } else if (k == Key::scan(kScanDown)) {
        if (count >= top + kListWindowRows) {
          ++top;
          break;
        }
      } else if (k == Key::character(kKeyEsc)) {
        return;
      }
    }
  }
}

void showInPmarsv(App& app, const std::string& warriorPath, bool keepOutput) {
  app.screen.clear();
  app.console.refresh();
  runDisplay(app, warriorPath, keepOutput);
}

void runWarrior(App& app, const std::string& warriorPath) { showInPmarsv(app, warriorPath); }

void deleteWarrior(App& app, const std::string& warriorPath) {
  ScreenModel& s = app.screen;
  s.locate(21, app.run.menuColumn);
  s.printLine("Confirm Delete");
  s.locate(app.run.selectedRow + 2, 2 * app.run.selectedColumn + 2);
  s.setCursorVisible(true);
  Key k = app.console.waitKey();
  app.run.gridCacheValid = false;
  if (k.extended || foldKey(k.code) != 'y') return;
  if (!removeFile(warriorPath) && canOpenForReading(warriorPath))
    throw IoError(kErrorPathAccess, warriorPath + ": cannot be deleted");
}

}  // namespace kestrune
