// Huge files under warrior names: every reader takes only what it needs, so the memory it uses stays
// small whatever the file's size. Each reader runs in a child process whose peak memory is measured
// (getrusage) above what the child held when it started.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "base/DefaultsFile.h"
#include "base/Failures.h"
#include "genome/Reproduction.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "simulator/Benchmark.h"
#include "support/Evolve.h"
#include "support/Fakes.h"
#include "ui/BenchmarkScreen.h"
#include "ui/GridScreen.h"
#include "ui/Tools.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;

namespace {

constexpr std::size_t kHugeSize = 32u << 20;  // 32 MiB
// What a reader may add to the memory it started with: well below the file's size (a reader that
// held the whole file would add at least that), with room for the code pages and allocator regions
// a child touches first (about 2 MiB, 4 MiB under the address sanitizer).
constexpr long kAllowedGrowthKiB = 12 * 1024;

const std::string kLine = "mov.i  $ 123 , @-4   ";

long peakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `work` in a child process; answers how far the child's peak memory rose above what it held
// when it started, in KiB (-1 when the child did not report). Whatever `work` throws ends it.
long peakGrowthKiB(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const long before = peakKiB();
    try {
      work();
    } catch (...) {
    }
    const long growth = peakKiB() - before;
    ssize_t written = ::write(fds[1], &growth, sizeof growth);
    ::_exit(written == sizeof growth ? 0 : 1);
  }
  ::close(fds[1]);
  long growth = -1;
  if (pid < 0 || ::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return growth;
}

std::string header(const std::string& name) { return ";Kestrune Warrior\r\n;name " + name + "\r\n;assert 1\r\n"; }

// A file of `start`, then instruction lines up to kHugeSize, then `tail`.
void writeHuge(const std::string& path, const std::string& start, const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  out << start;
  std::string block;
  while (block.size() < (1u << 20)) block += kLine + "\r\n";
  for (std::size_t done = 0; done < kHugeSize; done += block.size()) out << block;
  out << tail;
}

class HugeFiles : public ::testing::Test {
 protected:
  TempDir dir;
  Harness h;

  void SetUp() override {
    makeDirectory("warcode");
    h.random.fallback = 0.5;
    h.app.settings.perfectCopyRate = 1;
  }
};

}  // namespace

// Millions of instruction lines and no end within what a warrior can hold: the reproduction stops
// reading there (the parent is no warrior: the reproduction error path), List reads the lines it can
// show, the name comes from the first lines.
TEST_F(HugeFiles, EndlessInstructionLines) {
  writeHuge("warcode/Ab.red", header("AbAb"), "end\r\n");

  EXPECT_EQ(readWarriorName("warcode/Ab.red"), "AbAb");
  EXPECT_LT(peakGrowthKiB([] { readWarriorName("warcode/Ab.red"); }), kAllowedGrowthKiB);
  EXPECT_EQ(readInstructionLines("warcode/Ab.red"), std::nullopt);

  h.console.press(Key::character(kKeyEsc));
  listWarrior(h.app, "warcode/Ab.red");
  EXPECT_EQ(h.screen().rowTextTrimmed(4), kLine.substr(0, 18));
  EXPECT_EQ(h.screen().rowTextTrimmed(24), "-- more --");
  EXPECT_LT(peakGrowthKiB([this] {
              h.console.press(Key::character(kKeyEsc));
              listWarrior(h.app, "warcode/Ab.red");
            }),
            kAllowedGrowthKiB);

  EXPECT_LT(peakGrowthKiB([this] {
              h.console.press(Key::character(' '));
              benchmarkWarrior(h.app, "warcode/Ab.red");
            }),
            kAllowedGrowthKiB);
  EXPECT_LT(peakGrowthKiB([this] { drawGridScreen(h.app); }), kAllowedGrowthKiB);

  EXPECT_LT(peakGrowthKiB([this] { fakes::evolveOnce(h, Cell{1, 2}, Cell{1, 3}); }), kAllowedGrowthKiB);
  // The reproduction error path deleted the parent in the child process: once more, as it is.
  writeHuge("warcode/Ab.red", header("AbAb"), "end\r\n");
  try {
    fakes::evolveOnce(h, Cell{1, 2}, Cell{1, 3});
    ADD_FAILURE() << "the reproduction went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.lines(), std::vector<std::string>{"Repro error, deleting AbAb AbAc"});
  }
}

// A sound warrior followed by a huge tail after its end line: the reproduction reads up to the end
// line only and copies the warrior.
TEST_F(HugeFiles, HugeTailAfterTheEndLine) {
  writeHuge("warcode/Ab.red", header("AbAb") + kLine + "\r\nend\r\n", "");
  EXPECT_EQ(readInstructionLines("warcode/Ab.red"), std::vector<std::string>{kLine});
  EXPECT_LT(peakGrowthKiB([this] { fakes::evolveOnce(h, Cell{1, 2}, Cell{1, 3}); }), kAllowedGrowthKiB);
  EXPECT_EQ(fakes::evolveOnce(h, Cell{1, 2}, Cell{1, 3}), Next::MainScreen);
  EXPECT_EQ(readFile("warcode/Ac.red"), header("AbAc") + kLine + "\r\nend\r\n");
}

// One line of 32 MiB with no line end (a sparse file): the name is not within the lines it is
// looked for in (an empty cell), List shows the line cut, the reproduction finds no warrior.
TEST_F(HugeFiles, OneHugeLine) {
  {
    std::ofstream out("warcode/Ab.red", std::ios::binary);
    out << "x";
  }
  ASSERT_EQ(::truncate("warcode/Ab.red", static_cast<off_t>(kHugeSize)), 0);

  EXPECT_EQ(readWarriorName("warcode/Ab.red"), std::nullopt);
  EXPECT_EQ(readInstructionLines("warcode/Ab.red"), std::nullopt);
  EXPECT_LT(peakGrowthKiB([] { readInstructionLines("warcode/Ab.red"); }), kAllowedGrowthKiB);
  EXPECT_LT(peakGrowthKiB([this] {
              h.console.press(Key::character(kKeyEsc));
              listWarrior(h.app, "warcode/Ab.red");
            }),
            kAllowedGrowthKiB);
  EXPECT_LT(peakGrowthKiB([this] {
              h.console.press(Key::character(' '));
              benchmarkWarrior(h.app, "warcode/Ab.red");
            }),
            kAllowedGrowthKiB);
}

// A defaults file of one line of 32 MiB (a sparse file): bad data, found through a bounded buffer.
TEST_F(HugeFiles, OneHugeLineInTheDefaultsFile) {
  {
    std::ofstream out("kestrune.def", std::ios::binary);
    out << " 95 ";
  }
  ASSERT_EQ(::truncate("kestrune.def", static_cast<off_t>(kHugeSize)), 0);
  EXPECT_EQ(defaultsFileProblem(), "Bad data in kestrune.def file - correct or delete");
  EXPECT_LT(peakGrowthKiB([] { defaultsFileProblem(); }), kAllowedGrowthKiB);
  EXPECT_LT(peakGrowthKiB([this] {
              try {
                loadDefaults(h.app);
              } catch (const ProgramEnd&) {
              }
            }),
            kAllowedGrowthKiB);
}
