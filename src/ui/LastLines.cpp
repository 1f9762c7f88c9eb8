#include "ui/LastLines.h"

#include "base/App.h"
#include "base/Failures.h"
#include "platform/terminal/Screen.h"

namespace kestrune {

namespace {

// Nothing shows from (row, column) to the end of the screen: only spaces on black.
bool blankFrom(const ScreenModel& screen, int row, int column) {
  for (int r = row; r <= ScreenModel::kRows; ++r)
    for (int c = r == row ? column : 1; c <= ScreenModel::kColumns; ++c) {
      const ScreenCell& cell = screen.cell(r, c);
      if (cell.ch != U' ' || cell.bg != kBlack) return false;
    }
  return true;
}

// Screen columns the line takes: one per character (a UTF-8 sequence is one character).
int columnsOf(const std::string& line) {
  int n = 0;
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

void writeLastLines(ScreenModel& screen, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  for (const std::string& line : lines)
    if (columnsOf(line) > ScreenModel::kColumns) return;
  const int count = static_cast<int>(lines.size());
  int row = screen.cursorRow();
  int column = screen.cursorColumn();
  const bool atCursor = column + columnsOf(lines[0]) - 1 <= ScreenModel::kColumns &&
                        row + count - 1 <= ScreenModel::kRows && blankFrom(screen, row, column);
  if (!atCursor) {
    // Below the last text, at the start of a row.
    row = ScreenModel::kRows;
    while (row >= 1 && blankFrom(screen, row, 1)) --row;
    ++row;
    column = 1;
    if (row + count - 1 > ScreenModel::kRows) return;  // too few rows left: the lines follow the screen
  }
  for (const std::string& line : lines) {
    screen.locate(row++, column);
    screen.print(line);
    column = 1;
  }
}

void showLastLines(App& app, ProgramEnd& end) {
  if (!end.linesToShow()) return;
  writeLastLines(app.screen, end.lines());
  app.console.refresh();
  end.showingLines(false);
}

}  // namespace kestrune
