#pragma once
// The program's text conventions: how numbers are written and read, and how items are read from text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Number text: a sign position (space, or '-' for a negative value) and the digits of a
// single-precision value, up to 7 significant digits, no zero before the point below 1
// (0.5 -> " .5"); very large or small values use an exponent ("1E+07", "1E-08").
std::string numberText(double value);
// The same form for a double-precision value, up to 15 significant digits.
std::string longNumberText(double value);
// Written number text: the number text and one space, as numbers are printed and written to files.
inline std::string writtenNumberText(double value) { return numberText(value) + " "; }
// Whole counts (the iteration counter) are written with all their digits, so large counts survive a
// save: " 16777217 ". Non-whole values fall back to writtenNumberText.
std::string writtenCountText(double value);
// A number written as the commands print it: the written text without its sign position and
// trailing space ("16777217", "-3", ".5").
std::string plainWrittenText(const std::string& writtenText);
// A number with a fixed number of decimals, as printf's %.*f writes it: "12.35".
std::string fixedText(double value, int decimals);

// Reads the number a text begins with: leading blanks are skipped, the number runs as far as it goes
// (sign, digits, point, exponent), the rest is ignored; 0 when no number is there.
double parseNumber(std::string_view text);

// A number that is a whole field of a file the program wrote (a CSV field, a log column): digits,
// point, sign and exponent only, the whole text, and finite; nothing otherwise ("nan", "inf", a
// number beyond a double's range, blanks, an empty field).
std::optional<double> fieldNumber(std::string_view text);

// A field of a CSV line: as it stands when it needs no quotes, else in double quotes with each
// double quote doubled (a comma, a quote, a line end, a blank at either end).
std::string csvField(const std::string& text);
// The fields of one CSV line, quotes undone.
std::vector<std::string> csvRecordFields(const std::string& line);

// A time as the program's files write it: UTC, ISO 8601 ("2026-12-26T00:13:31Z"), from seconds
// since 1970.
std::string isoUtcTime(std::int64_t secondsSinceEpoch);

// A text answer or text item: leading blanks skipped, then up to (not including) the first comma;
// trailing blanks stay. A text that begins with a double quote runs to the next double quote (or the
// end), commas included, without the quotes.
std::string parseTextItem(std::string_view text);

// Reads items from a text the way the program reads its files: an item ends at a comma or at the end
// of a line; leading blanks are skipped; an item that begins with a double quote runs to the next
// double quote, and what follows up to the next comma or line end is skipped. Lines end in LF, CR LF
// or CR.
class ItemReader {
 public:
  explicit ItemReader(std::string text);

  // The next item, or nothing at the end of the text.
  std::optional<std::string> nextItem();
  // The next item read as a number (see parseNumber), or nothing at the end of the text.
  std::optional<double> nextNumber();
  // The rest of the current line, exactly as it stands, or nothing at the end of the text.
  std::optional<std::string> nextLine();
  bool atEnd() const { return pos_ >= text_.size(); }

 private:
  void skipLineEnd();
  std::string text_;
  std::size_t pos_ = 0;
};

// The character of UTF-8 text that begins at `i`, and `i` moved past it; nothing for bytes that are
// no valid UTF-8 (an overlong form, a surrogate, beyond U+10FFFF, cut short), and `i` moved past the
// longest piece of them that could have begun a character (one byte at least).
std::optional<char32_t> nextUtf8Character(std::string_view text, std::size_t& i);

// A text (a warrior's name, say) as a table printed on a terminal shows it: bytes that are no valid
// UTF-8 become U+FFFD (one for each piece that could not begin a character), and control characters,
// characters the C library does not know as printable and those that turn the direction of the text
// become '?'. Every other character stays as it is.
std::string shownText(std::string_view text);
// The text with its control characters (below a space, and DEL) shown as '?', its other bytes as
// they are: one line, whatever it holds.
std::string printable(std::string text);
// The terminal columns a text from shownText takes: two for a wide character (CJK, say), none for a
// combining one, one for the others.
std::size_t shownColumns(std::string_view shown);

}  // namespace kestrune
