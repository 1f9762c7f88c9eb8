/*
 * Pins down the strings and values that the helpers of base/Text.h give, often by running a table
 * of inputs and expected results through one call. Numbers are written as text and come back
 * through two parsers: a lenient one that takes what it can, and a strict one that takes the whole
 * field or nothing. Other tests split items and lines, fit names to a terminal and write and read
 * CSV records. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"

using namespace kestrune;

// A blank stands where a minus would, no zero comes before the point, and seven significant digits
// are shown. 12345678 needs eight, so it is rounded to 1.234568E+07. Small values stay plain while
// seven decimals hold them: 1.5e-6 does, 1e-8 does not.
TEST(NumberText, FormsOfValues) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0"},
      {95, " 95"},
      {0.1, " .1"},
      {0.5, " .5"},
      {-4, "-4"},
      {8000, " 8000"},
      {80000, " 80000"},
      {1e7, " 1E+07"},
      {0.0001, " .0001"},
      {1.0 / 3, " .3333333"},
      {-0.5, "-.5"},
      {2.0 / 3, " .6666667"},
      {123.25, " 123.25"},
      {9999999, " 9999999"},
      {12345678, " 1.234568E+07"},
      {1e-8, " 1E-08"},
      {1.5e-6, " .0000015"},
      {-1e10, "-1E+10"},
      {300, " 300"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
  EXPECT_EQ(writtenNumberText(95), " 95 ");
  EXPECT_EQ(writtenNumberText(0.1f), " .1 ");
}

// 9999999.5 rounds up to a number of eight digits and so shows as 1E+07. longNumberText does the
// same at fifteen digits: 123456789012345.5 rounds to 123456789012346, and 1e15, which has
// sixteen, takes an exponent.
TEST(NumberText, WholeNumbersAtTheEdgeOfTheDigitsShown) {
  struct Case {
    double value;
    const char* text;
  };
  const Case single[] = {{1, " 1"},
                         {-1, "-1"},
                         {10, " 10"},
                         {1000000, " 1000000"},
                         {-9999999, "-9999999"},
                         {16777216, " 1.677722E+07"},
                         {9999999.5, " 1E+07"}};
  for (const auto& c : single) EXPECT_EQ(numberText(c.value), c.text) << c.value;
  const Case longer[] = {{999999999999999, " 999999999999999"},
                         {1e15, " 1E+15"},
                         {-100000000000000, "-100000000000000"},
                         {123456789012345.5, " 123456789012346"}};
  for (const auto& c : longer) EXPECT_EQ(longNumberText(c.value), c.text) << c.value;
}

TEST(NumberText, CountsKeepEveryDigit) {
  EXPECT_EQ(writtenCountText(0), " 0 ");
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so the count must stay a
  // double on its way to text.
  EXPECT_EQ(writtenCountText(16777217.0), " 16777217 ");
  EXPECT_EQ(writtenCountText(2.5), " 2.5 ");
  EXPECT_EQ(writtenCountText(-3), "-3 ");
  EXPECT_EQ(writtenCountText(-0.0), " 0 ");
  EXPECT_EQ(writtenCountText(999999999999999), " 999999999999999 ");
  EXPECT_EQ(writtenCountText(1e15), " 1E+15 ");
}

TEST(NumberText, WrittenTextReadsBackAsTheSameSingle) {
  // Values of up to seven significant digits survive a write and a read.
  for (float v : {0.1f, 0.2f, 0.3f, 95.0f, 80000.0f, -4.0f, 1e7f, 0.0001f, 123456.7f}) {
    // 0.1 read as a double is not equal to 0.1f widened to one. Narrowing the result rounds it to
    // the nearest float, which is 0.1f again.
    EXPECT_EQ(static_cast<float>(parseNumber(writtenNumberText(v))), v) << v;
  }
}

// Reading stops at the first character that cannot continue the number, so "3e", whose exponent
// has no digits, gives 3. Text without a number gives 0, and so does 1E400, which overflows a
// double; a caller cannot tell these from a written 0.
TEST(ParseNumber, LeadingNumberOrZero) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"abc", 0}, {"", 0},   {"  12x", 12}, {" 95 ", 95}, {"-4", -4},   {".5", 0.5},    {"1E+07", 1e7}, {"1e3x", 1000},
      {"3e", 3},  {"+7", 7}, {"-", 0},      {" .", 0},    {"12,5", 12}, {"1.5.5", 1.5}, {"1E400", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseNumber(c.text), c.value) << c.text;
}

// Unlike with parseNumber, any leftover character refuses the whole text, and the empty result
// keeps a refusal apart from a real 0. Forms that strtod takes, such as nan, inf and 0x10, are
// refused too.
TEST(FieldNumber, TheWholeFieldAndFinite) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},
      {"-4.5", -4.5},
      {"1e3", 1000},
      {"+7", 7},
      {".5", 0.5},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1,5", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"1e999", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5.5", std::nullopt},
      {"-", std::nullopt},
      {"e", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(fieldNumber(text), value) << text;
}

TEST(ParseTextItem, CommaQuotesAndBlanks) {
  struct Case {
    const char* text;
    const char* item;
  };
  const Case cases[] = {
      {"*.red", "*.red"}, {"*.red,x", "*.red"},      {"  abc  ", "abc  "}, {"", ""},
      {"\"a,b\"", "a,b"}, {"  \"a,b\" tail", "a,b"}, {"\"open", "open"},   {",x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTextItem(c.text), c.item) << c.text;
}

TEST(ItemReader, ItemsEndAtCommasAndLineEnds) {
  // The text mixes \r\n, \n and a lone \r. The pair must count as one line end, or an empty item
  // would turn up between "second" and "third ".
  ItemReader r("first,second\r\n  third \n\"q,uoted\" junk,after\rlast");
  EXPECT_EQ(r.nextItem(), "first");
  EXPECT_EQ(r.nextItem(), "second");
  EXPECT_EQ(r.nextItem(), "third ");
  EXPECT_EQ(r.nextItem(), "q,uoted");
  EXPECT_EQ(r.nextItem(), "after");
  EXPECT_EQ(r.nextItem(), "last");
  EXPECT_EQ(r.nextItem(), std::nullopt);
}

TEST(ItemReader, LinesAreTakenWhole) {
  ItemReader r(" #\r\n,x\n");
  EXPECT_EQ(r.nextLine(), " #");
  EXPECT_EQ(r.nextLine(), ",x");
  EXPECT_EQ(r.nextLine(), std::nullopt);
}

// Names as a terminal table shows them, and the columns they take there.
TEST(ShownText, InvalidBytesControlsAndWideCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
    std::size_t columns;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // E6 BC, a valid start cut short, gives one replacement mark, while the three bytes of a
  // surrogate give one each. Some literals are split before a "b" because it is a hex digit and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"ASCII", "AbAb", "AbAb", 4},
      {"a stray byte",
       "A\xFF"
       "b",
       "A" + r + "b", 3},
      {"cut short at the end", "a\xE6\xBC", "a" + r, 2},
      {"an overlong form", "\xC0\xAF", r + r, 2},
      {"a surrogate", "\xED\xA0\x80", r + r + r, 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, 4},
      {"wide characters", "\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2\xE5\xAD\x97", 4},
      {"an emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 2},
      {"a combining accent", "e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9", 3},
      {"C0 controls and DEL", "Esc\x1b[2J\t\x7f", "Esc?[2J??", 9},
      {"a C1 control",
       "a\xC2\x85"
       "b",
       "a?b", 3},
      {"a right-to-left override", "\xE2\x80\xAEgnp", "?gnp", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownText(c.text), c.shown) << c.what;
    EXPECT_EQ(shownColumns(shownText(c.text)), c.columns) << c.what;
  }
}

TEST(NumberText, FixedDecimalsHowEverLongTheNumber) {
  EXPECT_EQ(fixedText(12.345, 2), "12.35");
  EXPECT_EQ(fixedText(-0.04, 1), "-0.0");
  // 1e80 has 81 digits, so the point and one decimal make 83 characters, more than a short fixed
  // buffer would hold.
  const std::string large = fixedText(1e80, 1);
  EXPECT_EQ(large.size(), 83u);
  EXPECT_EQ(std::strtod(large.c_str(), nullptr), 1e80);
  EXPECT_EQ(plainWrittenText(" 16777217 "), "16777217");
}

TEST(IsoUtcTime, TheTimeIsUtcInIso8601) {
  EXPECT_EQ(isoUtcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isoUtcTime(1798245211), "2026-12-26T00:33:31Z");
}

// A field goes in quotes only where it must, and every field reads back as it was, beside the
// others of its line.
TEST(CsvFields, QuotedWhereNeededAndReadBackWhole) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain", "plain"},     {"", ""},
      {"a,b", "\"a,b\""},     {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {" lead", "\" lead\""}, {"trail ", "\"trail \""},
      {"*.red", "*.red"},     {"\"", "\"\"\"\""},
  };
  std::string line;
  std::vector<std::string> fields;
  for (const auto& [text, field] : cases) {
    EXPECT_EQ(csvField(text), field) << text;
    // The comma depends on the line being non-empty, so the first case must write some text: with
    // the empty field first, the next comma would be missing and the record one field short.
    line += (line.empty() ? "" : ",") + csvField(text);
    fields.push_back(text);
  }
  EXPECT_EQ(csvRecordFields(line), fields) << line;
  EXPECT_EQ(csvRecordFields(""), std::vector<std::string>{""});
  EXPECT_EQ(csvRecordFields("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
}
