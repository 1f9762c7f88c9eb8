// A warrior directory holding things the program never writes: a directory, links, a FIFO, an
// unreadable file, an empty file, a very long line and binary bytes under warrior names. Every such
// cell counts as empty (or, for a link to a readable warrior, as that warrior), nothing hangs, and
// nothing outside the working directory is written or deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "frame/Program.h"
#include "genome/WarriorFile.h"
#include "platform/Files.h"
#include "support/Fakes.h"
#include "ui/GridScreen.h"

using namespace kestrune;
using kestrune::fakes::Harness;
using kestrune::fakes::TempDir;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

std::string warriorText(const std::string& name) {
  return joinLines({";Kestrune Warrior", ";name " + name, ";assert 1", "jmp.b  $ 0   , $ 0   ", "end"});
}

// Every file under `dir` with its content (links as their target), to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) {
      files[e.path().string()] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[e.path().string()] = readFile(e.path().string()).value_or("?");
    } else {
      files[e.path().string()] = "(other)";
    }
  }
  return files;
}

class HostileWorkdir : public ::testing::Test {
 protected:
  TempDir work;
  fs::path outside;

  void SetUp() override {
    char tmpl[] = "/tmp/kestrune-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    outside = tmpl;
    put(outside / "outside.red", warriorText("ZzZz"));
    put(outside / "secret.txt", "not a warrior\n");

    makeDirectory("warcode");
    fs::create_directory("warcode/Aa.red");                           // a directory
    put("warcode/Aa.red/inner.red", warriorText("AaAa"));
    fs::create_symlink(outside / "outside.red", "warcode/Ab.red");    // a link to a warrior outside
    ASSERT_EQ(::mkfifo("warcode/Ac.red", 0644), 0);                   // a FIFO
    put("warcode/Ad.red", warriorText("AdAd"));                       // unreadable (for all but root)
    ::chmod("warcode/Ad.red", 0);
    fs::create_symlink("Ae.red", "warcode/Ae.red");                   // a link to itself: open fails
    put("warcode/Af.red", "");                                        // zero bytes
    put("warcode/Ag.red", std::string(1000000, 'x'));                 // a million characters, one line
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    put("warcode/Ah.red", binary + binary);                           // binary bytes
    fs::create_symlink(outside / "missing.red", "warcode/Ai.red");    // a dangling link
    put("warcode/Aj.red", warriorText("AjAj"));                       // one sound warrior
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outside, ec);
  }
};

}  // namespace

TEST_F(HostileWorkdir, ReadersTreatEveryHostileCellAsEmpty) {
  for (const char* name : {"Aa", "Ac", "Ae", "Af", "Ag", "Ai"}) {
    std::string path = std::string("warcode/") + name + ".red";
    EXPECT_FALSE(readWarriorName(path).has_value()) << name;
    EXPECT_FALSE(readLineageCode(path).has_value()) << name;
    EXPECT_FALSE(readInstructionLines(path).has_value()) << name;
  }
  // The tools open only regular files: the empty file and the long line are files like any other.
  for (const char* name : {"Aa", "Ac", "Ae", "Ai"}) EXPECT_FALSE(canOpenForReading(std::string("warcode/") + name + ".red")) << name;
  EXPECT_TRUE(canOpenForReading("warcode/Af.red"));
  EXPECT_TRUE(canOpenForReading("warcode/Ag.red"));
  // A link to a readable warrior is that warrior (the file exists and its name can be read).
  EXPECT_EQ(readWarriorName("warcode/Ab.red"), "ZzZz");
  EXPECT_EQ(readWarriorName("warcode/Aj.red"), "AjAj");
  // Binary bytes hold no "end" line: never reproduced.
  EXPECT_FALSE(readInstructionLines("warcode/Ah.red").has_value());
}

TEST_F(HostileWorkdir, GridShowsHostileCellsBlankWithoutHanging) {
  Harness h;
  h.app.settings.gridSize = 10;
  drawGridScreen(h.app);
  for (int y : {1, 3, 5, 6, 7, 9}) EXPECT_EQ(h.app.gridCache.at(1, y), "  ") << "row " << y;
  EXPECT_EQ(h.app.gridCache.at(1, 2), "Zz");
  EXPECT_EQ(h.app.gridCache.at(1, 10), "Aj");
  if (::geteuid() != 0) {
    EXPECT_EQ(h.app.gridCache.at(1, 4), "  ");
  }
}

// Root reads every file whatever its mode: the unreadable file is checked by a child process that
// has given up root.
TEST_F(HostileWorkdir, UnreadableFileCountsAsEmpty) {
  if (::geteuid() != 0) {
    EXPECT_FALSE(readWarriorName("warcode/Ad.red").has_value());
    return;
  }
  ::chmod(work.path().c_str(), 0755);
  ::chmod("warcode", 0755);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (readWarriorName("warcode/Ad.red").has_value()) ::_exit(1);
    if (canOpenForReading("warcode/Ad.red")) ::_exit(2);
    if (readWarriorName("warcode/Aj.red") != "AjAj") ::_exit(4);  // a readable one still reads
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: name read, 2: opened, 3: could not drop root, 4: sound file unread";
}

// On the main screen the tool keys do nothing on a cell whose file cannot be opened; on the link
// to a warrior outside, Delete removes the link and never the file it points to.
TEST_F(HostileWorkdir, ToolsLeaveOutsideFilesAlone) {
  auto before = snapshot(outside);
  Harness h;
  h.app.settings.gridSize = 10;
  setRunValues(h.app.run, h.app.settings);
  const Key down = Key::scan(kScanDown);
  // Aa (directory): L R B D do nothing.
  h.console.type("lrbd");
  // Ab (link): D and y.
  h.console.press(down);
  h.console.type("dy");
  try {
    for (int i = 0; i < 4; ++i) showMainScreen(h.app);
  } catch (const fakes::KeysExhausted&) {
  }
  // Ac (FIFO), Ae (link loop), Ai (dangling link): each tool key does nothing, and nothing hangs.
  for (int row : {3, 5, 9}) {
    h.app.run.selectedRow = row;
    h.console.type("lrbd");
    try {
      showMainScreen(h.app);
    } catch (const fakes::KeysExhausted&) {
    }
  }
  EXPECT_TRUE(h.runner.commands.empty());
  EXPECT_FALSE(fs::is_symlink("warcode/Ab.red"));
  EXPECT_FALSE(fs::exists("warcode/Ab.red"));
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_TRUE(fs::is_directory("warcode/Aa.red"));
  EXPECT_TRUE(fs::is_fifo("warcode/Ac.red"));
}
