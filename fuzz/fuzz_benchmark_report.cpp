// The benchmark report on any output file, any warrior name line and any benchmarkRounds: the report
// or the no-scores message is shown and one key is waited for, every opponent is fought once with
// the warrior and the opponent as single arguments, and the output file is deleted only after a
// complete report.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "simulator/Benchmark.h"
#include "support/Fakes.h"
#include "ui/BenchmarkScreen.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::fuzzDirectory();
  std::filesystem::remove_all("bench");
  std::filesystem::remove("temp$tst.out");
  fakes::Harness h;
  Settings& s = h.app.settings;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: s.benchmarkRounds = 20; break;
    case 1: s.benchmarkRounds = static_cast<float>(in.ConsumeIntegralInRange<int>(-5, 200)); break;
    case 2: s.benchmarkRounds = in.ConsumeFloatingPointInRange<float>(-1e6f, 1e6f); break;
    default: s.benchmarkRounds = in.ConsumeFloatingPoint<float>(); break;
  }
  if (!std::isfinite(s.benchmarkRounds)) s.benchmarkRounds = 20;  // not a valid setting
  s.benchmarkMask = "bench/*.red";
  int opponents = in.ConsumeIntegralInRange<int>(0, 3);
  std::filesystem::create_directory("bench");
  for (int i = 0; i < opponents; ++i) fuzzing::putFile("bench/o" + std::to_string(i) + ".red", "jmp 0\n");
  std::string nameLine = in.ConsumeRandomLengthString(24);
  fuzzing::putFile("warcode/Ab.red", ";Kestrune Warrior\r\n" + nameLine + "\r\n;assert 1\r\njmp 0\r\nend\r\n");

  // The runs end in any order, up to four at once; each answers its share of the fuzzed output.
  h.pool.setCapacity(in.ConsumeIntegralInRange<int>(1, 4));
  std::string output = in.ConsumeRemainingBytesAsString();
  std::size_t share = opponents > 0 ? output.size() / static_cast<std::size_t>(opponents) + 1 : 0, given = 0;
  int battles = 0;
  h.pool.order = fakes::FakeRunPool::Order::Shuffled;
  h.pool.act = [&](const Command& c) {
    ++battles;
    LaunchPlan plan = planLaunch(c);
    FUZZ_CHECK(!plan.viaShell && plan.argv.size() >= 2);
    FUZZ_CHECK(plan.argv[plan.argv.size() - 2] == "warcode/Ab.red");
    FUZZ_CHECK(plan.argv.back() == "bench/o" + std::to_string(battles - 1) + ".red");
    FUZZ_CHECK(plan.stdoutPath == "temp$tst.out" && plan.appendStdout);
    std::string chunk = output.substr(std::min(given, output.size()), share);
    given += share;
    return chunk;
  };
  h.console.onPoll = [] { return std::optional<Key>(); };
  h.console.press(Key::character('x'));
  benchmarkWarrior(h.app, "warcode/Ab.red");
  FUZZ_CHECK(h.console.keys.empty());
  FUZZ_CHECK(battles == (s.benchmarkRounds > 0 ? opponents : 0));

  // The last line is the adjusted score of a complete report, or the prompt alone below the
  // no-scores message or the closing rule (fuzzed report rows may hold any text themselves).
  const ScreenModel& screen = h.screen();
  const int row = screen.cursorRow();
  std::string last = screen.rowTextTrimmed(row);
  FUZZ_CHECK(last.size() >= 17 && last.compare(last.size() - 17, 17, "  (press any key)") == 0);
  bool adjusted = last.rfind("Adjusted Score:", 0) == 0;
  if (adjusted) {
    FUZZ_CHECK(!readFile("temp$tst.out"));
  } else {
    FUZZ_CHECK(last == "  (press any key)" && row > 1);
    std::string above = screen.rowTextTrimmed(row - 1);
    FUZZ_CHECK(above == "No scores, check test directory" ||
               above == "--------         ------    -------    ---------=---------=---------=---------=");
  }
  if (battles == 0) FUZZ_CHECK(!adjusted);
  return 0;
}
