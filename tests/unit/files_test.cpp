#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/LineReader.h"
#include "support/Fakes.h"

using namespace kestrune;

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
  { std::ofstream("warcode/aB.rEd") << "y"; }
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

// The evolution keeps the file of a removed warrior as a spare and writes the next newborn into it
// (retireFile): the names and contents are those of a delete and a new file, and only a regular file
// of the program's own with one name is ever written again.
TEST(Files, ARemovedFileIsWrittenAgainAsTheNextFileOfItsDirectory) {
  namespace fs = std::filesystem;
  fakes::TempDir dir;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Ab.red", std::string(1000, 'x'));
  ::chmod("warcode/Ab.red", 0600);
  struct stat before {};
  ASSERT_EQ(::stat("warcode/Ab.red", &before), 0);
  EXPECT_TRUE(retireFile("warcode/AB.RED"));
  EXPECT_FALSE(retireFile("warcode/AB.RED"));
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
  EXPECT_EQ(readFile("warcode/Ab.red"), std::nullopt);
  std::vector<std::string> names = listDirectory("warcode");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(isUnfinishedWriteName(names[0])) << names[0];

  writeFileAtomic("warcode/Cd.red", "short\r\n");
  EXPECT_EQ(readFile("warcode/CD.RED"), "short\r\n");  // cut to its own length
  struct stat after {};
  ASSERT_EQ(::stat("warcode/Cd.red", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, written again
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Cd.red"});

  // A second name of the file elsewhere: deleted as usual, never written again.
  fs::create_hard_link("warcode/Cd.red", "copy.red");
  EXPECT_TRUE(retireFile("warcode/Cd.red"));
  EXPECT_TRUE(listDirectory("warcode").empty());
  writeFileAtomic("warcode/Ef.red", "new\r\n");
  EXPECT_EQ(readFile("copy.red"), "short\r\n");
  // A link: the link goes, what it leads to stays.
  fs::create_symlink("../copy.red", "warcode/Gh.red");
  EXPECT_TRUE(retireFile("warcode/Gh.red"));
  EXPECT_FALSE(fs::is_symlink("warcode/Gh.red"));
  EXPECT_EQ(readFile("copy.red"), "short\r\n");
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ef.red"});

  // A write into a spare that fails leaves neither the spare nor the new file.
  EXPECT_TRUE(retireFile("warcode/Ef.red"));
  {
    InjectedWriteFault full([](const std::string&) { return ENOSPC; });
    EXPECT_THROW(writeFileAtomic("warcode/Ij.red", "child\r\n"), IoError);
  }
  EXPECT_TRUE(listDirectory("warcode").empty());

  // What is still kept is deleted on request.
  writeFileAtomic("warcode/Kl.red", "a\r\n");
  writeFileAtomic("warcode/Mn.red", "b\r\n");
  EXPECT_TRUE(retireFile("warcode/Kl.red"));
  EXPECT_TRUE(retireFile("warcode/Mn.red"));
  EXPECT_EQ(listDirectory("warcode").size(), 2u);
  EXPECT_EQ(dropSpareFiles(), 2);
  EXPECT_TRUE(listDirectory("warcode").empty());
  EXPECT_EQ(dropSpareFiles(), 0);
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
