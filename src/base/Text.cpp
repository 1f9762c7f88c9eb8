/*
 * Converts between values and text in both directions. Numbers go out through digitsText, which
 * picks whole, fixed or exponent form, and come back through parseNumber, which is lenient, or
 * fieldNumber, which refuses anything but a complete number. ItemReader walks one text with a
 * single position that its item, number and line calls share, so they can be mixed. The terminal
 * functions decode UTF-8 one character at a time and agree on how wide a replaced character is;
 * the rest handles CSV fields and time stamps.
 */
#include "base/Text.h"

#include <locale.h>
#include <wchar.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kestrune {

namespace {

// Entry n is 10 to the power n. The table stops at 15, which is why digitsText checks the digit
// count before it indexes.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A sign position and the digits of `value` to `significant` digits, trailing zeros dropped, in
// fixed form while that needs no more than `significant` digits, else with an exponent.
std::string digitsText(double value, int significant) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : " Inf";
  std::string sign = value < 0 ? "-" : " ";
  double a = std::fabs(value);
  // Catches negative zero as well, which would otherwise get a minus sign.
  if (a == 0) return " 0";
  // A whole number of no more digits than are shown is its digits (the score and count lines of
  // the evolution screen, many times a second): no detour through the exponent form.
  if (significant >= 1 && significant <= 15 && a < kPowersOfTen[significant] && a == std::floor(a)) {
    char whole[24];
    const auto end = std::to_chars(whole, whole + sizeof whole, static_cast<long long>(a)).ptr;
    return sign + std::string(whole, end);
  }
  char buf[48];
  // Rounds once, here: digits and exponent are both read from the rounded text, so a carry into
  // the next power of ten is already in the exponent.
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, a);
  std::string s(buf);
  std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int n = static_cast<int>(digits.size());
  std::string body;
  if (exponent >= 0 && exponent < significant) {
    // Whole part and any fraction.
    if (n <= exponent + 1) {
      // Puts back zeros that were dropped: 1200000.125 at seven digits leaves "12" with exponent
      // 6, so five zeros follow.
      body = digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
    } else {
      body = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
             digits.substr(static_cast<std::size_t>(exponent + 1));
    }
  } else if (exponent < 0 && (-exponent - 1) + n <= significant) {
    // No zero stands before the point: 0.00123 has digits "123" and exponent -3, giving ".00123".
    // The zeros after the point count towards the limit, so 0.00000012345 at seven digits goes to
    // exponent form, "1.2345E-07".
    body = ".";
    body.append(static_cast<std::size_t>(-exponent - 1), '0');
    body += digits;
  } else {
    body = digits.substr(0, 1);
    if (n > 1) body.append(".").append(digits, 1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    body += ex;
  }
  return sign + body;
}

}  // namespace

// Narrowing to single precision first keeps the noise digits of a double out of the text.
std::string numberText(double value) { return digitsText(static_cast<float>(value), 7); }

std::string longNumberText(double value) { return digitsText(value, 15); }

std::string writtenCountText(double value) {
  // A whole count below 10^15 has no more digits than longNumberText shows: all of them.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) return longNumberText(value) + " ";
  return writtenNumberText(value);
}

// Removes only the spaces at both ends, such as the sign position: " 12 " gives "12". A text of
// nothing but spaces gives an empty one.
std::string plainWrittenText(const std::string& writtenText) {
  const std::size_t a = writtenText.find_first_not_of(' ');
  const std::size_t b = writtenText.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : writtenText.substr(a, b - a + 1);
}

std::string fixedText(double value, int decimals) {
  // As long as it takes: a large value has hundreds of digits before the point.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  // The extra byte is the string's own terminator, which snprintf overwrites with the same zero.
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return text;
}

// Reads the longest number at the start and ignores what follows, so "12abc" is 12. A text without
// a number is 0, which the caller cannot tell from a written zero.
double parseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) num += text[i++];
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    num += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    num += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      num += text[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  // The exponent is rebuilt with an "e" because strtod does not know the letter d: "1D3" is 1000.
  // Without digits after it the letter is ignored, so "5e+" is 5.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    std::string ex = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ex += text[j++];
    bool exDigits = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      ex += text[j++];
      exDigits = true;
    }
    if (exDigits) num += ex;
  }
  double v = std::strtod(num.c_str(), nullptr);
  // An overflowing number such as 1e999 counts as no number.
  if (!std::isfinite(v)) return 0;
  return v;
}

std::optional<double> fieldNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789.-+eE") != std::string_view::npos) return std::nullopt;
  const std::string whole(text);
  char* end = nullptr;
  // strtod sets errno only on failure, so an old value has to be cleared first.
  errno = 0;
  const double v = std::strtod(whole.c_str(), &end);
  // A text such as "-" converts nothing and leaves end at its start, so this test refuses it too.
  if (*end != '\0' || errno == ERANGE) return std::nullopt;  // (the letters of nan and inf are refused above)
  return v;
}

