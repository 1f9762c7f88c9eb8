// The real command runner with real programs: arguments arrive exactly as named, shell syntax goes
// through sh, and the terminal is handed over only to programs that use it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "support/Fakes.h"
#include "support/Processes.h"
#include "support/Unwritable.h"
#include "ui/RunErrorOutput.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

void writeRaw(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::string contentOf(const std::string& path) { return readFile(path).value_or("<missing>"); }

struct RunnerTest : ::testing::Test {
  fakes::TempDir dir;
  fakes::FakeConsole console;
  ProcessRunner runner{console, runErrorOutputOn(console.screen())};
};

}  // namespace

TEST_F(RunnerTest, InsertedNamesReachTheProgramAsSingleLiteralArguments) {
  for (const char* base : {"printf '[%s]\\n'", "true && printf '[%s]\\n'"}) {  // directly, and through sh
    Command c;
    c.fragment(base).text(" ").argument("a b").text(" ").argument("x;touch y").text(" ").argument("temp$tst");
    c.text(" ").argument("`touch z`").text(" ").argument("it's").output("out.txt");
    runner.run(c);
    EXPECT_EQ(contentOf("out.txt"), "[a b]\n[x;touch y]\n[temp$tst]\n[`touch z`]\n[it's]\n") << base;
    EXPECT_FALSE(canOpenForReading("y"));
    EXPECT_FALSE(canOpenForReading("z"));
  }
  EXPECT_EQ(console.suspends, 0);  // output to a file: the screen stays
}

TEST_F(RunnerTest, APipeInTheBaseCommandGoesThroughSh) {
  writeRaw("in put.txt", "through the pipe\n");
  runner.run(Command{}.fragment("echo ignored | cat").text(" ").argument("in put.txt").output("out.txt"));
  EXPECT_EQ(contentOf("out.txt"), "through the pipe\n");
}

TEST_F(RunnerTest, QuotedWordsOfTheBaseCommand) {
  runner.run(Command{}.fragment("printf '<%s>' \"two words\" 'it'\\''s'").output("out.txt"));
  EXPECT_EQ(contentOf("out.txt"), "<two words><it's>");
}

TEST_F(RunnerTest, NamesAreFoundWithoutRegardToCase) {
  makeDirectory("warcode");
  writeRaw("warcode/Ab.red", "ab\n");
  writeRaw("SCORE$.OUT", "old\n");
  runner.run(Command{}.fragment("cat").text(" ").argument("warcode/AB.RED").output("score$.out"));
  EXPECT_EQ(contentOf("SCORE$.OUT"), "ab\n");
  EXPECT_EQ(listDirectory("."), (std::vector<std::string>{"SCORE$.OUT", "warcode"}));
}

TEST_F(RunnerTest, AppendingCollectsTheRuns) {
  for (const char* word : {"one", "two"})
    runner.run(Command{}.fragment("echo").text(" ").argument(word).output("o", true));
  EXPECT_EQ(contentOf("o"), "one\ntwo\n");
}

TEST_F(RunnerTest, AMissingProgramRunsNothing) {
  writeRaw("score$.out", "stale scores 30\n");
  runner.run(Command{}.fragment("kestrune-no-such-program -b").text(" -r 5 ").argument("a.red").output("score$.out"));
  EXPECT_EQ(contentOf("score$.out"), "");  // emptied by the redirection, as a shell would
  EXPECT_NE(console.screen().dump().find("kestrune-no-such-program: not found"), std::string::npos);

  runner.run(Command{}.fragment("").text(" -r 5 ").output("s2.out"));  // only options: "-r" is no program
  EXPECT_EQ(contentOf("s2.out"), "");
  runner.run(Command{}.fragment("   ").output("s3.out"));  // no words at all
  EXPECT_EQ(contentOf("s3.out"), "");
}

