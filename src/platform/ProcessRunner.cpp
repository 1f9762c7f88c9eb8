/*
 * Turns a command made of pieces into either a plain argument vector or a /bin/sh script, then
 * runs it in the foreground and waits for its end. planLaunch reads the pieces into words through
 * one WordBuilder; when a fragment needs the shell, those words are dropped and shellScript writes
 * the command out afresh. ProcessRunner::run resolves the file names, plans, and leaves the rest
 * to runPlan, which opens the redirection, spawns and waits. With standard output going to a file,
 * the child's error output is gathered in a memfd, emptied before each such run and printed on the
 * screen afterwards.
 */
#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/Files.h"

extern char** environ;

namespace kestrune {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Shell words that mean something only to the shell when they start a command: reserved words, and
// builtins that have no program of their own (or act on the shell itself).
bool isShellCommandWord(const std::string& word) {
  static constexpr std::string_view kWords[] = {
      "!",     "{",      "}",       "case",     "do",     "done",   "elif",  "else",   "esac",   "fi",
      "for",   "if",     "in",      "then",     "until",  "while",  ".",     ":",      "alias",  "bg",
      "break", "cd",     "command", "continue", "eval",   "exec",   "exit",  "export", "fc",     "fg",
      "getopts", "hash", "jobs",    "local",    "read",   "readonly", "return", "set", "shift", "source",
      "times", "trap",   "type",    "ulimit",   "umask",  "unalias", "unset"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Characters that carry meaning for the shell outside quotes (beyond blanks and quotes themselves).
bool isShellSyntax(char c) {
  // '#', '~' and '=' are missing here because their meaning depends on where they stand in a word;
  // lexFragment tests them itself.
  switch (c) {
    case '|': case '&': case ';': case '<': case '>': case '(': case ')': case '$': case '`':
    case '*': case '?': case '[': case '\n':
      return true;
    default:
      return false;
  }
}

// Characters that can stand in a shell word without quoting.
bool isShellSafe(char c) {
  // Leaving a character out costs no more than a pair of quotes. '~' and '#' are left out, so text
  // that begins with one stays literal in a script.
  return isNameChar(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ',' || c == ':' || c == '=' ||
         c == '@' || c == '%' || c == '^';
}

// Collects words as the pieces of a command are read one after the other; a word can run on from one
// piece into the next when no blank separates them.
struct WordBuilder {
  std::vector<std::string> words;
  std::string current;
  bool inWord = false;
  // Set once a part of the word came from quotes or a backslash; such a word is no longer taken
  // for the name of an assignment.
  bool quotedInWord = false;
  // Tells whether the first word was begun by a fragment. Only then can it be a shell word: the
  // same letters from a text or an argument are plain data.
  bool firstWordFromFragment = false;
  bool readingFragment = false;

  // Called without a following character for '' and "", so that end() still pushes an empty word.
  void start() {
    if (!inWord && words.empty()) firstWordFromFragment = readingFragment;
    inWord = true;
  }
  void add(char c) {
    start();
    current += c;
  }
  // Does nothing outside a word, so a row of blanks makes no empty words and a repeated call is
  // harmless.
  void end() {
    if (!inWord) return;
    words.push_back(std::move(current));
    current.clear();
    inWord = false;
    quotedInWord = false;
  }
};

// Reads a fragment into the builder. False when it holds shell syntax the builder cannot express.
bool lexFragment(const std::string& s, WordBuilder& b) {
  b.readingFragment = true;
  // The last word is left open on return, so the next piece can continue it; callers call end()
  // after the last piece.
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (isBlank(c)) {
      b.end();
      ++i;
    } else if (c == '\'') {
      std::size_t close = s.find('\'', i + 1);
      if (close == std::string::npos) return false;
      b.start();
      b.quotedInWord = true;
      b.current.append(s, i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '"') {
      b.start();
      b.quotedInWord = true;
      ++i;
      for (;;) {
        if (i >= s.size()) return false;  // unterminated
        char d = s[i];
        if (d == '"') { ++i; break; }
        if (d == '$' || d == '`') return false;
        // Inside double quotes a backslash escapes only these four characters. Before any other it
        // stays in the word: "a\t" gives a, backslash, t.
        if (d == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          if (e == '\n') return false;
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            b.current += e;
            i += 2;
            continue;
          }
        }
        b.current += d;
        ++i;
      }
    } else if (c == '\\') {
      if (i + 1 >= s.size() || s[i + 1] == '\n') return false;  // runs on into what follows
      b.start();
      b.quotedInWord = true;
      b.current += s[i + 1];
      i += 2;
    } else if (isShellSyntax(c)) {
      return false;
    } else if (!b.inWord && (c == '#' || c == '~')) {
      // Only at the start of a word: in a#b or a~ the character is ordinary and is added below.
      return false;  // a comment, or a home-directory expansion
    } else if (c == '=' && b.words.empty() && b.inWord && !b.quotedInWord && !b.current.empty() &&
               isNameStart(b.current[0]) &&
               std::all_of(b.current.begin(), b.current.end(), isNameChar)) {
      // In LANG=C sort, the '=' comes while the open word is LANG and no word is finished. In
      // --key=1 the word does not start like a name, and in sort A=1 a word precedes it, so both
      // stay plain words.
      return false;  // NAME=value before the command: an assignment
    } else {
      b.add(c);
      ++i;
    }
  }
  b.readingFragment = false;
  return true;
}

// Blanks are copied outside the quotes, so the shell splits the text at the same places as
// planLaunch does: a b;c becomes a 'b;c'.
void appendQuotedText(std::string& script, const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      script += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !isBlank(text[end])) ++end;
    std::string run = text.substr(i, end - i);
    script += std::all_of(run.begin(), run.end(), isShellSafe) ? run : shellQuote(run);
    i = end;
  }
}

// Fragments go in as they are, for the shell to read their syntax; texts and arguments are quoted
// so that it finds none in them.
std::string shellScript(const Command& c) {
  std::string script;
  bool afterArgument = false;
  for (const auto& p : c.pieces) {
    bool argument = p.kind == CommandPiece::Kind::Argument;
    // An argument is a word of its own on both sides: cat, the argument a b, and |wc give cat 'a
    // b' |wc. Between a fragment and a text no blank is put in, since a word may run on from one
    // into the other.
    if (!script.empty() && !isBlank(script.back()) &&
        (argument || (afterArgument && !p.text.empty() && !isBlank(p.text.front()))))
      script += ' ';
    switch (p.kind) {
      case CommandPiece::Kind::Fragment: script += p.text; break;
      case CommandPiece::Kind::Text: appendQuotedText(script, p.text); break;
      case CommandPiece::Kind::Argument: script += shellQuote(p.text); break;
    }
    afterArgument = argument;
  }
  if (!c.stdoutPath.empty()) script += (c.appendStdout ? " >>" : " >") + shellQuote(c.stdoutPath);
  return script;
}

}  // namespace

