#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "evolution/StoreFilesInternal.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"
#include "support/Fakes.h"
#include "support/FileChecks.h"
#include "support/FileFaults.h"

using namespace kestrune;
using kestrune::fakes::modeOf;
using kestrune::fakes::RefusedUnnamedFiles;
using kestrune::fakes::unfinishedWrites;
using kestrune::fakes::UnnamedFileStep;

TEST(Files, NamesMatchWithoutRegardToCase) {
  fakes::TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Ab.red", "x\r\n");
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");
  EXPECT_EQ(resolvePath("WARCODE/ab.red"), "warcode/Ab.red");
  EXPECT_TRUE(canOpenForReading("warcode/AB.RED"));
  EXPECT_EQ(readFile("warcode/aB.Red"), "x\r\n");
  // Writing under another spelling replaces the existing file rather than adding a second one.
  writeFileAtomic("warcode/AB.RED", "y\r\n");
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ab.red"});
  EXPECT_TRUE(removeFile("warcode/AB.red"));
  EXPECT_FALSE(removeFile("warcode/AB.red"));
  EXPECT_TRUE(listDirectory("warcode").empty());
}

TEST(Files, LinesAcceptEveryLineEnd) {
  EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(splitLines("").empty());
  EXPECT_EQ(joinLines({"a", "b"}), "a\r\nb\r\n");
}

TEST(Files, OnlyRegularFilesAreRead) {
  fakes::TempDir dir;
  makeDirectory("d");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  EXPECT_EQ(readFile("d"), std::nullopt);
  EXPECT_EQ(readFile("fifo"), std::nullopt);  // must not block
  EXPECT_FALSE(canOpenForReading("fifo"));
  EXPECT_EQ(readFile("missing"), std::nullopt);
  EXPECT_THROW(writeFileAtomic("d", "x"), IoError);
  EXPECT_THROW(writeFileAtomic("nodir/x", "x"), IoError);
  EXPECT_FALSE(removeFile("d"));
}

TEST(Files, AtomicWriteLeavesNoTemporaryFile) {
  fakes::TempDir dir;
  writeFileAtomic("f.txt", "one");
  writeFileAtomic("f.txt", "two");
  EXPECT_EQ(readFile("f.txt"), "two");
  EXPECT_EQ(listDirectory("."), std::vector<std::string>{"f.txt"});
}

TEST(Files, CaseLookupsFollowEveryChangeOfTheDirectory) {
  fakes::TempDir dir;
  makeDirectory("warcode");
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");  // nothing there yet
  // The program's own writes and deletes.
  writeFileAtomic("warcode/Ab.red", "x\r\n");
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");
  EXPECT_TRUE(removeFile("warcode/AB.RED"));
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
  // Files made and removed by others (the directory's time moves on in between).
  struct timespec later[2] = {{0, UTIME_OMIT}, {1, 0}};
  {
    std::ofstream("warcode/aB.rEd") << "y";
  }
  ::utimensat(AT_FDCWD, "warcode", later, 0);
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/aB.rEd");
  // Two spellings of one name: removing the one found leaves the other to be found.
  { std::ofstream("warcode/Ab.red") << "z"; }
  later[1] = {2, 0};
  ::utimensat(AT_FDCWD, "warcode", later, 0);
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");
  EXPECT_TRUE(removeFile("warcode/Ab.red"));
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/aB.rEd");
  ::unlink("warcode/aB.rEd");
  later[1] = {3, 0};
  ::utimensat(AT_FDCWD, "warcode", later, 0);
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
}

// Two spellings of one directory (here a link to it) keep listings of their own. A change made
// through one of them is seen through the other even where the directory's time stays where it was
// (two changes within one tick of a coarse clock).
TEST(Files, AChangeThroughOneSpellingOfADirectoryIsSeenThroughAnother) {
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a file written", [] { writeFileAtomic("warcode/Ab.red", "x\r\n"); }},
      {"a directory made", [] { makeDirectory("warcode/Ab.red"); }},
  };
  for (const auto& [what, change] : changes) {
    fakes::TempDir dir;
    makeDirectory("warcode");
    ASSERT_EQ(::symlink("warcode", "alias"), 0);
    EXPECT_EQ(resolvePath("alias/AB.RED"), "alias/AB.RED");
    EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
    struct stat st {};
    ASSERT_EQ(::stat("warcode", &st), 0);
    change();
    const struct timespec same[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "warcode", same, 0), 0);
    EXPECT_EQ(resolvePath("alias/AB.RED"), "alias/Ab.red") << what;
  }
}

