/*
 * Builds a random instruction line by laying words and numbers over a row of spaces, so each field
 * keeps its column whatever its text's length. Every choice comes from the RandomSource passed in,
 * and the order of the draws decides the result: reordering the steps changes the warriors a given
 * random sequence produces.
 */
#include "genome/LineGenerator.h"

#include <cmath>
#include <cstdio>

#include "base/Settings.h"
#include "platform/Random.h"

namespace kestrune {

double newLocalChance(const Settings& s, RandomSource& random) {
  double u = random.next();
  // With chance 0.5, variance 0.2 and u = 0.9 this gives 0.58. A result of 0 or less makes no
  // number local.
  return static_cast<double>(s.localNumberChance) + static_cast<double>(s.localChanceVariance) * (u - 0.5);
}

double generateNumber(const Settings& s, RandomSource& random, double localChance, int lineIndex, int lineCount) {
  double u = random.next();
  double v = random.next();
  if (u < localChance) return std::floor(v * lineCount) - lineIndex + 1;
  return std::floor(v * static_cast<double>(s.coreSize));
}

std::string lineNumberText(double value) {
  // The largest double has 309 digits before the point, so the buffer holds any finite value.
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(value));
  return std::string(value < 0 ? "-" : " ") + digits;
}

std::string pickWord(RandomSource& random, const VocabularyList& list) {
  int count = list.usable();
  if (count < 1) return {};
  std::string word = list.entries[static_cast<std::size_t>(random.pick(count) - 1)];
  std::size_t end = word.find_last_not_of(' ');
  // A word of spaces alone becomes empty.
  word.erase(end == std::string::npos ? 0 : end + 1);
  return word;
}

void placeText(std::string& line, int column, int width, const std::string& text) {
  // Columns below 1 would wrap around to a huge unsigned start.
  if (column < 1) return;
  std::size_t start = static_cast<std::size_t>(column - 1);
  for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(width); ++i) {
    if (start + i >= line.size()) break;
    line[start + i] = text[i];
  }
}

std::string generateLine(const Settings& s, RandomSource& random, double localChance, int lineIndex, int lineCount) {
  std::string line(kLineWidth, ' ');

  std::string operation = pickWord(random, s.instructionList);
  if (s.modifierList.usable() == 0) {
    // Blanks fill the dot and modifier columns, so column 4 marks the line as having no modifier.
    operation += "   ";
  } else {
    operation += '.';
    operation += pickWord(random, s.modifierList);
  }
  placeText(line, kOperationColumn, kOperationWidth, operation);

  placeText(line, kAModeColumn, 1, pickWord(random, s.addressModeList));
  placeText(line, kANumberColumn, kNumberWidth,
            lineNumberText(generateNumber(s, random, localChance, lineIndex, lineCount)));
  placeText(line, kCommaColumn, 1, ",");
  placeText(line, kBModeColumn, 1, pickWord(random, s.addressModeList));
  placeText(line, kBNumberColumn, kNumberWidth,
            lineNumberText(generateNumber(s, random, localChance, lineIndex, lineCount)));
  return line;
}

}  // namespace kestrune
