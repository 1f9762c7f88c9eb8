// The progress log's reader and its chart on any text and any directory name: the reader never fails
// but by refusing a file without the log's header; every row it takes is written back as it was read;
// the chart of the rows is UTF-8 without control characters (but its line ends), so it is always
// well-formed, whatever bytes the directory's name holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "base/Text.h"
#include "evolution/ProgressLog.h"
#include "ui/ProgressChart.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string title = in.ConsumeRandomLengthString(80);
  const bool withHeader = in.ConsumeBool();
  const std::string text =
      (withHeader ? progressLogHeader() + "\r\n" : std::string()) + in.ConsumeRemainingBytesAsString();
  std::vector<ProgressRow> rows;
  try {
    rows = readProgressRows("run.csv", text);
  } catch (const LogRefused& refused) {
    FUZZ_CHECK(refused.status == 2);
    FUZZ_CHECK(!withHeader);
    return 0;
  }
  for (const ProgressRow& r : rows) {
    const std::optional<ProgressRow> again = parseProgressRow(progressRowText(r));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(progressRowText(*again) == progressRowText(r));
  }
  const std::string svg = progressChartSvg(rows, title, title);
  for (std::size_t i = 0; i < svg.size();) {
    const std::optional<char32_t> ch = nextUtf8Character(svg, i);
    FUZZ_CHECK(ch.has_value());
    FUZZ_CHECK(*ch >= 0x20 || *ch == '\n');
    FUZZ_CHECK(*ch != 0x7F && *ch != 0xFFFE && *ch != 0xFFFF);
  }
  FUZZ_CHECK(svg.rfind("</svg>\n") == svg.size() - 7);
  return 0;
}