// A listing that is behind although the directory's time has not moved (two changes within one tick
// of a coarse clock): a name it holds that is gone is found out by the look at it, and the listing is
// read again rather than kept. A file it does not hold yet is found by a durable write, which keeps
// the file's permission bits.
TEST(Files, AListingBehindTheDirectoryAtTheSameTimeIsReadAgain) {
  fakes::TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Ab.red", "x\r\n");
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");
  struct stat st {};
  auto withinTheSameTick = [&](const std::function<void()>& othersChange) {
    ASSERT_EQ(::stat("warcode", &st), 0);
    othersChange();
    const struct timespec same[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "warcode", same, 0), 0);
  };
  withinTheSameTick([] { ::unlink("warcode/Ab.red"); });
  writeFileAtomic("warcode/AB.RED", "y\r\n");
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"AB.RED"});
  EXPECT_EQ(resolvePath("warcode/Ab.red"), "warcode/AB.RED");
  EXPECT_EQ(readFile("warcode/ab.red"), "y\r\n");

  EXPECT_EQ(resolvePath("warcode/KESTRUNE.DAT"), "warcode/KESTRUNE.DAT");
  withinTheSameTick([] {
    std::ofstream("warcode/kestrune.dat") << "theirs";
    ::chmod("warcode/kestrune.dat", 0600);
  });
  writeFileAtomic("warcode/kestrune.dat", " 1 \r\n", WriteOptions{.durable = true});
  EXPECT_EQ(readFile("warcode/kestrune.dat"), " 1 \r\n");
  EXPECT_EQ(modeOf("warcode/kestrune.dat"), 0600u);
}

// The files the program writes for itself (the score file, the benchmark output) are read only
// under their own names and emptied only as regular files with no other name: a link, a FIFO or a
// second name of another file is neither followed, nor waited on, nor changed.
TEST(Files, OwnFilesAreReadAndEmptiedOnlyUnderTheirOwnNames) {
  namespace fs = std::filesystem;
  fakes::TempDir dir;
  makeDirectory("elsewhere");
  writeFileAtomic("elsewhere/notes.txt", "precious\n");
  writeFileAtomic("own.out", "scores\n");
  EXPECT_EQ(readOwnFile("OWN.OUT"), "scores\n");
  emptyFile("OWN.OUT");
  EXPECT_EQ(readOwnFile("own.out"), "");

  fs::create_symlink("elsewhere/notes.txt", "link.out");
  EXPECT_EQ(readOwnFile("link.out"), std::nullopt);
  EXPECT_EQ(readFile("link.out"), "precious\n");  // other files may be links
  emptyFile("link.out");
  ASSERT_EQ(::mkfifo("fifo.out", 0644), 0);
  EXPECT_EQ(readOwnFile("fifo.out"), std::nullopt);  // must not block
  emptyFile("fifo.out");                             // must not block
  int reader = ::open("fifo.out", O_RDONLY | O_NONBLOCK);
  emptyFile("fifo.out");
  ::close(reader);
  fs::create_hard_link("elsewhere/notes.txt", "second.out");
  emptyFile("second.out");
  EXPECT_EQ(readFile("elsewhere/notes.txt"), "precious\n");
  EXPECT_TRUE(fs::is_symlink("link.out"));
  EXPECT_TRUE(fs::is_fifo("fifo.out"));

  EXPECT_EQ(outputEntry("own.out"), OutputEntry::OwnFile);
  EXPECT_EQ(outputEntry("missing.out"), OutputEntry::Missing);
  EXPECT_EQ(outputEntry("link.out"), OutputEntry::NotAFile);
  EXPECT_EQ(outputEntry("fifo.out"), OutputEntry::NotAFile);
  EXPECT_EQ(outputEntry("elsewhere"), OutputEntry::NotAFile);
  EXPECT_EQ(outputEntry("second.out"), OutputEntry::SharedFile);
}

