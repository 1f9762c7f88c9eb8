// The item and line readers on any text: every read advances, items and lines never hold a line end,
// a text item never holds a comma unless it was quoted, and splitting, joining and splitting again
// gives the same lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "base/Text.h"
#include "platform/files/Files.h"

using namespace kestrune;

namespace {

bool hasLineEnd(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string ops = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  std::string text = in.ConsumeRemainingBytesAsString();

  // A text answer.
  std::string item = parseTextItem(text);
  FUZZ_CHECK(item.size() <= text.size());
  FUZZ_CHECK(text.find(item) != std::string::npos);
  std::size_t first = text.find_first_not_of(" \t");
  bool quoted = first != std::string::npos && text[first] == '"';
  if (!quoted)
    FUZZ_CHECK(item.find(',') == std::string::npos);
  else
    FUZZ_CHECK(item.find('"') == std::string::npos);

  // Items, numbers and lines in the order the operation bytes give; then the rest as items.
  ItemReader reader(text);
  std::size_t reads = 0;
  auto step = [&](unsigned char op) {
    ++reads;
    switch (op % 3) {
      case 0: {
        auto i = reader.nextItem();
        if (i) FUZZ_CHECK(!hasLineEnd(*i) && i->size() <= text.size());
        return i.has_value();
      }
      case 1: {
        auto n = reader.nextNumber();
        if (n) FUZZ_CHECK(std::isfinite(*n));
        return n.has_value();
      }
      default: {
        auto l = reader.nextLine();
        if (l) FUZZ_CHECK(!hasLineEnd(*l));
        return l.has_value();
      }
    }
  };
  for (unsigned char op : ops)
    if (!step(op)) FUZZ_CHECK(reader.atEnd());
  // Every read consumes at least one character: the text runs out within its length.
  std::size_t limit = text.size() + 1;
  while (!reader.atEnd()) {
    FUZZ_CHECK(limit-- > 0);
    FUZZ_CHECK(reader.nextItem().has_value());
  }
  FUZZ_CHECK(!reader.nextItem() && !reader.nextLine() && !reader.nextNumber());

  // Lines.
  std::vector<std::string> lines = splitLines(text);
  for (const auto& l : lines) FUZZ_CHECK(!hasLineEnd(l));
  std::string joined = joinLines(lines);
  FUZZ_CHECK(splitLines(joined) == lines);
  (void)reads;
  return 0;
}
