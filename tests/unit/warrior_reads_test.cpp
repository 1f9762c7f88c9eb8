/*
 * Checks that WarriorReads gives the same answers as the direct file readers while reading an
 * unchanged file less often. A result is kept once the file's last change lies far enough in the
 * past, and a later change to the file or its path must bring a new read. The clock can be passed
 * in, so some tests fix the time while others wait on the real one; fileReads tells whether an
 * answer came from disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "genome/WarriorReads.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

std::string warriorText(const std::string& name) {
  return ";Kestrune Warrior\r\n;name " + name + "\r\n;assert 1\r\nmov.i  $ 0 , $ 1   \r\nend\r\n";
}

std::int64_t changeTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Seconds and nanoseconds are joined into one count of nanoseconds. This is the inode's change
  // time, not its modification time.
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Writes over the file in place (same inode), then gives it back its modification time, as a tool
// that keeps times would.
void rewriteInPlace(const std::string& path, const std::string& text) {
  struct stat st;
  // The ASSERT macros return from the function they stand in, so this helper has to be void.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Access time comes first, modification time second, as futimens expects. The call puts both
  // back but the system still moves the change time on, so with equal size and inode that is the
  // trace left of the rewrite.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// Long enough that a file written before it counts as settled for the real clock.
void letSettle() { std::this_thread::sleep_for(std::chrono::nanoseconds(WarriorReads::kSettled + 10'000'000)); }

}  // namespace

TEST(WarriorReads, AnswersAsTheFileReadersDo) {
  fakes::TempDir dir;
  // Makes the last text longer than kNameWindow, so the start of that file is not the whole of it.
  const std::string longLine(kNameWindow, 'x');
  const std::vector<std::string> texts = {warriorText("AbCd"), warriorText("Ab"), ";Kestrune Warrior\r\n", "",
                                          ";a\r\n;name AbCd\r\n" + longLine + "\r\nend\r\n"};
  for (const std::string& text : texts) {
    writeFileAtomic("Aa.red", text);
    WarriorReads reads([] { return std::int64_t{1} << 62; });  // everything counts as settled
    // The first round fills the store and the second can answer from it; both must match a direct
    // read.
    for (int twice = 0; twice < 2; ++twice) {
      std::optional<WarriorStart> expected = readWarriorStart("Aa.red");
      std::optional<WarriorStart> got = reads.start("Aa.red");
      ASSERT_EQ(got.has_value(), expected.has_value()) << text;
      if (got) {
        EXPECT_EQ(got->name, expected->name);
        EXPECT_EQ(got->wholeText, expected->wholeText);
      }
      EXPECT_EQ(reads.name("Aa.red"), readWarriorName("Aa.red")) << text;
    }
  }
  WarriorReads reads;
  EXPECT_EQ(reads.start("missing.red"), std::nullopt);
  ::mkdir("Bb.red", 0755);
  EXPECT_EQ(reads.name("Bb.red"), std::nullopt);
}

TEST(WarriorReads, ASettledFileIsReadOnce) {
  fakes::TempDir dir;
  writeFileAtomic("Aa.red", warriorText("AaAa"));
  const std::int64_t changed = changeTime("Aa.red");
  WarriorReads reads([changed] { return changed + WarriorReads::kSettledSeconds + 1; });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reads.name("Aa.red"), "AaAa");
  EXPECT_EQ(reads.start("Aa.red")->wholeText, warriorText("AaAa"));
  EXPECT_EQ(reads.fileReads(), 1u);
}

TEST(WarriorReads, AFileReadWithinItsChangeTickIsReadAgain) {
  fakes::TempDir dir;
  writeFileAtomic("Aa.red", warriorText("AaAa"));
  const std::int64_t changed = changeTime("Aa.red");
  // The clock stands at the moment of the change, so the file's age is 0. A second write in the
  // same tick could leave the same change time, so the result may not be kept and both calls read.
  WarriorReads reads([changed] { return changed; });
  EXPECT_EQ(reads.name("Aa.red"), "AaAa");
  EXPECT_EQ(reads.name("Aa.red"), "AaAa");
  EXPECT_EQ(reads.fileReads(), 2u);
}

TEST(WarriorReads, AFileChangedFromOutsideIsReadAgain) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<std::string> name;
  };
  // Four-letter names keep the first three replacements at the same size, so size alone cannot
  // give them away. The cut to ten bytes leaves ";Kestrune " with no name line, so the name is
  // gone although the file remains.
  const std::vector<Case> cases = {
      {"rewritten in place, same size, same modification time", [] { rewriteInPlace("Aa.red", warriorText("ZzZz")); },
       "ZzZz"},
      {"replaced by another file of the same size",
       [] {
         writeFileAtomic("other.red", warriorText("YyYy"));
         ASSERT_EQ(std::rename("other.red", "Aa.red"), 0);
       },
       "YyYy"},
      {"a link to another file",
       [] {
         writeFileAtomic("other.red", warriorText("XxXx"));
         ASSERT_EQ(::unlink("Aa.red"), 0);
         ASSERT_EQ(::symlink("other.red", "Aa.red"), 0);
       },
       "XxXx"},
      {"removed", [] { ASSERT_TRUE(removeFile("Aa.red")); }, std::nullopt},
      {"cut short", [] { ASSERT_EQ(::truncate("Aa.red", 10), 0); }, std::nullopt},
  };
  for (const Case& c : cases) {
    fakes::TempDir dir;
    writeFileAtomic("Aa.red", warriorText("AaAa"));
    // Without this wait the file would be too fresh to keep, and the two calls below would read it
    // twice.
    letSettle();
    WarriorReads reads;
    EXPECT_EQ(reads.name("Aa.red"), "AaAa");
    EXPECT_EQ(reads.name("Aa.red"), "AaAa");
    EXPECT_EQ(reads.fileReads(), 1u) << c.what;  // trusted from here on while unchanged
    c.change();
    EXPECT_EQ(reads.name("Aa.red"), c.name) << c.what;
    // Exactly one more read, also for the removed file, where the failed attempt counts.
    EXPECT_EQ(reads.fileReads(), 2u) << c.what;
  }
}
