#include "simulator/WarriorImport.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/Settings.h"
#include "base/Text.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "simulator/Ranking.h"

namespace kestrune {

namespace {

constexpr const char* kModes = "#$@<>*{}";

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one listed instruction, "START  MOV.AB #     8, $    -1     " (the label column holds
// START on the start's line only).
class ListingLine {
 public:
  explicit ListingLine(const std::string& line) : line_(line) {}

  std::optional<AssembledInstruction> read(bool& isStart) {
    AssembledInstruction in;
    blanks();
    isStart = false;
    if (line_.compare(pos_, 5, "START") == 0 && pos_ + 5 < line_.size() && isBlankChar(line_[pos_ + 5])) {
      isStart = true;
      pos_ += 5;
      blanks();
    }
    in.opcode = letters();
    if (in.opcode.size() != 3) return std::nullopt;
    if (pos_ < line_.size() && line_[pos_] == '.') {
      ++pos_;
      in.modifier = letters();
      if (in.modifier.empty() || in.modifier.size() > 2) return std::nullopt;
    }
    if (!field(in.aMode, in.aNumber)) return std::nullopt;
    blanks();
    if (pos_ >= line_.size() || line_[pos_] != ',') return std::nullopt;
    ++pos_;
    if (!field(in.bMode, in.bNumber)) return std::nullopt;
    blanks();
    if (pos_ != line_.size()) return std::nullopt;
    return in;
  }

 private:
  void blanks() {
    while (pos_ < line_.size() && isBlankChar(line_[pos_])) ++pos_;
  }
  std::string letters() {
    std::string out;
    while (pos_ < line_.size() && std::isalpha(static_cast<unsigned char>(line_[pos_])))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(line_[pos_++])));
    return out;
  }
  bool field(char& mode, long long& number) {
    blanks();
    if (pos_ >= line_.size() || std::string(kModes).find(line_[pos_]) == std::string::npos) return false;
    mode = line_[pos_++];
    blanks();
    bool negative = false;
    if (pos_ < line_.size() && line_[pos_] == '-') negative = true, ++pos_;
    std::size_t digits = 0;
    long long value = 0;
    while (pos_ < line_.size() && std::isdigit(static_cast<unsigned char>(line_[pos_]))) {
      if (++digits > 15) return false;  // far beyond any core
      value = value * 10 + (line_[pos_++] - '0');
    }
    if (digits == 0) return false;
    number = negative ? -value : value;
    return true;
  }

  const std::string& line_;
  std::size_t pos_ = 0;
};

// The words of a line, split at blanks.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (isBlankChar(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool isEmptyCell(const AssembledInstruction& in) {
  return in.opcode == "dat" && in.modifier == "f" && in.aMode == '$' && in.aNumber == 0 && in.bMode == '$' &&
         in.bNumber == 0;
}

// How a field at cell `at` of a warrior of `count` cells stands to cell `k`: its target is `k`
// itself, lies on the other side of `k` within the warrior, or neither.
enum class Across { No, Onto, Over };
Across across(std::size_t at, long long number, std::size_t k, std::size_t count) {
  const long long target = static_cast<long long>(at) + number;
  const auto kk = static_cast<long long>(k);
  if (target == kk) return Across::Onto;
  if (target < 0 || target >= static_cast<long long>(count)) return Across::No;
  if ((static_cast<long long>(at) < kk && target > kk) || (static_cast<long long>(at) > kk && target < kk))
    return Across::Over;
  return Across::No;
}

// Whether a field is a reference to mend when a cell between it and its target is left out: any
// field but an immediate number of an instruction that executes (an increment, a count); a data
// cell's immediate fields are pointers as often as not.
bool mendable(const AssembledInstruction& in, char mode) { return mode != '#' || in.opcode == "dat"; }

// The empty cell (DAT.F $0, $0) within the warrior, not its start, whose leaving out disturbs the
// fewest references: the fields that cross it are mended (one cell shorter), but an immediate number
// of an executing instruction may be a distance the code relies on, and a field that names the cell
// itself loses it.
std::optional<std::size_t> cellToLeaveOut(const std::vector<AssembledInstruction>& ins, std::size_t start) {
  std::optional<std::size_t> best;
  long long bestCost = 0;
  std::size_t bestDepth = 0;
  for (std::size_t k = 0; k < ins.size(); ++k) {
    if (k == start || !isEmptyCell(ins[k])) continue;
    long long cost = 0;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      if (i == k) continue;
      for (auto [mode, number] : {std::pair{ins[i].aMode, ins[i].aNumber}, std::pair{ins[i].bMode, ins[i].bNumber}}) {
        const Across a = across(i, number, k, ins.size());
        if (a == Across::Onto || (a == Across::Over && !mendable(ins[i], mode))) cost += 1000;
        if (a == Across::Over && mendable(ins[i], mode)) cost += 1;
      }
    }
    // Of cells as good, the one deepest within a run of empty cells: the furthest from any code a
    // block copy or a count might take in.
    std::size_t depth = 0;
    while (depth < k && k + depth + 1 < ins.size() && isEmptyCell(ins[k - depth - 1]) &&
           isEmptyCell(ins[k + depth + 1]))
      ++depth;
    if (!best || cost < bestCost || (cost == bestCost && depth > bestDepth))
      best = k, bestCost = cost, bestDepth = depth;
  }
  return best;
}

