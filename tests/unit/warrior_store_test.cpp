// The store's spares and the warriors it sets aside (StoreFiles): what a delete, a new file and a
// put back look like to whatever reads the directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "evolution/StoreFilesInternal.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"
#include "support/FileChecks.h"
#include "support/FileFaults.h"

using namespace kestrune;
using kestrune::fakes::modeOf;
using kestrune::fakes::RefusedUnnamedFiles;
using kestrune::fakes::unfinishedWrites;
using kestrune::fakes::UnnamedFileStep;

// The evolution keeps the file of a removed warrior as a spare and writes the next newborn into it
// (StoreFiles::retire): the names and contents are those of a delete and a new file, and only a regular file
// of the program's own with one name is ever written again. The same where the system makes no
// unnamed files.
TEST(WarriorStore, ARemovedFileIsWrittenAgainAsTheNextFileOfItsDirectory) {
  namespace fs = std::filesystem;
  for (const int refusal : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refusal);
    fakes::TempDir dir;
    StoreFiles files;
    RefusedUnnamedFiles refused([&](const std::string&, UnnamedFileStep) { return refusal; });
    makeDirectory("warcode");
    writeFileAtomic("warcode/Ab.red", std::string(1000, 'x'));
    ::chmod("warcode/Ab.red", 0600);
    struct stat before {};
    ASSERT_EQ(::stat("warcode/Ab.red", &before), 0);
    EXPECT_TRUE(files.retire("warcode/AB.RED"));
    EXPECT_FALSE(files.retire("warcode/AB.RED"));
    EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
    EXPECT_EQ(readFile("warcode/Ab.red"), std::nullopt);
    // Kept out of the warriors' directory, in the working directory.
    EXPECT_TRUE(listDirectory("warcode").empty());
    EXPECT_EQ(unfinishedWrites("."), 1u);

    writeFileAtomic("warcode/Cd.red", "short\r\n");
    EXPECT_EQ(readFile("warcode/CD.RED"), "short\r\n");  // cut to its own length
    struct stat after {};
    ASSERT_EQ(::stat("warcode/Cd.red", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, written again
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Cd.red"});
    EXPECT_EQ(unfinishedWrites("."), 0u);

    // A second name of the file elsewhere: deleted as usual, never written again.
    fs::create_hard_link("warcode/Cd.red", "copy.red");
    EXPECT_TRUE(files.retire("warcode/Cd.red"));
    EXPECT_TRUE(listDirectory("warcode").empty());
    writeFileAtomic("warcode/Ef.red", "new\r\n");
    EXPECT_EQ(readFile("copy.red"), "short\r\n");
    // A link: the link goes, what it leads to stays.
    fs::create_symlink("../copy.red", "warcode/Gh.red");
    EXPECT_TRUE(files.retire("warcode/Gh.red"));
    EXPECT_FALSE(fs::is_symlink("warcode/Gh.red"));
    EXPECT_EQ(readFile("copy.red"), "short\r\n");
    EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ef.red"});

    // A write into a spare that fails leaves neither the spare nor the new file.
    EXPECT_TRUE(files.retire("warcode/Ef.red"));
    {
      fakes::FileFaults full;
      full.failWritesWhere(fakes::fullDiskUnder(fs::current_path()));
      EXPECT_THROW(writeFileAtomic("warcode/Ij.red", "child\r\n"), IoError);
    }
    EXPECT_TRUE(listDirectory("warcode").empty());
    EXPECT_EQ(unfinishedWrites("."), 0u);

    // Of several spares, one that need not be cut is taken: the longest no longer than the new file,
    // else the shortest.
    writeFileAtomic("warcode/Big.red", std::string(900, 'b'));
    writeFileAtomic("warcode/Mid.red", std::string(60, 'm'));
    writeFileAtomic("warcode/Tiny.red", "t\r\n");
    auto inode = [](const char* path) {
      struct stat st {};
      EXPECT_EQ(::stat(path, &st), 0) << path;
      return st.st_ino;
    };
    const ino_t big = inode("warcode/Big.red"), mid = inode("warcode/Mid.red"), tiny = inode("warcode/Tiny.red");
    for (const char* name : {"warcode/Big.red", "warcode/Mid.red", "warcode/Tiny.red"}) EXPECT_TRUE(files.retire(name));
    writeFileAtomic("warcode/A.red", std::string(100, 'a'));
    EXPECT_EQ(inode("warcode/A.red"), mid);
    writeFileAtomic("warcode/B.red", std::string(50, 'b'));
    EXPECT_EQ(inode("warcode/B.red"), tiny);
    writeFileAtomic("warcode/C.red", "c\r\n");
    EXPECT_EQ(inode("warcode/C.red"), big);
    EXPECT_EQ(readFile("warcode/C.red"), "c\r\n");
    EXPECT_EQ(readFile("warcode/A.red"), std::string(100, 'a'));
    for (const char* name : {"warcode/A.red", "warcode/B.red", "warcode/C.red"}) EXPECT_TRUE(removeFile(name));

    // What is still kept is deleted on request.
    writeFileAtomic("warcode/Kl.red", "a\r\n");
    writeFileAtomic("warcode/Mn.red", "b\r\n");
    EXPECT_TRUE(files.retire("warcode/Kl.red"));
    EXPECT_TRUE(files.retire("warcode/Mn.red"));
    EXPECT_EQ(unfinishedWrites("."), 2u);
    EXPECT_EQ(files.dropSpares(), 2);
    EXPECT_TRUE(listDirectory("warcode").empty());
    EXPECT_EQ(unfinishedWrites("."), 0u);
    EXPECT_EQ(files.dropSpares(), 0);
  }
}

// A file set aside (a battle's removal decided before its turn) looks deleted, under every spelling,
// until it is put back whole; let go of, it is the spare the next new file is written into. Only a
// regular file of the program's own with one name is set aside, and a name taken meanwhile is not
// overwritten by putting back.
TEST(WarriorStore, AFileSetAsideIsGoneUntilItIsPutBackOrLetGoOf) {
  namespace fs = std::filesystem;
  fakes::TempDir dir;
  StoreFiles files;
  makeDirectory("warcode");
  writeFileAtomic("warcode/Ab.red", "warrior\r\n");
  ::chmod("warcode/Ab.red", 0600);
  ASSERT_EQ(resolvePath("warcode/AB.RED"), "warcode/Ab.red");  // the listing is current

  std::optional<SetAsideFile> aside = files.setAside("warcode/AB.RED");
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->path, "warcode/Ab.red");
  EXPECT_EQ(readFile("warcode/AB.RED"), std::nullopt);
  EXPECT_EQ(resolvePath("warcode/AB.RED"), "warcode/AB.RED");
  EXPECT_TRUE(listDirectory("warcode").empty());
  EXPECT_EQ(listDirectory("."), (std::vector<std::string>{aside->aside, "warcode"}));
  EXPECT_TRUE(isUnfinishedWriteName(aside->aside));
  EXPECT_FALSE(files.setAside("warcode/Ab.red"));  // nothing left to set aside

  ASSERT_TRUE(putBack(*aside));
  EXPECT_EQ(readFile("warcode/AB.RED"), "warrior\r\n");
  EXPECT_EQ(modeOf("warcode/Ab.red"), 0600u);
  EXPECT_EQ(listDirectory("warcode"), std::vector<std::string>{"Ab.red"});

  // A name taken meanwhile stays as it is; the file stays aside.
  aside = files.setAside("warcode/Ab.red");
  ASSERT_TRUE(aside);
  writeFileAtomic("warcode/Ab.red", "newborn\r\n");
  EXPECT_FALSE(putBack(*aside));
  EXPECT_EQ(readFile("warcode/Ab.red"), "newborn\r\n");
  EXPECT_EQ(readFile(aside->aside), "warrior\r\n");

  // Let go of, it is written again as the next new file.
  struct stat before {};
  ASSERT_EQ(::stat(aside->aside.c_str(), &before), 0);
  files.letGoOf(*aside);
  writeFileAtomic("warcode/Cd.red", "child\r\n");
  struct stat after {};
  ASSERT_EQ(::stat("warcode/Cd.red", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(readFile("warcode/CD.RED"), "child\r\n");
  EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"Ab.red", "Cd.red"}));

  // A second name of the file, a link: never set aside, left where they are.
  fs::create_hard_link("warcode/Cd.red", "copy.red");
  EXPECT_FALSE(files.setAside("warcode/Cd.red"));
  fs::create_symlink("../copy.red", "warcode/Ef.red");
  EXPECT_FALSE(files.setAside("warcode/Ef.red"));
  EXPECT_TRUE(fs::is_symlink("warcode/Ef.red"));
  EXPECT_EQ(readFile("warcode/Cd.red"), "child\r\n");
  EXPECT_EQ(files.dropSpares(), 0);
}

