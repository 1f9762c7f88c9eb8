/*
 * Keeps the 80x25 screen as a grid of cells plus a cursor, current colours and a version count.
 * Both print overloads end in put(), which writes one cell and moves the cursor on, calling
 * newLine() and through it scroll() when a row is full. While passing on is active, put() and
 * newLine() also append the same output to a buffer that takePassedOn() empties.
 */
#include "platform/terminal/Screen.h"

namespace kestrune {

std::string toUtf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    // Three-byte form: U+2554 becomes E2 95 94.
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

ScreenModel::ScreenModel() { clear(); }

void ScreenModel::startPassingOn() {
  passingOn_ = true;
  passedOn_.clear();
}

void ScreenModel::stopPassingOn() {
  passingOn_ = false;
  passedOn_.clear();
}

std::string ScreenModel::takePassedOn() {
  std::string out;
  // The swap leaves the buffer empty but passing on stays active, so collecting continues.
  out.swap(passedOn_);
  return out;
}

void ScreenModel::clear() {
  stopPassingOn();
  for (auto& r : cells_)
    for (auto& c : r) c = ScreenCell{U' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  row_ = 1;
  column_ = 1;
  ++version_;
}

void ScreenModel::locate(int row, int column) {
  stopPassingOn();
  // Row 25 can be reached only by positioning; flowing text stays in rows 1 to 24.
  row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
  column_ = column < 1 ? 1 : (column > kColumns ? kColumns : column);
}

void ScreenModel::colour(int fg, int bg) {
  // Out-of-range numbers wrap instead of clamping: foreground 17 becomes 1, background 8 becomes
  // 0.
  fg_ = fg & 15;
  bg_ = bg & 7;
}

void ScreenModel::scroll() {
  // Row 25 is left out, so its text stays put while the rows above move.
  for (int r = 0; r + 1 < kScrollRows; ++r) cells_[r] = cells_[r + 1];
  for (auto& c : cells_[kScrollRows - 1])
    c = ScreenCell{U' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  ++version_;
}

void ScreenModel::newLine() {
  if (passingOn_) passedOn_ += "\r\n";
  column_ = 1;
  // A line break on row 25 also scrolls and brings the cursor back to row 24.
  if (row_ >= kScrollRows) {
    scroll();
    row_ = kScrollRows;
  } else {
    ++row_;
  }
}

void ScreenModel::put(char32_t ch) {
  if (ch == U'\n') {
    newLine();
    return;
  }
  if (ch == U'\r') return;
  if (ch == U'\t') ch = U' ';
  if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) ch = U'?';
  // The wrap waits for the next character, so 80 characters followed by '\n' move down one row,
  // not two.
  if (column_ > kColumns) {
    // The terminal wraps a full line by itself.
    const bool passing = passingOn_;
    // Switched off so that newLine() adds no "\r\n" for this wrap; with it the terminal would
    // break the line twice.
    passingOn_ = false;
    newLine();
    passingOn_ = passing;
  }
  if (passingOn_) passedOn_ += toUtf8(ch);
  cells_[row_ - 1][column_ - 1] = ScreenCell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  ++column_;
  ++version_;
}

void ScreenModel::print(char32_t ch) { put(ch); }

void ScreenModel::print(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp = U'?';
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      std::size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
      if (extra > 0 && i + extra < text.size()) {
        char32_t v = b & (0x3F >> extra);
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
          auto c = static_cast<unsigned char>(text[i + k]);
          if ((c & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (c & 0x3F);
        }
        // On failure len stays 1, so decoding resumes at the very next byte and each bad byte
        // shows as its own '?'.
        if (ok && v >= 0xA0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = extra + 1;
        }
      }
    }
    put(cp);
    i += len;
  }
}

std::string ScreenModel::rowText(int row) const {
  std::string out;
  for (const auto& c : cells_[row - 1]) out += toUtf8(c.ch);
  return out;
}

std::string ScreenModel::rowTextTrimmed(int row) const {
  // Trimming by byte cannot cut a character in half, since 0x20 never occurs inside a multi-byte
  // UTF-8 sequence.
  std::string out = rowText(row);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ScreenModel::dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    out += rowTextTrimmed(r);
    out += '\n';
  }
  return out;
}

}  // namespace kestrune
