/*
 * Ties warrior text to what pMARS and the column-based mutation accept. One part reads options out
 * of the pMARS command line, with the length limit built on the option search. Another checks a
 * whole warrior text and words the first problem it meets. The last turns an assembled instruction
 * into a fixed-column line, folding its numbers into the core size first.
 */
#include "genome/WarriorFormat.h"

#include <cstdlib>

#include "base/Settings.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFile.h"
#include "platform/files/LineReader.h"
#include "platform/processes/ProcessRunner.h"

namespace kestrune {

int pmarsLengthLimit(const Settings& s) {
  // Asked at every reproduction: the answer is kept for the command it was read from.
  thread_local std::string command;
  // 0 means nothing has been read yet: a stored limit is at least 1. Each thread keeps its own
  // pair, so no lock is needed.
  thread_local int kept = 0;
  if (kept != 0 && command == s.pmarsBaseCommand) return kept;
  command = s.pmarsBaseCommand;
  kept = kPmarsDefaultLength;
  if (const std::optional<std::string> value = lastPmarsOption(s.pmarsBaseCommand, "-l")) {
    char* end = nullptr;
    const long v = std::strtol(value->c_str(), &end, 10);
    // The whole word must be a number: "200x" stops at the 'x' and leaves the default of 100. The
    // upper bound keeps the cast to int in range.
    if (!value->empty() && *end == '\0' && v > 0 && v < 1000000) kept = static_cast<int>(v);
  }
  return kept;
}

std::optional<std::string> lastPmarsOption(const std::string& command, const std::string& flag) {
  const std::optional<std::vector<std::string>> words = splitFragmentWords(command);
  if (!words) return std::nullopt;
  std::optional<std::string> found;
  for (std::size_t i = 0; i < words->size(); ++i) {
    const std::string& w = (*words)[i];
    // Later matches overwrite earlier ones: "-l 200 -l300" gives "300". A bare flag as the last
    // word has no value and changes nothing.
    if (w == flag && i + 1 < words->size())
      found = (*words)[i + 1];
    else if (w.size() > flag.size() && w.compare(0, flag.size(), flag) == 0)
      found = w.substr(flag.size());
  }
  return found;
}

bool isLayoutLine(const std::string& line) {
  // The length is compared first, which keeps the indexes inside the line. Columns count from 1,
  // so index kCommaColumn is the one after the comma.
  return line.size() == static_cast<std::size_t>(kLineWidth) && line[kOperationWidth] == ' ' &&
         line[kCommaColumn - 1] == ',' && line[kCommaColumn] == ' ';
}

std::optional<std::string> warriorFormatProblem(const std::string& text) {
  std::optional<WarriorStart> start = warriorStartOfText(text.substr(0, kNameWindow + 1));
  // Stricter than the name reader, which also lets names shorter than four letters through.
  if (!start || start->name.size() != 4) return std::string("no four-letter name on its second line");
  LineReader reader(LineReader::FromText{}, text);
  std::string line;
  for (int header = 0; header < 3; ++header)
    if (!reader.next(line)) return std::string("no \"end\" line");
  std::size_t count = 0;
  while (reader.next(line)) {
    if (line == "end") {
      if (count == 0) return std::string("no instruction before its \"end\" line");
      return std::nullopt;
    }
    const std::string number = std::to_string(count + 4);
    if (reader.lastLineCut()) return "line " + number + " is longer than " + std::to_string(kLongestLine) + " bytes";
    if (count == kMostInstructionLines) return "more than " + std::to_string(kMostInstructionLines) + " instructions";
    if (!isLayoutLine(line)) return "line " + number + " is not in the 21-column layout";
    ++count;
  }
  return std::string("no \"end\" line");
}

std::optional<std::string> fieldNumberText(long long number, long long coreSize) {
  if (coreSize < 1) return std::nullopt;
  // The remainder of a negative number is negative in C++, hence the second step: -1 in a core of
  // 8000 gives 7999, and down is then -1.
  const long long up = ((number % coreSize) + coreSize) % coreSize;  // 0 .. coreSize - 1
  const long long down = up - coreSize;                              // -coreSize .. -1
  // The simulator's own form first: the one nearer zero (the positive one of two as near).
  const long long nearer = up <= coreSize / 2 ? up : down;
  const long long other = nearer == up ? down : up;
  auto padded = [](std::string t) {
    t.resize(static_cast<std::size_t>(kNumberWidth), ' ');
    return t;
  };
  for (long long v : {nearer, other})
    if (v >= -9999 && v <= 9999) return padded(lineNumberText(static_cast<double>(v)));
  // Reached when neither form fits four digits: 20000 in a core of 55440 is written "20000", as
  // -35440 is too long.
  if (up <= 99999) return std::to_string(up);  // five digits fill the field: no room for the sign position
  return std::nullopt;
}

std::optional<std::string> layoutLineOf(const AssembledInstruction& instruction, long long coreSize) {
  std::optional<std::string> a = fieldNumberText(instruction.aNumber, coreSize);
  std::optional<std::string> b = fieldNumberText(instruction.bNumber, coreSize);
  if (!a || !b) return std::nullopt;
  // Starting from blanks leaves the spaces in columns 7 and 15 that isLayoutLine asks for.
  std::string line(kLineWidth, ' ');
  std::string operation = instruction.opcode;
  if (!instruction.modifier.empty()) operation += "." + instruction.modifier;
  placeText(line, kOperationColumn, kOperationWidth, operation);
  placeText(line, kAModeColumn, 1, std::string(1, instruction.aMode));
  placeText(line, kANumberColumn, kNumberWidth, *a);
  placeText(line, kCommaColumn, 1, ",");
  placeText(line, kBModeColumn, 1, std::string(1, instruction.bMode));
  placeText(line, kBNumberColumn, kNumberWidth, *b);
  return line;
}

}  // namespace kestrune
