#include "base/Failures.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "base/App.h"
#include "base/Text.h"
#include "platform/files/Files.h"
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

// Code numbers of the general error line for failures that carry none of their own.
constexpr int kErrorOutOfMemory = 7;
constexpr int kErrorOutOfRange = 9;
constexpr int kErrorInternal = 51;

}  // namespace

int failureCode(const std::exception& e) {
  if (auto* io = dynamic_cast<const IoError*>(&e)) return io->code();
  if (auto* failure = dynamic_cast<const ProgramFailure*>(&e)) return failure->code();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return kErrorOutOfMemory;
  if (dynamic_cast<const std::out_of_range*>(&e) || dynamic_cast<const std::length_error*>(&e)) return kErrorOutOfRange;
  return kErrorInternal;
}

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

void endProgramWithLines(App& app, const std::vector<std::string>& lines, int status) {
  writeLastLines(app.screen, lines);
  app.console.refresh();
  throw ProgramEnd(lines, status);
}

void showGeneralError(App& app, int code, int location) {
  endProgramWithLine(app, "Error " + writtenNumberText(code) + " at " + writtenNumberText(location), kExitGeneralError);
}

void handleReproductionFailure(App& app, const std::string& parentPath, const std::string& childPath,
                               const std::string& parentName, const std::string& childName) {
  std::string deleted;
  std::string kept;
  std::string reason;
  auto remove = [&](const std::string& path, const std::string& name) {
    const Removal removal = removeFileReporting(path);
    if (!removal.existed) return;
    if (!removal.removed) reason = removal.reason;
    std::string& names = removal.removed ? deleted : kept;
    names += (names.empty() ? "" : " ") + name;
  };
  remove(parentPath, parentName);
  remove(childPath, childName);
  if (kept.empty()) {
    endProgramWithLine(app, "Repro error, deleting " + parentName + " " + childName, kExitReproductionError);
  }
  endProgramWithLine(app,
                     "Repro error, " + (deleted.empty() ? "" : "deleted " + deleted + ", ") + "could not delete " +
                         kept + ": " + reason,
                     kExitReproductionError);
}

namespace {

// Why a write failed, in words for the program's last line.
std::string writeFailureReason(const std::exception& failure) {
  if (auto* io = dynamic_cast<const IoError*>(&failure)) {
    if (io->code() == kErrorDiskFull) return "the disk is full";
    // The system's own words follow the path: "warcode/Dc.red: Permission denied".
    std::string text = io->what();
    std::size_t at = text.rfind(": ");
    std::string reason = at == std::string::npos ? text : text.substr(at + 2);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
  }
  return "the write failed";
}

}  // namespace

void handleChildWriteFailure(App& app, const std::string& parentName, const std::string& childName,
                             const std::exception& failure) {
  endProgramWithLine(
      app, "Repro error, cannot write " + childName + ": " + writeFailureReason(failure) + "; " + parentName + " kept",
      kExitReproductionError);
}

}  // namespace kestrune