namespace {

// A umask for the length of a test.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// What the steps of unnamed files were asked about, each answered with the error of its case.
struct UnnamedSteps {
  int opens = 0;
  int links = 0;
};

struct Refusal {
  const char* what;
  UnnamedFileStep step;
  int error;        // 0: nothing refused
  bool remembered;  // the directory's new files go through temporary files from then on
};

const Refusal kRefusals[] = {
    {"unnamed files made", UnnamedFileStep::Open, 0, false},
    {"a file system without unnamed files", UnnamedFileStep::Open, EOPNOTSUPP, true},
    {"a kernel that does not know them", UnnamedFileStep::Open, EISDIR, true},
    {"a kernel that takes them for bad flags", UnnamedFileStep::Open, EINVAL, true},
    {"no /proc to link them by", UnnamedFileStep::Link, ENOENT, true},
    {"a link across file systems", UnnamedFileStep::Link, EXDEV, true},
    {"a name taken meanwhile", UnnamedFileStep::Link, EEXIST, false},
};

}  // namespace

// A new file is written whole under its name, with rw-r--r-- whatever the umask, and case lookups see
// it and its removal at once: as an unnamed file linked in, and where the system refuses that, through
// a temporary file. A refusal of the system's is remembered for the directory; no temporary file is
// ever left.
TEST(Files, NewFilesAreWholeWithTheUsualModeWhetherOrNotTheyAreMadeUnnamed) {
  namespace fs = std::filesystem;
  for (const Refusal& r : kRefusals) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
      SCOPED_TRACE(std::string(r.what) + ", umask " + std::to_string(mask));
      fakes::TempDir dir;
      StoreFiles files;
      Umask umask(mask);
      UnnamedSteps asked;
      RefusedUnnamedFiles refused([&](const std::string& d, UnnamedFileStep step) {
        EXPECT_EQ(d, "warcode/");
        ++(step == UnnamedFileStep::Open ? asked.opens : asked.links);
        return step == r.step ? r.error : 0;
      });
      makeDirectory("warcode");
      EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");  // the directory's listing is read
      const std::string text = "jmp 0\r\n" + std::string(5000, 'x') + "\r\n";
      writeFileAtomic("warcode/Ab.red", text);
      EXPECT_EQ(readFile("warcode/Ab.red"), text);
      EXPECT_EQ(modeOf("warcode/Ab.red"), 0644u);
      EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");
      EXPECT_EQ(asked.opens, 1);
      EXPECT_EQ(asked.links, r.step == UnnamedFileStep::Open && r.error ? 0 : 1);

      // A second new file asks again unless the refusal was the system's; replacing a file and a
      // durable write never ask.
      writeFileAtomic("warcode/CD.red", "cd\r\n");
      EXPECT_EQ(asked.opens, r.remembered ? 1 : 2);
      ::chmod("warcode/Ab.red", 0640);
      writeFileAtomic("warcode/AB.RED", "replaced\r\n");
      writeFileAtomic("warcode/kestrune.dat", " 1 \r\n", WriteOptions{.durable = true});
      EXPECT_EQ(asked.opens, r.remembered ? 1 : 2);
      EXPECT_EQ(readFile("warcode/ab.red"), "replaced\r\n");
      EXPECT_EQ(modeOf("warcode/Ab.red"), 0640u);
      EXPECT_EQ(modeOf("warcode/CD.red"), 0644u);
      EXPECT_EQ(modeOf("warcode/kestrune.dat"), 0644u);
      EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"Ab.red", "CD.red", "kestrune.dat"}));

      // Removals, seen at once; the files written after them are whole.
      EXPECT_TRUE(files.retire("warcode/cd.RED"));
      EXPECT_TRUE(removeFile("warcode/kestrune.DAT"));
      EXPECT_EQ(resolvePath("warcode/cd.RED"), "warcode/cd.RED");
      EXPECT_FALSE(canOpenForReading("warcode/Cd.red"));
      // The retired file is kept as a spare under an unfinished-write name (see the test above), and
      // the next new file is written into it.
      EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ab.red"});
      EXPECT_EQ(unfinishedWrites("."), 1u);
      writeFileAtomic("warcode/Ef.red", "ef\r\n");
      EXPECT_EQ(readFile("warcode/EF.RED"), "ef\r\n");
      EXPECT_EQ(modeOf("warcode/Ef.red"), 0644u);
      EXPECT_EQ(asked.opens, r.remembered ? 1 : 2);
      EXPECT_EQ(files.dropSpares(), 0);
      // With no spare left, new files are made unnamed again.
      writeFileAtomic("warcode/Gh.red", "gh\r\n");
      EXPECT_EQ(asked.opens, r.remembered ? 1 : 3);
      EXPECT_EQ(modeOf("warcode/Gh.red"), 0644u);
      EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"Ab.red", "Ef.red", "Gh.red"}));
      EXPECT_FALSE(fs::exists("warcode/cd.RED"));
    }
  }
}