// Cell `k` left out: every mendable field that reaches across it within the warrior is made one cell
// shorter, so that it names the same instruction as before.
void leaveOut(std::vector<AssembledInstruction>& ins, std::size_t k) {
  const std::size_t count = ins.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i == k) continue;
    for (auto field : {std::pair{&ins[i].aMode, &ins[i].aNumber}, std::pair{&ins[i].bMode, &ins[i].bNumber}}) {
      if (!mendable(ins[i], *field.first) || across(i, *field.second, k, count) != Across::Over) continue;
      *field.second += i < k ? -1 : 1;
    }
  }
  ins.erase(ins.begin() + static_cast<std::ptrdiff_t>(k));
}

// The empty cell deepest within a run of empty cells, not the start: the furthest from any code.
std::optional<std::size_t> deepestEmptyCell(const std::vector<AssembledInstruction>& ins, std::size_t start) {
  std::optional<std::size_t> best;
  std::size_t bestDepth = 0;
  for (std::size_t k = 1; k < ins.size(); ++k) {
    if (k == start || !isEmptyCell(ins[k])) continue;
    std::size_t depth = 0;
    while (depth < k && k + depth + 1 < ins.size() && isEmptyCell(ins[k - depth - 1]) &&
           isEmptyCell(ins[k + depth + 1]))
      ++depth;
    if (!best || depth > bestDepth) best = k, bestDepth = depth;
  }
  return best;
}

// The first cell, a DAT (it never runs, so nothing falls through from it), moved to the empty cell
// `k`: every field that named it names it there, and its own fields reach where they reached.
void moveFirstTo(std::vector<AssembledInstruction>& ins, std::size_t k) {
  const auto distance = static_cast<long long>(k);
  for (std::size_t i = 1; i < ins.size(); ++i)
    for (auto field : {std::pair{&ins[i].aMode, &ins[i].aNumber}, std::pair{&ins[i].bMode, &ins[i].bNumber}})
      if (mendable(ins[i], *field.first) && static_cast<long long>(i) + *field.second == 0) *field.second += distance;
  ins[k] = ins[0];
  ins[k].aNumber -= distance;
  ins[k].bNumber -= distance;
}

}  // namespace

Command listingCommand(const Settings& s, const std::string& path) {
  Command c;
  if (std::optional<std::vector<std::string>> words = splitFragmentWords(s.pmarsBaseCommand)) {
    std::string base;
    for (const std::string& w : *words) {
      if (w == "-b") continue;  // brief mode lists nothing
      base += (base.empty() ? "" : " ") + shellQuote(w);
    }
    c.fragment(base);
  } else {
    c.fragment(s.pmarsBaseCommand);
  }
  c.text(" -r 0 -s " + numberText(s.coreSize) + " ").argument(path);
  return c;
}

std::optional<Listing> parseListing(const std::string& output) {
  const std::vector<std::string> lines = splitLines(output);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind("Program \"", 0) != 0) ++i;
  if (i == lines.size()) return std::nullopt;
  Listing listing;
  const std::string& head = lines[i];
  const std::size_t lengthAt = head.rfind("\" (length ");
  if (lengthAt == std::string::npos || lengthAt < 9) return std::nullopt;
  listing.name = head.substr(9, lengthAt - 9);
  const long length = std::strtol(head.c_str() + lengthAt + 10, nullptr, 10);
  if (length < 1) return std::nullopt;
  ++i;
  while (i < lines.size() && wordsOf(lines[i]).empty()) ++i;
  if (i == lines.size() || wordsOf(lines[i]) != std::vector<std::string>{"ORG", "START"}) return std::nullopt;
  ++i;
  bool started = false;
  for (; i < lines.size() && !wordsOf(lines[i]).empty(); ++i) {
    bool isStart = false;
    std::optional<AssembledInstruction> in = ListingLine(lines[i]).read(isStart);
    if (!in) return std::nullopt;
    if (isStart) {
      if (started) return std::nullopt;
      started = true;
      listing.start = listing.instructions.size();
    }
    listing.instructions.push_back(std::move(*in));
  }
  if (listing.instructions.size() != static_cast<std::size_t>(length)) return std::nullopt;
  return listing;
}