// The hidden names carry the PID of the process that makes them, in a child made by fork too (which
// would otherwise take its parent's names, kept from before the fork).
TEST(WarriorStore, HiddenNamesCarryThePidOfTheProcessThatMakesThem) {
  fakes::TempDir dir;
  StoreFiles files;
  makeDirectory("warcode");
  auto pidOf = [](const std::string& hidden) {
    const std::size_t start = std::string(kTempFilePrefix).size();
    return hidden.substr(start, hidden.find('-', start) - start);
  };
  EXPECT_EQ(pidOf(files.writeHidden("warcode/Ab.red", "x\r\n", "Ab-")), std::to_string(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 2;
    try {
      StoreFiles own;
      const std::string hidden = own.writeHidden("warcode/Cd.red", "y\r\n", "Cd-");
      status = pidOf(hidden) == std::to_string(::getpid()) ? 0 : 1;
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Where the working directory cannot take the file of a removed warrior (its directory is on another
// file system), the file is kept beside the warriors, and comes back from there.
TEST(WarriorStore, ARemovedFileStaysInItsDirectoryWhereTheWorkingDirectoryCannotTakeIt) {
  namespace fs = std::filesystem;
  fakes::TempDir dir;
  const fs::path elsewhere = fs::path("/dev/shm") / ("kestrune-files-test-" + std::to_string(::getpid()));
  std::error_code error;
  if (!fs::create_directory(elsewhere, error)) GTEST_SKIP() << "no /dev/shm to make a directory in";
  StoreFiles files;
  struct Cleanup {
    fs::path path;
    StoreFiles& files;
    ~Cleanup() {
      files.dropSpares();
      std::error_code e;
      fs::remove_all(path, e);
    }
  } cleanup{elsewhere, files};
  struct stat here {
  }, there{};
  ASSERT_EQ(::stat(".", &here), 0);
  ASSERT_EQ(::stat(elsewhere.c_str(), &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the file system of the working directory";
  fs::create_directory_symlink(elsewhere, "warcode");
  writeFileAtomic("warcode/Ab.red", "ab\r\n");
  writeFileAtomic("warcode/Cd.red", "cd\r\n");

  std::optional<SetAsideFile> aside = files.setAside("warcode/AB.RED");
  ASSERT_TRUE(aside);
  EXPECT_EQ(fs::path(aside->aside).parent_path(), "warcode");
  EXPECT_EQ(readFile("warcode/Ab.red"), std::nullopt);
  EXPECT_EQ(unfinishedWrites("warcode"), 1u);
  ASSERT_TRUE(putBack(*aside));
  EXPECT_EQ(readFile("warcode/AB.RED"), "ab\r\n");

  struct stat before {
  }, after{};
  ASSERT_EQ(::stat("warcode/Cd.red", &before), 0);
  EXPECT_TRUE(files.retire("warcode/Cd.red"));
  EXPECT_EQ(unfinishedWrites("warcode"), 1u);
  EXPECT_EQ(unfinishedWrites("."), 0u);
  writeFileAtomic("warcode/Ef.red", "ef\r\n");
  ASSERT_EQ(::stat("warcode/Ef.red", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(readFile("warcode/EF.RED"), "ef\r\n");
  EXPECT_EQ(listDirectory("warcode"), (std::vector<std::string>{"Ab.red", "Ef.red"}));
  EXPECT_EQ(files.dropSpares(), 0);
}
