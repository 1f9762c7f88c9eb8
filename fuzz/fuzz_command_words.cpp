// The command-fragment word splitter and the launch plan on any fragments and file names. A fragment
// that is started without a shell splits into exactly the words /bin/sh makes of it; inserted file
// names are always single literal words, both when started directly and when quoted for the shell.
// The shell used as the judge runs with an empty PATH and is only given word lists to count and print.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "platform/processes/Command.h"
#include "platform/processes/ProcessRunner.h"

using namespace kestrune;

namespace {

std::string withoutNul(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\0') out += c;
  return out;
}

// One /bin/sh that lives as long as the fuzzer, with an empty PATH, reading word lists on its standard
// input: for each it prints the number of words (and one of its own first) on a line, then the words each ended by a
// NUL.
class Judge {
 public:
  Judge() {
    int in[2], out[2];
    FUZZ_CHECK(::pipe(in) == 0 && ::pipe(out) == 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"/bin/sh", "-s", nullptr};
    const char* envp[] = {"PATH=", nullptr};
    FUZZ_CHECK(posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) ==
               0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toShell_ = in[1];
    fromShell_ = out[0];
  }

  std::vector<std::string> words(const std::string& text) {
    // A first word of our own: printf with no arguments would still print its format once.
    std::string script = "set -- start " + text + "\nprintf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"\n";
    for (std::size_t done = 0; done < script.size();) {
      ssize_t n = ::write(toShell_, script.data() + done, script.size() - done);
      FUZZ_CHECK(n > 0 || errno == EINTR);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    std::string countLine;
    for (int c; (c = nextByte()) != '\n';) {
      if (c < 0)
        std::fprintf(stderr, "the judge did not answer; before:\n%s\nnow:\n%s\n", last_.c_str(), script.c_str());
      FUZZ_CHECK(c >= 0);
      countLine += static_cast<char>(c);
    }
    last_ = script;
    std::vector<std::string> result(std::stoul(countLine));
    for (std::string& w : result)
      for (int c; (c = nextByte()) != '\0';) {
        FUZZ_CHECK(c >= 0);
        w += static_cast<char>(c);
      }
    FUZZ_CHECK(!result.empty() && result[0] == "start");
    result.erase(result.begin());
    return result;
  }

 private:
  pid_t pid_ = 0;
  int toShell_ = -1;
  // The shell's output byte by byte; -1 at its end. Reads are retried when a signal (libFuzzer's
  // timer) interrupts them.
  int nextByte() {
    if (pos_ == buffer_.size()) {
      char buf[4096];
      ssize_t n;
      do n = ::read(fromShell_, buf, sizeof buf);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return -1;
      buffer_.assign(buf, static_cast<std::size_t>(n));
      pos_ = 0;
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  }

  int fromShell_ = -1;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::string last_;
};

std::vector<std::string> shellWords(const std::string& text) {
  static Judge judge;
  return judge.words(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string fragment = withoutNul(in.ConsumeRandomLengthString(80));
  std::string first = withoutNul(in.ConsumeRandomLengthString(40));
  std::string second = withoutNul(in.ConsumeRandomLengthString(40));
  std::string option = withoutNul(in.ConsumeRemainingBytesAsString());
  if (first.empty()) first = "warcode/Ab.red";

  // An inserted name quoted for the shell is one word, exactly the name.
  FUZZ_CHECK(shellWords(shellQuote(first)) == std::vector<std::string>{first});

  // A fragment the splitter accepts is split as the shell splits it.
  std::optional<std::vector<std::string>> words = splitFragmentWords(fragment);
  if (words) FUZZ_CHECK(shellWords(fragment) == *words);

  // The scored-battle shape: base command, fixed options, two names, the output file; and a display
  // shape with a user option after the fixed text.
  Command c;
  c.fragment(fragment).text(" -r 5 -s 8000 ").argument(first).text(" ").argument(second).output("score$.out");
  LaunchPlan plan = planLaunch(c);
  FUZZ_CHECK(plan.stdoutPath == "score$.out" && !plan.appendStdout);
  if (!plan.viaShell) {
    FUZZ_CHECK(words.has_value());
    std::vector<std::string> expected = *words;
    for (const char* w : {"-r", "5", "-s", "8000"}) expected.push_back(w);
    expected.push_back(first);
    expected.push_back(second);
    FUZZ_CHECK(plan.argv == expected);
  } else {
    FUZZ_CHECK(plan.argv.size() == 3 && plan.argv[0] == "/bin/sh" && plan.argv[1] == "-c");
    const std::string tail = shellQuote(first) + " " + shellQuote(second) + " >" + shellQuote("score$.out");
    FUZZ_CHECK(plan.argv[2].size() >= tail.size() &&
               plan.argv[2].compare(plan.argv[2].size() - tail.size(), tail.size(), tail) == 0);
  }

  Command d;
  d.fragment("pmarsv -b").text(" -s 8000 ").fragment(option).text(" ").argument(first);
  LaunchPlan display = planLaunch(d);
  FUZZ_CHECK(display.stdoutPath.empty());
  if (!display.viaShell) {
    FUZZ_CHECK(!display.argv.empty() && display.argv.back() == first);
    std::optional<std::vector<std::string>> optionWords = splitFragmentWords(option);
    if (optionWords && !optionWords->empty())
      FUZZ_CHECK(std::vector<std::string>(display.argv.begin() + 4, display.argv.end() - 1) == *optionWords);
  } else {
    FUZZ_CHECK(display.argv.size() == 3 && display.argv[2].size() >= shellQuote(first).size() &&
               display.argv[2].compare(display.argv[2].size() - shellQuote(first).size(), std::string::npos,
                                       shellQuote(first)) == 0);
  }
  return 0;
}