// A quoted item runs to the next quote, or to the end if there is none; a doubled quote is no
// escape here. An unquoted item stops at the first comma and keeps its trailing blanks.
std::string parseTextItem(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '"') {
    std::size_t end = text.find('"', i + 1);
    return std::string(text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
  }
  std::size_t end = text.find(',', i);
  return std::string(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
}

ItemReader::ItemReader(std::string text) : text_(std::move(text)) {}

// Takes one line end at most: CR LF together, or either character alone.
void ItemReader::skipLineEnd() {
  if (pos_ < text_.size() && text_[pos_] == '\r') {
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  } else if (pos_ < text_.size() && text_[pos_] == '\n') {
    ++pos_;
  }
}

// Consumes exactly one separator after the item, a comma or a line end, so "a,\nb" yields "a", an
// empty item and "b".
std::optional<std::string> ItemReader::nextItem() {
  if (atEnd()) return std::nullopt;
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  std::string item;
  if (pos_ < text_.size() && text_[pos_] == '"') {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n' && text_[pos_] != '\r')
      item += text_[pos_++];
    // Whatever stands between the closing quote and the separator is dropped. A quoted item with
    // no closing quote ends with its line.
    if (pos_ < text_.size() && text_[pos_] == '"') ++pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
  } else {
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r')
      item += text_[pos_++];
  }
  if (pos_ < text_.size() && text_[pos_] == ',')
    ++pos_;
  else
    skipLineEnd();
  return item;
}

std::optional<double> ItemReader::nextNumber() {
  // An item that holds no number answers 0; only the end of the text answers nothing.
  auto item = nextItem();
  if (!item) return std::nullopt;
  return parseNumber(*item);
}

// Commas and quotes are ordinary characters here. After a nextItem that stopped at a comma, this
// returns the rest of that line.
std::optional<std::string> ItemReader::nextLine() {
  if (atEnd()) return std::nullopt;
  std::string line;
  while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') line += text_[pos_++];
  skipLineEnd();
  return line;
}

// The caller must keep i below the text's size. Each call moves i forward by at least one byte,
// even on a bad sequence, so loops over a text end.
std::optional<char32_t> nextUtf8Character(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  std::size_t following = 0;
  char32_t value = 0;
  unsigned char least = 0x80, most = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    value = lead & 0x0F;
    // The narrowed ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    if (lead == 0xE0) least = 0xA0;
    if (lead == 0xED) most = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    following = 3;
    value = lead & 0x07;
    if (lead == 0xF0) least = 0x90;
    if (lead == 0xF4) most = 0x8F;
  } else {
    return std::nullopt;
  }
  for (std::size_t k = 0; k < following; ++k) {
    if (i >= text.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed: it may begin the next character, so E2 followed by "A"
    // is one bad sequence and then "A".
    if (c < least || c > most) return std::nullopt;
    least = 0x80;
    most = 0xBF;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (c & 0x3F);
    ++i;
  }
  return value;
}

namespace {

// The columns a character takes on a terminal, as the C library knows it under UTF-8 whatever the
// user's locale; -1 for one it does not know as printable (every character beyond ASCII but U+FFFD
// when the library has no UTF-8 locale).
int characterColumns(char32_t ch) {
  if (ch < 0x80) return ch >= 0x20 && ch < 0x7F ? 1 : -1;
  if (ch == 0xFFFD) return 1;
  // Created on the first call and kept for the life of the process.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return -1;
  // uselocale changes only the calling thread, and the previous locale is put back straight after
  // the lookup.
  const locale_t previous = ::uselocale(utf8);
  const int columns = ::wcwidth(static_cast<wchar_t>(ch));
  ::uselocale(previous);
  return columns;
}

// The embeddings, overrides and isolates that make a terminal show what follows in another order.
bool turnsDirection(char32_t ch) { return (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069); }

}  // namespace

// Undecodable bytes become U+FFFD; control characters, unknown ones and direction changes become
// "?". The result can be measured with shownColumns.
std::string shownText(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const std::optional<char32_t> ch = nextUtf8Character(text, i);
    if (!ch)
      shown += "\xEF\xBF\xBD";  // U+FFFD
    else if (characterColumns(*ch) < 0 || turnsDirection(*ch))
      shown += '?';
    else
      shown.append(text.substr(from, i - from));
  }
  return shown;
}

std::size_t shownColumns(std::string_view shown) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < shown.size();) {
    const std::optional<char32_t> ch = nextUtf8Character(shown, i);
    // Combining characters add 0 and wide ones 2; a character of unknown width counts as one
    // column, like the mark that shownText puts in its place.
    const int n = ch ? characterColumns(*ch) : 1;
    columns += n < 0 ? 1 : static_cast<std::size_t>(n);
  }
  return columns;
}

// Quotes are added only where a reader could split or trim the field. Inner quotes are doubled,
// which csvRecordFields undoes.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos &&
      (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> csvRecordFields(const std::string& line) {
  // Starts with one field, so an empty line gives a single empty field and "a," gives two.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes, commas are text and a doubled quote stands for one; a single quote closes
      // the quoted part.
      if (c != '"')
        fields.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"')
        fields.back() += line[++i];
      else
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Zero gives "1970-01-01T00:00:00Z".
std::string isoUtcTime(std::int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buf;
}

// Works byte by byte and keeps the length. The cast matters where char is signed: without it the
// bytes of UTF-8 characters would be negative and turn into "?".
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

}  // namespace kestrune
