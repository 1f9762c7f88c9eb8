// The conversion of pMARS's listing into warrior lines, on any text pMARS might print and any core
// size: it never fails on the text; whatever it takes in becomes lines of the 21-column layout,
// no more than pMARS's length limit, that make a warrior the reproduction reads; and a listing in
// pMARS's own form gives back its instructions, each number the same modulo the core size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "base/Settings.h"
#include "genome/LineGenerator.h"
#include "genome/WarriorFormat.h"
#include "simulator/WarriorImport.h"

using namespace kestrune;

namespace {

long long mod(long long v, long long m) { return ((v % m) + m) % m; }

// The number in a field's 5 columns, as pMARS would read it.
long long fieldValue(const std::string& line, int column) {
  return std::strtoll(line.substr(static_cast<std::size_t>(column - 1), kNumberWidth).c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Settings s;
  setBuiltInDefaults(s);
  const long long core = in.ConsumeIntegralInRange<long long>(40, 120000);
  s.coreSize = static_cast<float>(core);
  s.pmarsBaseCommand = "pmars -b -l " + std::to_string(in.ConsumeIntegralInRange<int>(1, 120));
  const int limit = pmarsLengthLimit(s);

  // A listing in pMARS's form, of instructions drawn here.
  const char* opcodes[] = {"DAT", "MOV", "SPL", "JMP", "DJN", "SEQ", "LDP"};
  const char* modifiers[] = {"A", "B", "AB", "BA", "F", "X", "I"};
  const char modes[] = "#$@<>*{}";
  const int count = in.ConsumeIntegralInRange<int>(1, 110);
  const int start = in.ConsumeIntegralInRange<int>(0, count - 1);
  std::vector<AssembledInstruction> drawn;
  std::string name = in.ConsumeRandomLengthString(20);
  for (char& c : name)
    if (c == '\n' || c == '\r') c = '_';  // a name is one line
  std::string listing =
      "Program \"" + name + "\" (length " + std::to_string(count) + ") by \"x\"\n\n       ORG      START\n";
  for (int i = 0; i < count; ++i) {
    AssembledInstruction a;
    const char* op = opcodes[in.ConsumeIntegralInRange<int>(0, 6)];
    const char* m = modifiers[in.ConsumeIntegralInRange<int>(0, 6)];
    a.aMode = modes[in.ConsumeIntegralInRange<int>(0, 7)];
    a.bMode = modes[in.ConsumeIntegralInRange<int>(0, 7)];
    a.aNumber = in.ConsumeBool() ? in.ConsumeIntegralInRange<long long>(-5, 5)
                                 : in.ConsumeIntegralInRange<long long>(-(core - 1) / 2, core / 2);
    a.bNumber = in.ConsumeIntegralInRange<long long>(-(core - 1) / 2, core / 2);
    char line[128];
    std::snprintf(line, sizeof line, "%-6s %s.%-2s %c%6lld, %c%6lld     \n", i == start ? "START" : "", op, m, a.aMode,
                  a.aNumber, a.bMode, a.bNumber);
    listing += line;
    drawn.push_back(a);
  }
  listing += "\n";
  std::optional<Listing> parsed = parseListing(listing);
  FUZZ_CHECK(parsed);
  FUZZ_CHECK(parsed->instructions.size() == drawn.size());
  FUZZ_CHECK(parsed->start == static_cast<std::size_t>(start));
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    FUZZ_CHECK(parsed->instructions[i].aMode == drawn[i].aMode && parsed->instructions[i].aNumber == drawn[i].aNumber);
    FUZZ_CHECK(parsed->instructions[i].bMode == drawn[i].bMode && parsed->instructions[i].bNumber == drawn[i].bNumber);
  }

  // Any text at all, or the listing with bytes of the input mixed in.
  std::string output = in.ConsumeBool() ? listing : in.ConsumeRandomLengthString(4000);
  if (in.ConsumeBool() && !output.empty()) output[in.ConsumeIntegralInRange<std::size_t>(0, output.size() - 1)] = '\0';
  const std::string errors = in.ConsumeRandomLengthString(200);
  ImportOutcome outcome = importedCode(s, output, errors);
  if (!outcome.code) {
    FUZZ_CHECK(!outcome.refusal.reason.empty());
    for (char c : outcome.refusal.reason) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    return 0;
  }
  const std::vector<std::string>& lines = outcome.code->lines;
  FUZZ_CHECK(!lines.empty());
  FUZZ_CHECK(static_cast<int>(lines.size()) <= limit);
  std::string text = ";Kestrune Warrior\r\n;name AbAb\r\n;assert 1\r\n";
  for (const std::string& l : lines) {
    FUZZ_CHECK(isLayoutLine(l));
    text += l + "\r\n";
  }
  FUZZ_CHECK(!warriorFormatProblem(text + "end\r\n"));
  // The listing drawn here, taken in as it is: every number the same modulo the core size.
  if (output == listing && !outcome.code->jumpAdded && !outcome.code->jumpReplaced) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      FUZZ_CHECK(mod(fieldValue(lines[i], kANumberColumn), core) == mod(drawn[i].aNumber, core));
      FUZZ_CHECK(mod(fieldValue(lines[i], kBNumberColumn), core) == mod(drawn[i].bNumber, core));
    }
  }
  return 0;
}
