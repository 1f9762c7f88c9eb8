#pragma once
// Random Redcode instruction lines in the fixed 21-column layout.
//
// Columns (from 1): 1-6 operation ("mov.i", "spl.ab", or "jmp" without modifiers), 7 space,
// 8 A-field mode, 9-13 A-field number text, 14 ",", 15 space, 16 B-field mode, 17-21 B-field number
// text. A line carries a modifier exactly when column 4 holds ".". The mutation operators edit lines
// by these columns.
#include <string>

namespace kestrune {

struct Settings;
struct VocabularyList;
class RandomSource;

inline constexpr int kLineWidth = 21;
inline constexpr int kOperationColumn = 1;
inline constexpr int kOperationWidth = 6;
inline constexpr int kModifierDotColumn = 4;
inline constexpr int kAModeColumn = 8;
inline constexpr int kANumberColumn = 9;
inline constexpr int kCommaColumn = 14;
inline constexpr int kBModeColumn = 16;
inline constexpr int kBNumberColumn = 17;
inline constexpr int kNumberWidth = 5;

// A fresh per-warrior chance that a generated number is a local line offset:
// localNumberChance + localChanceVariance * (u - 0.5), not clamped.
double newLocalChance(const Settings& s, RandomSource& random);
// One random instruction line of exactly 21 characters, for line `lineIndex` of `lineCount`.
std::string generateLine(const Settings& s, RandomSource& random, double localChance, int lineIndex, int lineCount);

// The number rule: with chance `localChance` a local offset to a uniformly chosen line of the warrior
// (floor(u * lineCount) - lineIndex + 1), otherwise an absolute core value floor(u * coreSize).
// Two draws either way.
double generateNumber(const Settings& s, RandomSource& random, double localChance, int lineIndex, int lineCount);

// A whole number as written into a line: "-" or a space, then all its digits (" 123", "-4", " 0").
std::string lineNumberText(double value);

// An entry picked from the list (one draw), without the trailing spaces that fixed-width entries
// carry. An empty list gives an empty word.
std::string pickWord(RandomSource& random, const VocabularyList& list);

// Writes `text` over `line` from `column` (1-based), at most `width` characters and never past the
// line's end: the line's length does not change.
void placeText(std::string& line, int column, int width, const std::string& text);

}  // namespace kestrune
