#include "platform/processes/Spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/Processes.h"

using namespace kestrune;

namespace {

// Argument words for ChildStart, kept alive with it.
struct Words {
  explicit Words(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  std::vector<std::string> words;
  std::vector<char*> argv;
};

struct Ran {
  std::string output;
  int status = -1;
  pid_t pid = -1;
};

// The file of a program along PATH.
std::string onPath(const std::string& name) {
  std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string file = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return name;
}

// Every test runs both ways of a start: the program's file as it stands (the pool's runs) and a name
// looked for along PATH.
class Spawn : public testing::TestWithParam<bool> {
 protected:
  bool searchPath() const { return GetParam(); }
};

// Starts the program (looked for along PATH, or its file found there first) with its standard output
// on a pipe (given as descriptor `outFd` of the child), and reads it to the end.
Ran run(std::vector<std::string> argv, const SpawnAttributes& attributes, int outFd, bool searchPath) {
  if (!searchPath) argv[0] = onPath(argv[0]);
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  int write = ends[1];
  if (outFd != STDOUT_FILENO && write != outFd) {
    EXPECT_EQ(::dup3(write, outFd, O_CLOEXEC), outFd);
    ::close(write);
    write = outFd;
  }
  Words words(std::move(argv));
  ChildStart child(words.argv[0], searchPath, words.argv.data());
  child.giveDevNull(STDIN_FILENO, O_RDONLY);
  child.give(outFd, write);
  const Spawned started = child.start(attributes);
  ::close(write);
  Ran ran;
  ran.pid = started.pid;
  char buf[4096];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) ran.output.append(buf, static_cast<std::size_t>(n));
  ::close(ends[0]);
  if (started.pid > 0) ::waitpid(started.pid, &ran.status, 0);
  return ran;
}

Ran runShell(const std::string& script, const SpawnAttributes& attributes, bool searchPath, int outFd = STDOUT_FILENO) {
  return run({"sh", "-c", script}, attributes, outFd, searchPath);
}

sigset_t noSignals() {
  sigset_t none;
  sigemptyset(&none);
  return none;
}

}  // namespace

// What a child is given: the descriptor it asks for, even one given under its own number (kept open
// across the exec though the program opened it close-on-exec), /dev/null, and the environment as it
// stands at the start.
TEST_P(Spawn, TheChildGetsItsDescriptorsAndTheEnvironmentOfTheStart) {
  const SpawnAttributes plain(false, {}, noSignals());
  EXPECT_EQ(runShell("echo out; read x || echo 'no input'", plain, searchPath()).output, "out\nno input\n");
  EXPECT_EQ(runShell("echo kept >&9", plain, searchPath(), 9).output, "kept\n");
  ::setenv("KESTRUNE_SPAWN_TEST", "first", 1);
  EXPECT_EQ(runShell("echo $KESTRUNE_SPAWN_TEST", plain, searchPath()).output, "first\n");
  ::setenv("KESTRUNE_SPAWN_TEST", "second", 1);
  EXPECT_EQ(runShell("echo $KESTRUNE_SPAWN_TEST", plain, searchPath()).output, "second\n");
  ::unsetenv("KESTRUNE_SPAWN_TEST");
  // A descriptor that is none starts nothing: one refused at once, and one that only the child finds
  // closed (its error is told, the child reaped).
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  ::close(ends[1]);
  for (int fd : {-1, ends[0]}) {
    SCOPED_TRACE(fd);
    Words words({searchPath() ? "true" : onPath("true")});
    ChildStart child(words.argv[0], searchPath(), words.argv.data());
    child.give(STDOUT_FILENO, fd);
    const Spawned started = child.start(plain);
    EXPECT_EQ(started.pid, -1);
    EXPECT_EQ(started.error, EBADF);
    EXPECT_EQ(processes::childrenLeftRunning(), std::vector<pid_t>{});
  }
}

// A child in a group of its own or in the program's, with the signals asked for at their defaults
// (one the program ignores), every signal the program handles at its default, and the mask asked for.
TEST_P(Spawn, TheChildStartsInTheGroupAndWithTheSignalsAskedFor) {
  struct sigaction ignored {
  }, handled{}, oldHup{}, oldUsr1{};
  ignored.sa_handler = SIG_IGN;
  handled.sa_handler = [](int) {};
  ::sigaction(SIGHUP, &ignored, &oldHup);
  ::sigaction(SIGUSR1, &handled, &oldUsr1);
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  struct Case {
    bool ownGroup;
    bool hupDefault;
    bool maskUsr2;
  };
  for (const Case& c : {Case{true, true, false}, Case{false, false, true}}) {
    SCOPED_TRACE(c.ownGroup);
    std::vector<int> defaults;
    if (c.hupDefault) defaults.push_back(SIGHUP);
    const SpawnAttributes attributes(c.ownGroup, defaults, c.maskUsr2 ? usr2 : noSignals());
    // "pid (cat) state ppid pgrp ..."
    const Ran stat = run({"cat", "/proc/self/stat"}, attributes, STDOUT_FILENO, searchPath());
    std::istringstream fields(stat.output);
    long pid = 0, ppid = 0, group = 0;
    std::string name, state;
    fields >> pid >> name >> state >> ppid >> group;
    EXPECT_EQ(pid, stat.pid);
    EXPECT_EQ(group == pid, c.ownGroup);
    EXPECT_EQ(group == ::getpgrp(), !c.ownGroup);
    // The masks of ignored, caught and blocked signals.
    const std::string status = run({"cat", "/proc/self/status"}, attributes, STDOUT_FILENO, searchPath()).output;
    auto bit = [&](const std::string& field, int sig) {
      const std::size_t at = status.find(field + ":\t");
      EXPECT_NE(at, std::string::npos) << field;
      return at == std::string::npos
                 ? 2u
                 : (std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16) >> (sig - 1)) & 1;
    };
    EXPECT_EQ(bit("SigIgn", SIGHUP), c.hupDefault ? 0u : 1u);
    EXPECT_EQ(bit("SigIgn", SIGUSR1), 0u);  // caught by the program: at its default
    EXPECT_EQ(bit("SigCgt", SIGUSR1), 0u);
    EXPECT_EQ(bit("SigBlk", SIGUSR2), c.maskUsr2 ? 1u : 0u);
  }
  ::sigaction(SIGHUP, &oldHup, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
}

// A program that cannot be run is answered with the reason, looked for along PATH or not, and
// leaves no child behind.
TEST(SpawnFailure, AProgramThatCannotBeRunIsAnsweredAndLeavesNoChild) {
  struct Case {
    const char* program;
    bool searchPath;
    int error;
  };
  const Case cases[] = {{"/nonexistent-kestrune-dir/prog", false, ENOENT},
                        {"kestrune-no-such-program-xyz", true, ENOENT},
                        {"/etc/passwd", false, EACCES},
                        {"/dev/null", true, EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Words words({c.program});
    ChildStart child(c.program, c.searchPath, words.argv.data());
    child.giveDevNull(STDOUT_FILENO, O_WRONLY);
    const Spawned started = child.start(SpawnAttributes::forRuns());
    EXPECT_EQ(started.pid, -1);
    EXPECT_EQ(started.error, c.error);
    EXPECT_EQ(processes::childrenLeftRunning(), std::vector<pid_t>{});
  }
}

INSTANTIATE_TEST_SUITE_P(BothStarts, Spawn, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "alongPath" : "fileAsGiven"; });