std::string firstPmarsError(const std::string& errors) {
  const std::vector<std::string> lines = splitLines(errors);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Error", 0) != 0) continue;
    std::string text = lines[i];
    if (!text.empty() && text.back() == ':') text.pop_back();
    if (i + 1 < lines.size() && !lines[i + 1].empty() && isBlankChar(lines[i + 1][0])) {
      std::string detail = lines[i + 1];
      detail.erase(0, detail.find_first_not_of(" \t"));
      text += ": " + detail;
    }
    return printable(text);
  }
  return "";
}

ImportOutcome importedCode(const Settings& s, const std::string& output, const std::string& errors) {
  ImportOutcome outcome;
  const int limit = pmarsLengthLimit(s);
  std::optional<Listing> listing = parseListing(output);
  if (!listing) {
    if (errors.find("Too many instructions") != std::string::npos) {
      outcome.refusal.reason = "too long for pMARS (more than " + std::to_string(limit) + " instructions)";
    } else {
      const std::string error = firstPmarsError(errors);
      outcome.refusal.reason =
          "does not assemble: " + (error.empty() ? std::string("pMARS listed no instructions") : error);
    }
    return outcome;
  }
  const std::size_t count = listing->instructions.size();
  const bool jump = listing->start != 0;
  if (static_cast<long long>(count) > limit) {
    outcome.refusal.reason =
        "too long for pMARS (" + std::to_string(count) + " instructions, more than " + std::to_string(limit) + ")";
    return outcome;
  }
  // At pMARS's limit there is no room for the jump in front. An empty cell (DAT.F $0, $0, as a
  // warrior filled to the limit has many) makes room: the last one is left out at no cost (the core
  // beyond the warrior is empty as well), or the first one becomes the jump (every cell stays where
  // it was), or one within is left out, the references across it mended.
  const bool full = jump && static_cast<long long>(count) + 1 > limit;
  std::optional<std::size_t> leftOut, movedTo;
  bool replace = false;
  if (full) {
    std::vector<AssembledInstruction>& ins = listing->instructions;
    if (isEmptyCell(ins.back()) && listing->start + 1 < count)
      leftOut = count - 1;
    else if (isEmptyCell(ins.front()))
      replace = true;
    else if (ins.front().opcode == "dat" && (movedTo = deepestEmptyCell(ins, listing->start)))
      moveFirstTo(ins, *movedTo);
    else
      leftOut = cellToLeaveOut(ins, listing->start);
    if (!leftOut && !replace && !movedTo) {
      outcome.refusal.reason = "too long for pMARS with a jump to its start (" + std::to_string(count) +
                               " instructions and the jump, more than " + std::to_string(limit) +
                               ", and no empty DAT.F $0, $0 to make room)";
      return outcome;
    }
    if (leftOut) {
      leaveOut(ins, *leftOut);
      if (*leftOut < listing->start) --listing->start;
    }
  }
  if (count + (jump && !full ? 1 : 0) > kMostInstructionLines) {
    outcome.refusal.reason =
        "longer than the " + std::to_string(kMostInstructionLines) + " instructions a warrior file may hold";
    return outcome;
  }
  const double core = std::floor(s.coreSize);
  if (!(core >= 1 && core < 1e15)) {
    outcome.refusal.reason = "a core size of " + plainNumberText(s.coreSize) + " holds no warrior";
    return outcome;
  }
  const auto coreSize = static_cast<long long>(core);
  ImportedCode code;
  code.name = printable(listing->name);
  code.start = leftOut && *leftOut < listing->start ? listing->start + 1 : listing->start;
  code.jumpAdded = jump && !replace && !movedTo;
  code.jumpReplaced = replace || movedTo.has_value();
  code.firstMovedTo = movedTo;
  code.leftOut = leftOut;
  std::vector<AssembledInstruction> instructions;
  if (code.jumpAdded)
    instructions.push_back(AssembledInstruction{"jmp", "b", '$', static_cast<long long>(listing->start) + 1, '$', 0});
  instructions.insert(instructions.end(), listing->instructions.begin(), listing->instructions.end());
  if (code.jumpReplaced)
    instructions.front() = AssembledInstruction{"jmp", "b", '$', static_cast<long long>(listing->start), '$', 0};
  for (const AssembledInstruction& in : instructions) {
    std::optional<std::string> line = layoutLineOf(in, coreSize);
    if (!line) {
      outcome.refusal.reason =
          "a number that the line's 5 columns cannot hold at core size " + plainNumberText(s.coreSize);
      return outcome;
    }
    code.lines.push_back(std::move(*line));
  }
  outcome.code = std::move(code);
  return outcome;
}

}  // namespace kestrune
