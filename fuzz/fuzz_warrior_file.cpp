// The warrior file readers on any file: the name is at most four characters and the lineage code its
// first two, a cell is empty for both or for neither, instruction lines come only from a file that has
// its "end" line; and a file written as the program writes warriors reads back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"

using namespace kestrune;
using kestrune::fuzzing::putFile;

namespace {

bool hasLineEnd(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

void checkAnyFile(const std::string& content) {
  putFile("warcode/Ab.red", content);
  auto name = readWarriorName("warcode/AB.RED");
  auto lineage = readLineageCode("warcode/Ab.red");
  FUZZ_CHECK(name.has_value() == lineage.has_value());
  if (name) {
    FUZZ_CHECK(name->size() <= 4 && !hasLineEnd(*name));
    FUZZ_CHECK(*lineage == name->substr(0, 2));
  }
  auto lines = readInstructionLines("warcode/ab.red");
  // The whole file split into lines gives the same answer, within what a warrior can hold.
  {
    std::vector<std::string> all = splitLines(content);
    std::optional<std::vector<std::string>> expected;
    std::vector<std::string> body;
    for (std::size_t i = 3; i < all.size(); ++i) {
      if (all[i] == "end") {
        expected = body;
        break;
      }
      if (all[i].size() > kLongestLine || body.size() == kMostInstructionLines) break;
      body.push_back(all[i]);
    }
    FUZZ_CHECK(lines == expected);
  }
  if (lines) {
    std::vector<std::string> all = splitLines(content);
    FUZZ_CHECK(all.size() >= 4 + lines->size());
    FUZZ_CHECK(all[3 + lines->size()] == "end");
    for (std::size_t i = 0; i < lines->size(); ++i) {
      FUZZ_CHECK((*lines)[i] == all[3 + i]);
      FUZZ_CHECK((*lines)[i] != "end" && !hasLineEnd((*lines)[i]));
    }
  }
}

void checkWrittenWarrior(FuzzedDataProvider& in) {
  std::string name = in.ConsumeBytesAsString(4);
  for (char& c : name)
    if (c == ',' || c == '\r' || c == '\n') c = 'x';
  std::vector<std::string> body;
  std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 100);
  for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    std::string line = in.ConsumeRandomLengthString(40);
    for (char& c : line)
      if (c == '\r' || c == '\n') c = ' ';
    if (line == "end") line = "end ";
    body.push_back(line);
  }
  std::vector<std::string> lines;
  writeWarriorHeader(lines, name);
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("end");
  writeLinesAtomic("warcode/Cd.red", lines);
  auto readName = readWarriorName("warcode/Cd.red");
  FUZZ_CHECK(readName && *readName == name);
  auto readBody = readInstructionLines("warcode/Cd.red");
  FUZZ_CHECK(readBody && *readBody == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  checkAnyFile(content);
  FuzzedDataProvider in(data, size);
  checkWrittenWarrior(in);
  return 0;
}