// A name that appears while a new file is written (someone else's file, made between the look and
// the link) is replaced as any existing file is: the content is the new one, a link is replaced
// rather than followed, and a directory is refused. The same holds where the system makes no unnamed
// files; there the new file's permission bits were chosen before the name appeared, while a refused
// link has the name looked at again and keeps the bits of the file it replaces. Each with the
// directory's listing current when the write begins, and behind (the directory changed by others).
TEST(Files, ANameThatAppearsWhileANewFileIsWrittenIsReplaced) {
  namespace fs = std::filesystem;
  for (const auto& [refusal, behind] : {std::pair{0, false}, std::pair{0, true}, std::pair{EOPNOTSUPP, false}}) {
    SCOPED_TRACE(std::to_string(refusal) + (behind ? ", listing behind" : ""));
    fakes::TempDir dir;
    RefusedUnnamedFiles refused([&](const std::string&, UnnamedFileStep) { return refusal; });
    makeDirectory("warcode");
    writeFileAtomic("outside.txt", "keep\n");
    EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
    long seconds = 0;
    auto othersChange = [&] {
      if (!behind) return;
      const struct timespec times[2] = {{0, UTIME_OMIT}, {++seconds, 0}};
      ::utimensat(AT_FDCWD, "warcode", times, 0);
    };
    struct Case {
      const char* name;
      std::function<void(const std::string&)> appear;
      mode_t mode;
    };
    const Case cases[] = {
        {"Ab.red",
         [](const std::string& p) {
           std::ofstream(p) << "theirs";
           ::chmod(p.c_str(), 0600);
         },
         0600},
        {"Cd.red", [](const std::string& p) { fs::create_symlink("../outside.txt", p); }, 0644},
    };
    for (const Case& c : cases) {
      const std::string path = std::string("warcode/") + c.name;
      int writes = 0;
      fakes::FileFaults meanwhile;
      meanwhile.failWritesWhere([&](const std::string&, const std::string& data) {
        if (data == "ours\r\n" && writes++ == 0) c.appear(path);
        return 0;
      });
      othersChange();
      writeFileAtomic(path, "ours\r\n");
      EXPECT_EQ(readOwnFile(path), "ours\r\n") << c.name;
      EXPECT_EQ(modeOf(path), refusal ? 0644u : c.mode) << c.name;
    }
    EXPECT_EQ(readFile("outside.txt"), "keep\n");
    {
      fakes::FileFaults meanwhile;
      meanwhile.failWritesWhere([](const std::string&, const std::string& data) {
        if (data == "ours\r\n" && !fs::exists("warcode/Ef.red")) fs::create_directory("warcode/Ef.red");
        return 0;
      });
      othersChange();
      EXPECT_THROW(writeFileAtomic("warcode/Ef.red", "ours\r\n"), IoError);
    }
    EXPECT_TRUE(fs::is_directory("warcode/Ef.red"));
    EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"Ab.red", "Cd.red", "Ef.red"}));
    EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");
    EXPECT_EQ(resolvePath("warcode/cd.RED"), "warcode/Cd.red");
  }
}

// A new file whose write fails part way (a full disk) leaves nothing under its name, nor any
// temporary file, whether it was unnamed or not; the failure is the disk's.
TEST(Files, ANewFileWhoseWriteFailsLeavesNothing) {
  for (const int refusal : {0, EOPNOTSUPP, ENOENT}) {
    SCOPED_TRACE(refusal);
    fakes::TempDir dir;
    RefusedUnnamedFiles refused([&](const std::string&, UnnamedFileStep step) {
      return (refusal == ENOENT) == (step == UnnamedFileStep::Link) ? refusal : 0;
    });
    makeDirectory("warcode");
    EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
    {
      fakes::FileFaults full;
      full.failWritesWhere(fakes::fullDiskUnder(std::filesystem::current_path()));
      try {
        writeFileAtomic("warcode/Ab.red", std::string(3000, 'x'));
        ADD_FAILURE() << "the write went through";
      } catch (const IoError& e) {
        EXPECT_EQ(e.code(), kErrorDiskFull);
      }
    }
    EXPECT_TRUE(listDirectory("warcode").empty());
    EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
    EXPECT_FALSE(canOpenForReading("warcode/Ab.red"));
    writeFileAtomic("warcode/Ab.red", "x\r\n");  // the next one goes through
    EXPECT_EQ(readFile("warcode/AB.RED"), "x\r\n");
    EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ab.red"});
  }
}