// Nothing can be escaped inside single quotes, so a quote closes them, stands escaped, and opens
// them again: it's becomes 'it'\''s'. An empty word becomes '', which the shell still counts as a
// word.
std::string shellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

// No value means that the fragment needs the shell; a blank fragment gives an empty list instead.
std::optional<std::vector<std::string>> splitFragmentWords(const std::string& fragment) {
  WordBuilder b;
  if (!lexFragment(fragment, b)) return std::nullopt;
  b.end();
  if (!b.words.empty() && isShellCommandWord(b.words.front())) return std::nullopt;
  return b.words;
}

// The fragment sort -k followed by the text 2 -r gives the words sort, -k2 and -r. A command
// without any word leaves argv empty, which callers must expect.
LaunchPlan planLaunch(const Command& command) {
  LaunchPlan plan;
  plan.stdoutPath = command.stdoutPath;
  plan.appendStdout = command.appendStdout;

  WordBuilder b;
  bool needsShell = false;
  for (const auto& p : command.pieces) {
    // The words read so far no longer matter: the script is built from all the pieces again.
    if (needsShell) break;
    switch (p.kind) {
      case CommandPiece::Kind::Fragment:
        if (!lexFragment(p.text, b)) needsShell = true;
        break;
      case CommandPiece::Kind::Text:
        for (char c : p.text) {
          if (isBlank(c)) b.end();
          else b.add(c);
        }
        break;
      case CommandPiece::Kind::Argument:
        // An open word is closed first, so an argument never joins what stands before it. It is
        // pushed whole, keeping its blanks, and even when empty.
        b.end();
        b.words.push_back(p.text);
        break;
    }
  }
  b.end();
  // The fragment cd /tmp lexes without trouble but has to go to the shell all the same.
  if (!needsShell && b.firstWordFromFragment && !b.words.empty() && isShellCommandWord(b.words.front()))
    needsShell = true;

  if (needsShell) {
    plan.viaShell = true;
    plan.argv = {"/bin/sh", "-c", shellScript(command)};
  } else {
    plan.argv = std::move(b.words);
  }
  return plan;
}

