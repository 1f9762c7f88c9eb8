/*
 * Checks how a command built from pieces becomes either a directly started program or a line for
 * /bin/sh. Fragments may hold shell syntax and are split into words where that is possible;
 * arguments are names that must reach the program unchanged. planLaunch chooses the shell when a
 * fragment cannot be split, and then quotes the names with shellQuote.
 */
#include <gtest/gtest.h>

#include "platform/processes/ProcessRunner.h"

using namespace kestrune;
using Words = std::vector<std::string>;

TEST(CommandLine, PiecesJoinAsComposedWithTheRedirectionAttached) {
  Command c;
  c.fragment("pmars -b").text(" -r 5 ").argument("a b.red").text(" ").argument("t.war").output("score$.out");
  EXPECT_EQ(c.line(), "pmars -b -r 5 a b.red t.war>score$.out");
  c.appendStdout = true;
  EXPECT_EQ(c.line(), "pmars -b -r 5 a b.red t.war>>score$.out");
  // An argument is always a word of its own, so the line shows it apart from what it touches.
  EXPECT_EQ(Command{}.fragment("vi").argument("test.war").line(), "vi test.war");
}

// Quotes and backslashes are resolved here, and a quoted empty string still counts as a word.
// Inside double quotes a backslash vanishes before a quote or another backslash but stays before
// d. An equals sign, # or ~ is plain text in the middle of a later word.
TEST(FragmentWords, SplitAsAShellWould) {
  struct Case {
    const char* fragment;
    Words words;
  } cases[] = {
      {"pmars -b", {"pmars", "-b"}},
      {"  pmars\t -b  ", {"pmars", "-b"}},
      {"", {}},
      {"'my pmars' -b", {"my pmars", "-b"}},
      {"\"my pmars\" -b", {"my pmars", "-b"}},
      {"pm'ar's", {"pmars"}},
      {"a \"\" b", {"a", "", "b"}},
      {"say \"it's\"", {"say", "it's"}},
      {"say 'a\"b'", {"say", "a\"b"}},
      {"a\\ b c", {"a b", "c"}},
      {"\"a\\\"b\\\\c\\d\"", {"a\"b\\c\\d"}},
      {"'$HOME' '*.red' '|'", {"$HOME", "*.red", "|"}},
      {"-v 404", {"-v", "404"}},
      {"pmars -v x=1 a#b c~d", {"pmars", "-v", "x=1", "a#b", "c~d"}},
  };
  for (const auto& c : cases) {
    auto words = splitFragmentWords(c.fragment);
    ASSERT_TRUE(words.has_value()) << c.fragment;
    EXPECT_EQ(*words, c.words) << c.fragment;
  }
}

// No value means that splitting would change the meaning: expansions, pipes, redirections, a
// leading assignment, shell keywords and built-ins, or a quote left open.
TEST(FragmentWords, ShellSyntaxNeedsTheShell) {
  const char* cases[] = {
      "pmars -b | tee log",
      "pmars -b; true",
      "pmars -b && true",
      "pmars -b & ",
      "pmars $OPTS",
      "pmars \"$OPTS\"",
      "pmars `opts`",
      "pmars *.red",
      "pmars ?.red",
      "pmars [ab].red",
      "pmars 2>/dev/null",
      "pmars <in",
      "(pmars)",
      "pmars #x",
      "pmars ~/x",
      "OPT=1 pmars",
      "exec pmars",
      "cd x",
      "if true",
      "pmars 'open",
      "pmars \"open",
      "pmars \\",
      "pmars\nls",
  };
  for (const char* c : cases) EXPECT_FALSE(splitFragmentWords(c).has_value()) << c;
}

TEST(LaunchPlan, PlainLinesStartTheProgramDirectly) {
  Command c;
  c.fragment("pmars -b").text(" -r 5 -s 8000 ").argument("x;touch y").text(" ").argument("temp$tst").output("s.out");
  LaunchPlan p = planLaunch(c);
  EXPECT_FALSE(p.viaShell);
  // Arguments skip the splitting, so "x;touch y" stays one word and the dollar sign in "temp$tst"
  // is not expanded.
  EXPECT_EQ(p.argv, (Words{"pmars", "-b", "-r", "5", "-s", "8000", "x;touch y", "temp$tst"}));
  EXPECT_EQ(p.stdoutPath, "s.out");
  EXPECT_FALSE(p.appendStdout);

  // Two mode fragments, a name with blanks, a name that begins like an option.
  Command d;
  d.fragment("'/opt/my sim/pmarsv'").text(" ").fragment("-v \"4 04\"").text(" ").argument("a b.red");
  EXPECT_EQ(planLaunch(d).argv, (Words{"/opt/my sim/pmarsv", "-v", "4 04", "a b.red"}));
}

TEST(LaunchPlan, ShellSyntaxGoesThroughShWithNamesQuoted) {
  Command c;
  c.fragment("nice -n 5 pmars -b | cat")
      .text(" -r 5 ")
      .argument("it's;rm x")
      .text(" ")
      .argument("t$.war")
      .output("score$.out");
  LaunchPlan p = planLaunch(c);
  EXPECT_TRUE(p.viaShell);
  ASSERT_EQ(p.argv.size(), 3u);
  EXPECT_EQ(p.argv[0], "/bin/sh");
  EXPECT_EQ(p.argv[1], "-c");
  // Fragment and text go in as written, while arguments and the output name are quoted, so the
  // semicolon and dollar signs in them stay literal.
  EXPECT_EQ(p.argv[2], "nice -n 5 pmars -b | cat -r 5 'it'\\''s;rm x' 't$.war' >'score$.out'");
}

TEST(LaunchPlan, NoWordsNoProgram) {
  Command c;
  // A blank fragment splits into zero words, which differs from a failed split, so no shell is
  // chosen and argv stays empty.
  c.fragment("  ").text(" ").output("score$.out");
  LaunchPlan p = planLaunch(c);
  EXPECT_FALSE(p.viaShell);
  EXPECT_TRUE(p.argv.empty());
  EXPECT_EQ(p.stdoutPath, "score$.out");
}

TEST(ShellQuote, KeepsEveryCharacterLiteral) {
  EXPECT_EQ(shellQuote("a b"), "'a b'");
  EXPECT_EQ(shellQuote(""), "''");
  // A single quote cannot stand inside single quotes, so the quoting closes, adds an escaped quote
  // and opens again.
  EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
}