// A program handed the terminal that cannot start: the line on the terminal is a message of ours.
TEST_F(RunnerTest, AMissingProgramOnTheTerminalIsNamedInAMessage) {
  testing::internal::CaptureStderr();
  runner.run(Command{}.fragment("kestrune-no-such-program"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrune: kestrune-no-such-program: not found\n");
}

TEST_F(RunnerTest, ErrorOutputOfAQuietRunLandsOnTheScreen) {
  console.screen().locate(5, 1);
  runner.run(Command{}.fragment("sh -c 'echo oops >&2; printf \"\\tx\\n\" >&2; echo fine'").output("out.txt"));
  EXPECT_EQ(contentOf("out.txt"), "fine\n");
  EXPECT_EQ(console.screen().rowTextTrimmed(5), "oops");
  EXPECT_EQ(console.screen().rowTextTrimmed(6), "        x");
  runner.run(Command{}.fragment("true").output("out.txt"));
  EXPECT_EQ(console.screen().rowTextTrimmed(7), "");  // nothing shown again
}

// The runner itself draws nothing: a quiet run's error output goes, once, to the function it was
// given, and nowhere without one.
TEST_F(RunnerTest, ErrorOutputGoesOnlyToTheFunctionGiven) {
  std::vector<std::string> handed;
  ProcessRunner handing(console, [&](const std::string& text) { handed.push_back(text); });
  ProcessRunner silent(console);
  const Command noisy = Command{}.fragment("sh -c 'echo oops >&2'").output("out.txt");
  handing.run(noisy);
  silent.run(noisy);
  handing.run(Command{}.fragment("true").output("out.txt"));
  EXPECT_EQ(handed, std::vector<std::string>{"oops\n"});
  EXPECT_EQ(console.screen().dump().find_first_not_of('\n'), std::string::npos) << console.screen().dump();
}

TEST_F(RunnerTest, AProgramOnTheTerminalGetsTheTerminal) {
  runner.run(Command{}.fragment("true"));
  EXPECT_EQ(console.suspends, 1);
  EXPECT_EQ(console.resumes, 1);
  // Asked to, the terminal is taken back with what the program left on it.
  runner.run(Command{}.fragment("true").keepingOutput());
  EXPECT_EQ(console.suspends, 2);
  EXPECT_EQ(console.resumes, 1);
  EXPECT_EQ(console.keptResumes, 1);
}

// Ctrl-C at the terminal sends SIGINT to the whole foreground process group: the child and this
// program. The child here does the same by hand and then would sleep; it must end at once and this
// program must carry on with its own handling of SIGINT intact.
TEST_F(RunnerTest, InterruptEndsTheChildOnly) {
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  for (bool quiet : {true, false}) {
    Command c;
    c.fragment("sh -c 'echo started; kill -INT $PPID; kill -INT $$; sleep 30; echo finished'");
    if (quiet) c.output("out.txt");
    runner.run(c);
    if (quiet) {
      EXPECT_EQ(contentOf("out.txt"), "started\n");
    }
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The output file is written only as a regular file of its own name. Each of these entries by that
// name fails the run before anything starts, with ">" and with ">>": nothing outside is written,
// created or emptied, the entry stays as it was, and nothing waits for a reader of a FIFO.
TEST_F(RunnerTest, AnOutputFileThatIsNoRegularFileOfItsOwnFailsTheRun) {
  ::alarm(30);  // a FIFO opened for writing would wait for a reader for ever
  makeDirectory("elsewhere");
  int reader = -1;
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"a link to a file elsewhere", [] { fs::create_symlink("elsewhere/victim.txt", "out"); }, fs::file_type::symlink},
      {"a dangling link", [] { fs::create_symlink("elsewhere/missing.txt", "out"); }, fs::file_type::symlink},
      {"a FIFO nobody reads", [] { ASSERT_EQ(::mkfifo("out", 0644), 0); }, fs::file_type::fifo},
      {"a FIFO with a reader",
       [&] {
         ASSERT_EQ(::mkfifo("out", 0644), 0);
         reader = ::open("out", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       },
       fs::file_type::fifo},
      {"a directory", [] { fs::create_directory("out"); }, fs::file_type::directory},
  };
  for (const auto& c : cases) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (append ? " (>>)" : " (>)"));
      fs::remove_all("out");
      fs::remove("ran");
      writeRaw("elsewhere/victim.txt", "precious\n");
      c.make();
      console.screen().clear();
      Command run = Command{}.fragment("sh -c 'touch ran; echo new'").output("out", append);
      EXPECT_THROW(runner.run(run), RunFailure);
      EXPECT_EQ(contentOf("elsewhere/victim.txt"), "precious\n");
      EXPECT_FALSE(fs::exists("elsewhere/missing.txt"));
      EXPECT_FALSE(fs::exists("ran"));
      EXPECT_EQ(fs::symlink_status("out").type(), c.type);
      EXPECT_EQ(console.screen().rowTextTrimmed(1).rfind("cannot create out: ", 0), 0u)
          << console.screen().rowTextTrimmed(1);
      if (reader >= 0) ::close(reader);
      reader = -1;
    }
  }
  // A directory that is not there.
  EXPECT_THROW(runner.run(Command{}.fragment("sh -c 'touch ran'").output("nowhere/out")), RunFailure);
  EXPECT_FALSE(fs::exists("ran"));
  ::alarm(0);
}