ProcessRunner::ProcessRunner(Console& console) : console_(console) {}

ProcessRunner::~ProcessRunner() {
  if (errorCapture_ >= 0) ::close(errorCapture_);
}

// Made at the first need and kept for later runs. It may return -1, and then the next call tries
// again.
int ProcessRunner::errorCapture() {
  if (errorCapture_ < 0) errorCapture_ = ::memfd_create("kestrune-child-errors", MFD_CLOEXEC);
  return errorCapture_;
}

// Only arguments are treated as file names. They are resolved before planning, so the direct start
// and the script carry the same names.
void ProcessRunner::run(const Command& command) {
  Command resolved = command;
  for (auto& p : resolved.pieces) {
    if (p.kind != CommandPiece::Kind::Argument) continue;
    p.text = resolvePath(p.text);
    // A file name that begins with "-" would be taken for an option: it is named from "./".
    if (!p.text.empty() && p.text[0] == '-') p.text = "./" + p.text;
  }
  if (!resolved.stdoutPath.empty()) resolved.stdoutPath = resolvePath(resolved.stdoutPath);
  LaunchPlan plan = planLaunch(resolved);
  // A run is quiet when its standard output goes to a file.
  runPlan(plan, !plan.stdoutPath.empty(), command.keepOutput);
}

