// The real command runner with real programs: arguments arrive exactly as named, shell syntax goes
// through sh, and the terminal is handed over only to programs that use it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "platform/Files.h"
#include "platform/ProcessRunner.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

void writeRaw(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::string contentOf(const std::string& path) { return readFile(path).value_or("<missing>"); }

struct RunnerTest : ::testing::Test {
  fakes::TempDir dir;
  fakes::FakeConsole console;
  ProcessRunner runner{console};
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
  for (const char* word : {"one", "two"}) runner.run(Command{}.fragment("echo").text(" ").argument(word).output("o", true));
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

TEST_F(RunnerTest, ErrorOutputOfAQuietRunLandsOnTheScreen) {
  console.screen().locate(5, 1);
  runner.run(Command{}.fragment("sh -c 'echo oops >&2; printf \"\\tx\\n\" >&2; echo fine'").output("out.txt"));
  EXPECT_EQ(contentOf("out.txt"), "fine\n");
  EXPECT_EQ(console.screen().rowTextTrimmed(5), "oops");
  EXPECT_EQ(console.screen().rowTextTrimmed(6), "        x");
  runner.run(Command{}.fragment("true").output("out.txt"));
  EXPECT_EQ(console.screen().rowTextTrimmed(7), "");  // nothing shown again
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