// A second name of a file elsewhere (a hard link; a copy of the directory made with hard links has
// them too) is not written through: ">" gives the name a file of its own, ">>" fails the run.
TEST_F(RunnerTest, AnOutputFileWithOtherNamesIsNeverWrittenThrough) {
  makeDirectory("elsewhere");
  writeRaw("elsewhere/victim.txt", "precious\n");
  fs::create_hard_link("elsewhere/victim.txt", "out");
  EXPECT_THROW(runner.run(Command{}.fragment("sh -c 'touch ran; echo new'").output("out", true)), RunFailure);
  EXPECT_FALSE(fs::exists("ran"));
  runner.run(Command{}.fragment("sh -c 'touch ran; echo new'").output("out"));
  EXPECT_EQ(contentOf("out"), "new\n");
  EXPECT_EQ(fs::hard_link_count("out"), 1u);
  EXPECT_EQ(contentOf("elsewhere/victim.txt"), "precious\n");
}

// A file that cannot be written keeps what it held, and that is never taken for the run's output.
TEST_F(RunnerTest, AnOutputFileThatCannotBeWrittenFailsTheRun) {
  for (bool append : {false, true}) {
    writeRaw("score$.out", "stale scores 30\n");
    fakes::UnwritableFile unwritable("score$.out");
    if (!unwritable.ok()) GTEST_SKIP() << "this file system cannot make a file unwritable";
    EXPECT_THROW(runner.run(Command{}.fragment("sh -c 'touch ran; echo new'").output("SCORE$.OUT", append)),
                 RunFailure);
    EXPECT_FALSE(fs::exists("ran"));
    EXPECT_EQ(contentOf("score$.out"), "stale scores 30\n");
  }
  EXPECT_NE(console.screen().dump().find("cannot create score$.out: "), std::string::npos);
}

// Whatever a misbehaving child writes to its error output, only the last part is kept: what holds
// it never grows beyond that, and the screen shows how the output ended.
TEST_F(RunnerTest, ErrorOutputKeepsABoundedTail) {
  console.screen().locate(1, 1);
  // 50 MB of error output; then the child looks at how much of it its error output holds.
  runner.run(Command{}
                 .fragment("sh -c 'head -c 50000000 /dev/zero | tr \"\\0\" x >&2; echo >&2; echo LAST >&2; "
                           "stat -L -c %s /proc/self/fd/2'")
                 .output("out.txt"));
  std::string held = contentOf("out.txt");
  ASSERT_FALSE(held.empty());
  EXPECT_LE(std::stoll(held), static_cast<long long>(ProcessRunner::kMostErrorBytes));
  const ScreenModel& s = console.screen();
  EXPECT_EQ(s.rowTextTrimmed(s.cursorRow() - 1), "LAST");
}

// A child that ends while something it started keeps its error output open: the run ends with the
// child, and what the child wrote is shown. What was started goes on until the test lets it end.
TEST_F(RunnerTest, ARunEndsWithItsChildEvenWhenItsErrorOutputStaysOpen) {
  console.screen().locate(3, 1);
  runner.run(Command{}
                 .fragment("sh -c 'echo before >&2; (" + processes::untilFile("release") + "touch ended) & echo done'")
                 .output("out.txt"));
  EXPECT_FALSE(fs::exists("ended")) << "the run waited for what its child started";
  std::ofstream("release").put('x');
  EXPECT_EQ(contentOf("out.txt"), "done\n");
  EXPECT_EQ(console.screen().rowTextTrimmed(3), "before");
}
