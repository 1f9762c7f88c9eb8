#include "platform/processes/ProcessRunner.h"

// How a command is started. The pieces of a Command are turned into words the way a POSIX shell
// would split the composed line: fragments the user typed are split at blanks with '...', "..." and
// backslash quoting respected; fixed text is split at blanks; every inserted file name is exactly one
// word, taken literally. When every fragment is made only of words and quotes, the program is started
// directly (posix_spawnp, searched on PATH) and the runner itself carries out the ">" or ">>"
// redirection: no shell process in between, so a file name such as "x;touch y", "a b" or "temp$tst"
// reaches the program unchanged. Only when a fragment holds other shell syntax (pipes, ";", "&&",
// redirections of its own, "$VAR", globbing, backquotes, a leading assignment, a shell keyword or
// builtin) does the line go through "/bin/sh -c", with every inserted name and the output file
// single-quoted. Inserted names and the output file are looked up without regard to letter case
// first, so "warcode/AB.RED" reaches the program as the existing "warcode/Ab.red".
//
// A command that names no program runs nothing (the output file is still created, as the shell's
// redirection would); a program that cannot be started leaves a short message where its error output
// would have gone. The output file is opened only as a regular file of its own name: a link by that
// name is not followed, a FIFO or device is neither opened nor waited on, a file with other names
// (hard links) is not written, and a file that cannot be written is not left as it was and read as
// the run's output: in each case "cannot create <file>: <reason>" is shown and run() throws
// RunFailure without starting anything.
//
// The terminal while a child runs. In both modes below the program ignores SIGINT and SIGQUIT while
// it waits (as system() does) and the child starts with the default handlers, so Ctrl-C typed at the
// terminal ends the child only and the program carries on; waitpid is retried when interrupted. The
// child is watched while it runs (platform/Signals.h): a signal that ends the program ends the child
// first, so that it never goes on drawing on the terminal or running unseen.
//
// - Interactive runs (standard output to the terminal: pMARSV, the editor) hand the terminal over:
//   console.suspend() puts it back in its normal mode, the child owns screen and keyboard, and
//   console.resume() restores the terminal and redraws the whole screen afterwards.
//
// - Quiet runs (standard output redirected to a file: every scored battle and benchmark battle) keep
//   the screen as it stands. Handing the terminal over for each of the many battles of an evolution
//   would leave and re-enter the full-screen mode and redraw the whole 80x25 screen every few milliseconds:
//   flicker and a large share of each battle's cost, for a child that neither draws nor reads keys.
//   What a quiet run does need from the terminal is Ctrl-C: in the console's raw mode Ctrl-C is only
//   a byte in the input queue, so for the duration of the child the runner switches on the terminal's
//   interrupt keys (ISIG, with Ctrl-Z left an ordinary key so that a battle is never stopped half
//   way) and nothing else (no echo, no line editing), and afterwards restores the exact modes it
//   found. Ctrl-C then sends SIGINT to the foreground process group: the child (pMARS, or the shell
//   and its children) dies, the program ignores it, and the caller finds the score file missing or
//   short. Other keys typed meanwhile wait for the program, as in a keyboard buffer. So that nothing
//   scribbles over the screen, the child's error output is collected through a pipe and, when there
//   is any, handed on once the child has ended, for the screen to print at the cursor (where it
//   would stand had the child written it to a plain text screen). Only its last kMostErrorBytes are kept,
//   whatever the child writes. A shell started for a quiet run also has its own standard output sent
//   to the output file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/Descriptors.h"
#include "platform/Signals.h"
#include "platform/files/Files.h"
#include "platform/processes/Spawn.h"

