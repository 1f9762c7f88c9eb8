#pragma once
// The warrior format as the reproduction reads and mutates it: whether a file's text is a warrior in
// it, and instruction lines written in its fixed 21-column layout from assembled instructions (a
// warrior brought in from outside).
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct Settings;

// pMARS's default longest warrior and least distance between two warriors, when its command line
// gives no -l or -d.
inline constexpr int kPmarsDefaultLength = 100;
inline constexpr int kPmarsDefaultDistance = 100;

// The value of the last `flag` ("-l") of a pMARS command line, given as "-l 200" or "-l200", split
// into words as the runner splits it; none when the command gives none (or cannot be split).
std::optional<std::string> lastPmarsOption(const std::string& command, const std::string& flag);

// The longest warrior the battles' pMARS takes: the last -l of the pMARS base command, else pMARS's
// default. No child grows beyond it (a warrior brought in may be longer than maxWarriorLength).
int pmarsLengthLimit(const Settings& s);

// Whether a line has the layout every line the program writes keeps through all its mutations:
// exactly 21 characters, a space in column 7, "," in column 14 and a space in column 15.
bool isLayoutLine(const std::string& line);

// Why a warrior file's text is not a warrior the reproduction can read and mutate by its columns
// ("no name on its second line", "no \"end\" line", "line 5 is not in the 21-column layout"), or
// nothing when it is one. The name is read as readWarriorName reads it.
std::optional<std::string> warriorFormatProblem(const std::string& text);

// One instruction as an assembler gives it: the operation's words and each field's mode character
// and number.
struct AssembledInstruction {
  std::string opcode;    // "mov"
  std::string modifier;  // "ab"
  char aMode = '$';
  long long aNumber = 0;
  char bMode = '$';
  long long bNumber = 0;
};

// The text of a field's number in the 5 columns of its field, for a core of `coreSize`: the number
// taken modulo the core size (what the simulator does with it), written as the line generator
// writes numbers (sign position and digits, " 123", "-4") in the form of the two nearest zero that
// fits; a five-digit positive one without its sign position ("12345"). Nothing when no form fits
// (a core size far beyond 20000).
std::optional<std::string> fieldNumberText(long long number, long long coreSize);

// The instruction as one line of the layout, or nothing when a number does not fit its field.
std::optional<std::string> layoutLineOf(const AssembledInstruction& instruction, long long coreSize);

}  // namespace kestrune