namespace {

// Ignores SIGINT and SIGQUIT for as long as it lives, as system() does while it waits.
class IgnoreKeyboardSignals {
 public:
  IgnoreKeyboardSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt_);
    ::sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoreKeyboardSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoreKeyboardSignals(const IgnoreKeyboardSignals&) = delete;
  IgnoreKeyboardSignals& operator=(const IgnoreKeyboardSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// Switches on the terminal's interrupt keys (Ctrl-C, Ctrl-\) for as long as it lives, leaving every
// other mode as found; restores the exact modes afterwards.
class TerminalSignalKeys {
 public:
  TerminalSignalKeys() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    active_ = true;
    // With the keys already on nothing is changed, but active_ is set, so the destructor still
    // undoes whatever the child did to the modes.
    if (saved_.c_lflag & ISIG) return;
    termios t = saved_;
    t.c_lflag |= ISIG;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z stays an ordinary key, as it is between runs
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  ~TerminalSignalKeys() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  TerminalSignalKeys(const TerminalSignalKeys&) = delete;
  TerminalSignalKeys& operator=(const TerminalSignalKeys&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Hands the terminal to the child for as long as it lives; afterwards the screen is drawn anew, or
// what the child left on the terminal stays there (keepOutput).
class TerminalHandOver {
 public:
  // The console is held by reference and must outlive this object.
  TerminalHandOver(Console& console, bool keepOutput) : console_(console), keepOutput_(keepOutput) {
    console_.suspend();
  }
  ~TerminalHandOver() {
    if (keepOutput_) console_.resumeKeepingOutput();
    else console_.resume();
  }
  TerminalHandOver(const TerminalHandOver&) = delete;
  TerminalHandOver& operator=(const TerminalHandOver&) = delete;

 private:
  Console& console_;
  bool keepOutput_;
};

class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    // An ignored signal stays ignored across an exec. As the parent ignores SIGINT and SIGQUIT
    // during the run, the child could not be interrupted from the keyboard without this reset.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Goes on after a partial write or an interrupted one; on any other error the rest of the text is
// dropped.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void ProcessRunner::runPlan(const LaunchPlan& plan, bool quiet, bool keepOutput) {
  int errors = -1;
  if (quiet) {
    errors = errorCapture();
    // The child writes through a duplicate that shares this file offset, so the offset goes back
    // along with the length; otherwise new output would begin after a gap of zero bytes.
    if (errors >= 0) {
      ::ftruncate(errors, 0);
      ::lseek(errors, 0, SEEK_SET);
    }
  }
  int errorOut = errors >= 0 ? errors : STDERR_FILENO;

  // The redirection is carried out here, before the child starts, as a shell would: the file is
  // created or emptied even when no program runs.
  int out = -1;
  if (!plan.stdoutPath.empty()) {
    // Close-on-exec applies to this descriptor only; the child keeps the duplicate made on its
    // standard output.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (plan.appendStdout ? O_APPEND : O_TRUNC);
    out = ::open(plan.stdoutPath.c_str(), flags, 0666);
    if (out < 0) {
      writeAll(errorOut, "cannot create " + plan.stdoutPath + ": " + std::strerror(errno) + "\n");
      if (quiet) showErrorOutput();
      return;
    }
  }

  if (!plan.argv.empty()) {
    SpawnSettings spawn;
    if (out >= 0) ::posix_spawn_file_actions_adddup2(&spawn.actions, out, STDOUT_FILENO);
    if (quiet) {
      if (errors >= 0) ::posix_spawn_file_actions_adddup2(&spawn.actions, errors, STDERR_FILENO);
      else ::posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    argv.reserve(plan.argv.size() + 1);
    // The pointers lead into plan.argv, which must stay unchanged until the spawn has returned.
    for (const auto& w : plan.argv) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    // Declared before the terminal guards and so destroyed after them: Ctrl-C stays ignored until
    // the terminal is back in order. All of them are gone before showErrorOutput prints.
    IgnoreKeyboardSignals ignoring;
    std::optional<TerminalSignalKeys> signalKeys;
    std::optional<TerminalHandOver> handOver;
    if (quiet) signalKeys.emplace();
    else handOver.emplace(console_, keepOutput);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
    // posix_spawnp returns the error number itself; errno is not consulted.
    if (rc != 0) {
      writeAll(errorOut, plan.argv[0] + (rc == ENOENT ? std::string(": not found") : ": " + std::string(std::strerror(rc))) +
                             "\n");
    } else {
      int status = 0;
      // Waits again after an interruption, as the child would otherwise be left unreaped. The exit
      // status is not passed on.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (out >= 0) ::close(out);
  if (quiet) showErrorOutput();
}

void ProcessRunner::showErrorOutput() {
  if (errorCapture_ < 0) return;
  struct stat st {};
  if (::fstat(errorCapture_, &st) != 0 || st.st_size <= 0) return;
  constexpr std::size_t kMostShown = 64 * 1024;
  std::string text(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMostShown), '\0');
  // pread reads from the start whatever the shared offset is. Output beyond kMostShown is
  // discarded by the truncation that follows.
  ssize_t n = ::pread(errorCapture_, text.data(), text.size(), 0);
  ::ftruncate(errorCapture_, 0);
  ::lseek(errorCapture_, 0, SEEK_SET);
  if (n <= 0) return;
  text.resize(static_cast<std::size_t>(n));

  ScreenModel& screen = console_.screen();
  std::string run;
  auto flush = [&] {
    screen.print(run);
    run.clear();
  };
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\t') {
      // The pending text is printed first, because the width of the tab depends on the column the
      // cursor has reached.
      flush();
      // Columns count from 1 and tab stops lie 8 apart: at column 6 this gives 8 - 5 = 3 spaces,
      // up to column 9; at column 1 it gives 8.
      int spaces = 8 - (screen.cursorColumn() - 1) % 8;
      screen.print(std::string(static_cast<std::size_t>(spaces), ' '));
    } else {
      run += c;
    }
  }
  flush();
}

}  // namespace kestrune
