#pragma once
// The 80x25 text screen the whole user interface draws on. UI code writes here only; a console backend
// renders it to the real terminal. Rows and columns count from 1.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// Box-drawing characters of the grid frame, stored as Unicode code points.
inline constexpr char32_t kBoxTopLeft = U'\u2554';
inline constexpr char32_t kBoxHorizontal = U'\u2550';
inline constexpr char32_t kBoxTopRight = U'\u2557';
inline constexpr char32_t kBoxVertical = U'\u2551';
inline constexpr char32_t kBoxBottomLeft = U'\u255A';
inline constexpr char32_t kBoxBottomRight = U'\u255D';

// Colour numbers of the 16 standard text colours.
enum Colour : int {
  kBlack = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite
};

struct ScreenCell {
  char32_t ch = U' ';
  std::uint8_t fg = kLightGrey;
  std::uint8_t bg = kBlack;
  bool operator==(const ScreenCell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  // Unpositioned text flows down rows 1..kScrollRows and scrolls them.
  static constexpr int kScrollRows = 24;

  ScreenModel();

  // Fills the screen with spaces in the current colours and puts the cursor at row 1, column 1.
  void clear();
  // Moves the cursor; values outside the screen are clamped to it.
  void locate(int row, int column);
  // Selects the colours for later printing. Foreground 0..15, background 0..7.
  void colour(int fg, int bg);
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }

  // Prints UTF-8 text at the cursor. '\n' starts a new line. Text that reaches column 80 wraps onto
  // the next row; a new line below row 24 scrolls rows 1..24 up by one. Control characters and bytes
  // that are not valid UTF-8 show as '?'.
  void print(std::string_view text);
  void print(char32_t ch);
  void newLine();
  // Prints text and then a line break.
  void printLine(std::string_view text) {
    print(text);
    newLine();
  }

  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_ > kColumns ? kColumns : column_; }
  bool cursorVisible() const { return cursorVisible_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  const ScreenCell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The characters of one row as UTF-8, trailing spaces kept (80 characters).
  std::string rowText(int row) const;
  // The characters of one row with trailing spaces removed.
  std::string rowTextTrimmed(int row) const;
  // All 25 rows, trimmed, joined by '\n' (handy in test failure messages).
  std::string dump() const;

  // Counts every change of content, so a backend can skip work when nothing changed.
  std::uint64_t version() const { return version_; }

  // Passing text on, for a console whose terminal shows something the model does not know (what a
  // child program left there): while on, the characters printed are also collected as UTF-8, a line
  // break as "\r\n", in the order printed. A clear or a locate turns it off: from then on the model
  // is the screen again.
  void startPassingOn();
  void stopPassingOn();
  bool passingOn() const { return passingOn_; }
  // The text collected since the last call.
  std::string takePassedOn();

 private:
  void put(char32_t ch);
  void scroll();

  std::array<std::array<ScreenCell, kColumns>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;  // kColumns + 1 means "the row is full; wrap before the next character"
  int fg_ = kLightGrey;
  int bg_ = kBlack;
  bool cursorVisible_ = false;
  std::uint64_t version_ = 0;
  bool passingOn_ = false;
  std::string passedOn_;
};

// UTF-8 encoding of one code point.
std::string toUtf8(char32_t ch);

}  // namespace kestrune
