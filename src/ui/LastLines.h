#pragma once
// The program's last lines on the screen: where an ending's lines stand when the screen closes.
#include <string>
#include <vector>

namespace kestrune {

struct App;
class ProgramEnd;
class ScreenModel;

// Writes `lines` on the screen as its last text, so that each stands once, whole on its row, right
// above what the shell shows next: from the cursor when the first fits in the rest of the cursor's
// row and nothing stands there or below (the others on the rows that follow); otherwise from the
// start of the row below the last text. Nothing is written when a line is wider than the screen or
// the rows below the last text are too few (the lines then follow the screen in the shell).
void writeLastLines(ScreenModel& screen, const std::vector<std::string>& lines);

// Writes the ending's lines as the screen's last text (writeLastLines, without clearing) and shows
// the screen, when they are still to be written (ProgramEnd::linesToShow); they are then marked
// written. For the screen that catches the end, before it passes the end on.
void showLastLines(App& app, ProgramEnd& end);

}  // namespace kestrune