// A file someone else makes under another spelling between two writes is replaced by the second,
// not joined by a second spelling: the look at the directory sees their change.
TEST(Files, AnotherSpellingMadeByOthersBetweenTwoWritesIsReplaced) {
  fakes::TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Xy.red", "x\r\n");
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
  { std::ofstream("warcode/aB.rEd") << "theirs"; }
  writeFileAtomic("warcode/Ab.red", "ours\r\n");
  EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"Xy.red", "aB.rEd"}));
  EXPECT_EQ(readFile("warcode/aB.rEd"), "ours\r\n");
  ::unlink("warcode/aB.rEd");
  EXPECT_EQ(readFile("warcode/AB.RED"), std::nullopt);
  writeFileAtomic("warcode/AB.RED", "new\r\n");
  EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"AB.RED", "Xy.red"}));
}

// A name that is there as written is taken as it is, even as a link that leads nowhere beside
// another spelling of it; a name that is not there finds its other spelling with one look.
TEST(Files, TheNameAsWrittenComesBeforeOtherSpellings) {
  namespace fs = std::filesystem;
  fakes::TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/AB.red", "file\r\n");
  fs::create_symlink("nowhere", "warcode/Ab.red");
  EXPECT_EQ(readFile("warcode/Ab.red"), std::nullopt);
  EXPECT_EQ(readFile("warcode/aB.red"), "file\r\n");
  EXPECT_EQ(readFile("WARCODE/AB.red"), "file\r\n");
  EXPECT_EQ(readFileStart("warcode/ab.RED", 3), "fil");
  EXPECT_EQ(readFileStart("warcode/ab.RED", 100), "file\r\n");
}

namespace {

std::vector<std::string> readLines(const std::string& path, std::size_t longest, std::vector<bool>* cut = nullptr) {
  LineReader reader(path, longest);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) {
    lines.push_back(line);
    if (cut) cut->push_back(reader.lastLineCut());
  }
  EXPECT_FALSE(reader.failed());
  return lines;
}

}  // namespace

// The line reader ends lines as splitLines does, also where a line end falls on the edge of its
// buffer (16 KiB), and cuts lines beyond its longest.
TEST(LineReader, LinesAsSplitLinesGivesThem) {
  fakes::TempDir dir;
  std::vector<std::string> texts = {"", "a", "a\r\nb\nc\rd", "a\r\n\r\n", "\r\r\n\n", "x\r"};
  for (std::size_t edge : {16383u, 16384u, 16385u})
    for (const char* end : {"\r\n", "\r", "\n", "\r\r\n"}) texts.push_back(std::string(edge, 'x') + end + "tail");
  texts.push_back(std::string(100000, 'y') + "\r\n" + std::string(40000, 'z'));
  for (const std::string& text : texts) {
    writeFileAtomic("t.txt", text);
    EXPECT_EQ(readLines("t.txt", text.size() + 1), splitLines(text)) << text.size();
  }

  writeFileAtomic("t.txt", "abcdef\r\nabc\r\n" + std::string(50000, 'q') + "\nabcd");
  std::vector<bool> cut;
  EXPECT_EQ(readLines("t.txt", 4, &cut), (std::vector<std::string>{"abcd", "abc", "qqqq", "abcd"}));
  EXPECT_EQ(cut, (std::vector<bool>{true, false, true, false}));
}

TEST(LineReader, OnlyRegularFilesAreRead) {
  fakes::TempDir dir;
  makeDirectory("d");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  for (const char* path : {"d", "fifo", "missing"}) {
    LineReader reader(path);  // must not block
    std::string line;
    EXPECT_FALSE(reader.isOpen()) << path;
    EXPECT_FALSE(reader.next(line)) << path;
    EXPECT_EQ(readFileStart(path, 10), std::nullopt) << path;
  }
  writeFileAtomic("f.txt", "0123456789");
  EXPECT_EQ(readFileStart("F.TXT", 4), "0123");
  EXPECT_EQ(readFileStart("f.txt", 100), "0123456789");
}
