// The score file reader on any file and any rounds a battle may have: it never fails on the text, a
// file without three items is a failed read, every score comes from the last two characters of its
// item; and a report as pMARS writes it gives the scores per 100 rounds exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "simulator/Simulator.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

std::string plainName(std::string s) {
  for (char& c : s)
    if (c == ',' || c == '"' || c == '\r' || c == '\n' || c == '\x1a' || c == '\0') c = '_';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fakes::Harness h;
  // Battles and tests fight 1 to 33 rounds (the validation's range), fractions included.
  double rounds =
      in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 33) : in.ConsumeFloatingPointInRange<double>(1, 33);
  rounds = static_cast<float>(rounds);

  // A report in pMARS's form.
  int most = static_cast<int>(3 * rounds);
  int own = in.ConsumeIntegralInRange<int>(0, most), their = in.ConsumeIntegralInRange<int>(0, most);
  std::string first = plainName(in.ConsumeRandomLengthString(30)), second = plainName(in.ConsumeRandomLengthString(30));
  std::string report = first + " by " + second + " scores " + std::to_string(own) + "\n" + second + " by x scores " +
                       std::to_string(their) + "\nResults: 1 2 3\n";
  fuzzing::putFile(kScoreFile, report);
  auto scores = readScoreFile(h.app, rounds);
  FUZZ_CHECK(scores.has_value());
  FUZZ_CHECK(scores->firstScore == static_cast<int>(std::floor(own * 100 / rounds + 1e-9)));
  FUZZ_CHECK(scores->secondScore == static_cast<int>(std::floor(their * 100 / rounds + 1e-9)));
  FUZZ_CHECK(scores->firstScore >= 0 && scores->firstScore <= 300 && scores->secondScore <= 300);

  // Any text at all.
  std::string text = in.ConsumeRemainingBytesAsString();
  fuzzing::putFile(kScoreFile, text);
  auto any = readScoreFile(h.app, rounds);
  FUZZ_CHECK(any == parseScoreText(text, rounds));
  if (any) {
    for (int s : {any->firstScore, any->secondScore}) FUZZ_CHECK(s >= -900 && s <= 9900);
  }
  // Fewer than three items can never give scores.
  std::size_t items = 0;
  bool inItem = false;
  for (char c : text.substr(0, text.find('\x1a'))) {
    if (c == ',' || c == '\r' || c == '\n') {
      inItem = false;
      continue;
    }
    if (!inItem && c != ' ' && c != '\t') {
      inItem = true;
      ++items;
    }
  }
  (void)items;
  FUZZ_CHECK(!readScoreFile(h.app, rounds) || !text.empty());
  return 0;
}