namespace kestrune {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Shell words that mean something only to the shell when they start a command: reserved words, and
// builtins that have no program of their own (or act on the shell itself).
bool isShellCommandWord(const std::string& word) {
  static constexpr std::string_view kWords[] = {
      "!",       "{",    "}",       "case",     "do",    "done",     "elif",   "else",   "esac",  "fi",
      "for",     "if",   "in",      "then",     "until", "while",    ".",      ":",      "alias", "bg",
      "break",   "cd",   "command", "continue", "eval",  "exec",     "exit",   "export", "fc",    "fg",
      "getopts", "hash", "jobs",    "local",    "read",  "readonly", "return", "set",    "shift", "source",
      "times",   "trap", "type",    "ulimit",   "umask", "unalias",  "unset"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Characters that carry meaning for the shell outside quotes (beyond blanks and quotes themselves).
bool isShellSyntax(char c) {
  switch (c) {
    case '|':
    case '&':
    case ';':
    case '<':
    case '>':
    case '(':
    case ')':
    case '$':
    case '`':
    case '*':
    case '?':
    case '[':
    case '\n': return true;
    default: return false;
  }
}

// Characters that can stand in a shell word without quoting.
bool isShellSafe(char c) {
  return isNameChar(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ',' || c == ':' || c == '=' ||
         c == '@' || c == '%' || c == '^';
}

// Collects words as the pieces of a command are read one after the other; a word can run on from one
// piece into the next when no blank separates them.
struct WordBuilder {
  std::vector<std::string> words;
  std::string current;
  bool inWord = false;
  bool quotedInWord = false;
  bool firstWordFromFragment = false;
  bool readingFragment = false;

  void start() {
    if (!inWord && words.empty()) firstWordFromFragment = readingFragment;
    inWord = true;
  }
  void add(char c) {
    start();
    current += c;
  }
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
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '$' || d == '`') return false;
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
      return false;  // a comment, or a home-directory expansion
    } else if (c == '=' && b.words.empty() && b.inWord && !b.quotedInWord && !b.current.empty() &&
               isNameStart(b.current[0]) && std::all_of(b.current.begin(), b.current.end(), isNameChar)) {
      return false;  // NAME=value before the command: an assignment
    } else {
      b.add(c);
      ++i;
    }
  }
  b.readingFragment = false;
  return true;
}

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

std::string shellScript(const Command& c) {
  std::string script;
  bool afterArgument = false;
  for (const auto& p : c.pieces) {
    bool argument = p.kind == CommandPiece::Kind::Argument;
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

std::string shellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::vector<std::string>> splitFragmentWords(const std::string& fragment) {
  WordBuilder b;
  if (!lexFragment(fragment, b)) return std::nullopt;
  b.end();
  if (!b.words.empty() && isShellCommandWord(b.words.front())) return std::nullopt;
  return b.words;
}

std::string cannotStartLine(const std::string& program, int error) {
  return program + (error == ENOENT ? std::string(": not found") : ": " + std::string(std::strerror(error))) + "\n";
}

LaunchPlan planLaunch(const Command& command) {
  LaunchPlan plan;
  plan.stdoutPath = command.stdoutPath;
  plan.appendStdout = command.appendStdout;

  WordBuilder b;
  bool needsShell = false;
  for (const auto& p : command.pieces) {
    if (needsShell) break;
    switch (p.kind) {
      case CommandPiece::Kind::Fragment:
        if (!lexFragment(p.text, b)) needsShell = true;
        break;
      case CommandPiece::Kind::Text:
        for (char c : p.text) {
          if (isBlank(c))
            b.end();
          else
            b.add(c);
        }
        break;
      case CommandPiece::Kind::Argument:
        b.end();
        b.words.push_back(p.text);
        break;
    }
  }
  b.end();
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

ProcessRunner::ProcessRunner(Console& console, ErrorOutputShown showErrors)
    : console_(console), showErrors_(std::move(showErrors)) {}

ProcessRunner::~ProcessRunner() = default;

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
  runPlan(plan, !plan.stdoutPath.empty(), command.keepOutput);
}

namespace {

// Switches on the terminal's interrupt keys (Ctrl-C, Ctrl-\) for as long as it lives, leaving every
// other mode as found; restores the exact modes afterwards.
class TerminalSignalKeys {
 public:
  TerminalSignalKeys() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    active_ = true;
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
  TerminalHandOver(Console& console, bool keepOutput) : console_(console), keepOutput_(keepOutput) {
    console_.suspend();
  }
  ~TerminalHandOver() {
    if (keepOutput_)
      console_.resumeKeepingOutput();
    else
      console_.resume();
  }
  TerminalHandOver(const TerminalHandOver&) = delete;
  TerminalHandOver& operator=(const TerminalHandOver&) = delete;

 private:
  Console& console_;
  bool keepOutput_;
};

// Opens the output file of a quiet run as the shell's ">" or ">>" would, but only as a regular file
// of its own: a link by that name is not followed, a FIFO or a device is not opened (nor waited on),
// and a file that also has other names is not written: for ">" the name gets a new file of its own
// (a copy of the directory made with hard links keeps its content), ">>" fails. Nothing is emptied
// before these checks. Answers -1 with the reason in `why` when the file cannot be used.
int openOutputFile(const std::string& path, bool append, std::string& why) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  switch (outputEntry(path)) {
    case OutputEntry::NotAFile: why = "not a regular file"; return -1;
    case OutputEntry::SharedFile:
      if (append || ::unlink(path.c_str()) != 0) {
        why = append ? "has other names" : std::strerror(errno);
        return -1;
      }
      flags |= O_EXCL;  // whatever appears there meanwhile is not used
      break;
    case OutputEntry::Missing:
    case OutputEntry::OwnFile: break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // ELOOP: a link put in its place meanwhile; ENXIO: a FIFO nobody reads.
    why = errno == ELOOP || errno == ENXIO ? "not a regular file" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    ::close(fd);
    why = S_ISREG(st.st_mode) ? "has other names" : "not a regular file";
    return -1;
  }
  if (!append && ::ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);  // the child writes as to any file
  return fd;
}

// Reads what the pipe holds now into `tail`, keeping at most the last `most` bytes. False at the
// pipe's end (or on an error).
bool readTail(int fd, std::string& tail, std::size_t most) {
  char buf[16384];
  for (int reads = 0; reads < 8; ++reads) {  // a child that writes without pause is looked at again soon
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      tail.append(buf, static_cast<std::size_t>(n));
      if (tail.size() > 2 * most) tail.erase(0, tail.size() - most);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for the child to end. Meanwhile its error output (when `errors` is a pipe) is read into
// `tail`; once the child has ended, what is left in the pipe is read and the pipe is let go, even
// if something the child started still holds it open.
void waitForChild(pid_t pid, int errors, std::string& tail, std::size_t most) {
  if (errors >= 0) {
    for (;;) {
      pollfd p{errors, POLLIN, 0};
      int n = ::poll(&p, 1, 100);
      if (n < 0 && errno != EINTR) break;
      if (n > 0 && !readTail(errors, tail, most)) break;
      if (hasEnded(pid)) {
        readTail(errors, tail, most);
        break;
      }
    }
  }
  signals::reapWatched(pid);
}

}  // namespace

void ProcessRunner::runPlan(const LaunchPlan& plan, bool quiet, bool keepOutput) {
  std::string errors;  // a quiet run's error output, shown on the screen afterwards

  // The redirection is carried out here, before the child starts, as a shell would: the file is
  // created or emptied even when no program runs. A file that cannot be opened fails the run.
  int out = -1;
  if (!plan.stdoutPath.empty()) {
    std::string why;
    out = openOutputFile(plan.stdoutPath, plan.appendStdout, why);
    if (out < 0) {
      const std::string message = "cannot create " + plan.stdoutPath + ": " + why;
      if (quiet) showErrorOutput(message + "\n");
      throw RunFailure(message);
    }
  }

  if (!plan.argv.empty()) {
    int errorPipe[2] = {-1, -1};
    if (quiet && ::pipe2(errorPipe, O_CLOEXEC) == 0) ::fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);
    std::vector<char*> argv;
    argv.reserve(plan.argv.size() + 1);
    for (const auto& w : plan.argv) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ChildStart child(argv[0], true, argv.data());
    if (out >= 0) child.give(STDOUT_FILENO, out);
    if (quiet) {
      if (errorPipe[1] >= 0)
        child.give(STDERR_FILENO, errorPipe[1]);
      else
        child.giveDevNull(STDERR_FILENO, O_WRONLY);
    }

    signals::KeyboardSignalsIgnored ignoring;
    signals::ForegroundChild foreground;  // a SIGTERM ends the child and the program at once
    std::optional<TerminalSignalKeys> signalKeys;
    std::optional<TerminalHandOver> handOver;
    if (quiet)
      signalKeys.emplace();
    else
      handOver.emplace(console_, keepOutput);

    Spawned started;
    {
      // The keyboard's signals go back to their defaults in the child (the program ignores them
      // meanwhile), and SIGPIPE too.
      static constexpr int kDefaults[] = {SIGINT, SIGQUIT, SIGPIPE};
      signals::HeldWhileStarting held;
      const SpawnAttributes attributes(false, kDefaults, held.childMask());
      started = child.start(attributes);
      if (started.pid > 0) signals::watchChild(started.pid, false);
    }
    closeFd(errorPipe[1]);
    if (started.pid <= 0) {
      const std::string why = cannotStartLine(plan.argv[0], started.error);
      if (quiet) {
        errors += why;
      } else {
        // On the terminal handed over to the program that could not start, as a message of ours.
        const std::string line = "kestrune: " + why;
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
      }
    } else {
      waitForChild(started.pid, errorPipe[0], errors, kMostErrorBytes);
    }
    closeFd(errorPipe[0]);
  }
  if (out >= 0) ::close(out);
  if (quiet) showErrorOutput(errors);
}

void ProcessRunner::showErrorOutput(std::string text) {
  if (text.size() > kMostErrorBytes) text.erase(0, text.size() - kMostErrorBytes);
  if (text.empty() || !showErrors_) return;
  showErrors_(text);
}

}  // namespace kestrune
