#include "platform/Spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Signals.h"

extern char** environ;

namespace kestrune {

namespace {

constexpr std::size_t kChildStack = 32 * 1024;

// The child's code is neither instrumented nor wrapped by a sanitizer: it runs on a stack the
// sanitizers know nothing of, beside the program's own threads.
#if defined(__clang__)
#define KESTRUNE_PLAIN_CHILD __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define KESTRUNE_PLAIN_CHILD __attribute__((no_sanitize("address", "undefined")))
#endif

// A system call as the kernel answers it (minus an errno value on failure): errno is the program's
// thread's, so the child never sets it.
#if defined(__x86_64__)
constexpr int kWaitForExec = 0;
KESTRUNE_PLAIN_CHILD inline long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0) {
  long ret;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall" : "=a"(ret) : "0"(n), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return ret;
}
#elif defined(__aarch64__)
constexpr int kWaitForExec = 0;
KESTRUNE_PLAIN_CHILD inline long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0) {
  register long x8 __asm__("x8") = n;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory", "cc");
  return x0;
}
#else
// Elsewhere through the C library, which sets errno: the starting thread then waits for the exec.
constexpr int kWaitForExec = CLONE_VFORK;
KESTRUNE_PLAIN_CHILD inline long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0) {
  const long ret = ::syscall(n, a, b, c, d);
  return ret == -1 ? -errno : ret;
}
#endif

// The kernel's own sigaction record: the handler comes first on every Linux system; the rest is
// left zero.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

// Signals the run pool's children always get at their defaults, even where the program ignores them.
KESTRUNE_PLAIN_CHILD inline bool alwaysDefault(int s) {
  return s == SIGINT || s == SIGQUIT || s == SIGPIPE || s == SIGTERM || s == SIGHUP || s == SIGCHLD;
}

// Errors after which posix_spawnp goes on along PATH.
KESTRUNE_PLAIN_CHILD inline bool tryNext(long e) {
  return e == -EACCES || e == -ENOENT || e == -ESTALE || e == -ENOTDIR || e == -ENODEV || e == -ETIMEDOUT;
}

KESTRUNE_PLAIN_CHILD inline long argument(const void* p) {
  return static_cast<long>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

ChildStart::ChildStart() : stack_(new char[kChildStack]) {}

ChildStart::~ChildStart() = default;

char* ChildStart::stackTop() const {
  // The stack grows down, from a 16-byte boundary.
  auto top = reinterpret_cast<std::uintptr_t>(stack_.get() + kChildStack);
  return reinterpret_cast<char*>(top & ~static_cast<std::uintptr_t>(15));
}

void ChildStart::prepare(const std::string& file, const std::vector<std::string>& argv,
                         const std::vector<std::string>* candidates) {
  text_.clear();
  auto add = [&](const std::string& s) {
    const std::size_t at = text_.size();
    text_.insert(text_.end(), s.begin(), s.end());
    text_.push_back('\0');
    return at;
  };
  std::vector<std::size_t>& at = offsets_;
  at.clear();
  for (const auto& w : argv) at.push_back(add(w));
  const std::size_t fileAt = file.empty() ? 0 : add(file);
  if (candidates)
    for (const auto& c : *candidates) at.push_back(add(c));
  // The text is whole: its words can be pointed at.
  argvStore_.clear();
  for (std::size_t i = 0; i < argv.size(); ++i) argvStore_.push_back(text_.data() + at[i]);
  argvStore_.push_back(nullptr);
  candidateStore_.clear();
  for (std::size_t i = argv.size(); i < at.size(); ++i) candidateStore_.push_back(text_.data() + at[i]);
  candidateStore_.push_back(nullptr);
  envpStore_.clear();
  for (char** e = environ; e && *e; ++e) envpStore_.push_back(*e);
  envpStore_.push_back(nullptr);
  file_ = file.empty() ? nullptr : text_.data() + fileAt;
  argv_ = argvStore_.data();
  envp_ = envpStore_.data();
  candidates_ = candidates ? candidateStore_.data() : nullptr;
  error_ = 0;
  fileFailed_ = 0;
}

void ChildStart::setDescriptors(int stdinFd, int stdoutFd, int stderrFd) {
  stdinFd_ = stdinFd;
  stdoutFd_ = stdoutFd;
  stderrFd_ = stderrFd;
}

// The child, until its exec. It runs in the program's memory beside the program's threads, every
// signal blocked: it reads only what prepare() laid out, writes only its stack and its answer, and
// makes plain system calls, nothing that takes a lock, goes through a sanitizer's wrappers or sets
// errno. Its answer when it cannot go on: the error for the parent, and its exit (127).
KESTRUNE_PLAIN_CHILD int ChildStart::childFailed(ChildStart* start, long error) {
  start->error_ = error < 0 ? static_cast<int>(-error) : EINVAL;
  return 127;
}

KESTRUNE_PLAIN_CHILD int ChildStart::childMain(void* arg) {
  auto* start = static_cast<ChildStart*>(arg);
  // A handler of the program must never run here: every handled signal goes back to its default
  // (an ignored one stays ignored, as an exec would keep it, but for those always at their default).
  for (int s = 1; s < 65; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    KernelSigaction old{};
    if (sys(SYS_rt_sigaction, s, 0, argument(&old), sizeof(unsigned long)) != 0) continue;
    const bool handled = old.handler != SIG_DFL && old.handler != SIG_IGN;
    if (!handled && !(alwaysDefault(s) && old.handler == SIG_IGN)) continue;
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    sys(SYS_rt_sigaction, s, argument(&dfl), 0, sizeof(unsigned long));
  }
  long e = sys(SYS_setpgid, 0, 0);
  if (e != 0) return childFailed(start, e);
  int in = start->stdinFd_;
  if (in < 0) {
    e = sys(SYS_openat, AT_FDCWD, argument("/dev/null"), O_RDONLY | O_CLOEXEC);
    if (e < 0) return childFailed(start, e);
    in = static_cast<int>(e);
  }
  const int from[3] = {in, start->stdoutFd_, start->stderrFd_};
  for (int fd = 0; fd < 3; ++fd) {
    // One already in place only loses its close-on-exec.
    e = from[fd] == fd ? sys(SYS_fcntl, fd, F_SETFD, 0) : sys(SYS_dup3, from[fd], fd, 0);
    if (e < 0) return childFailed(start, e);
  }
  unsigned long none = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, argument(&none), 0, sizeof none);
  e = -ENOENT;
  if (start->file_) {
    e = sys(SYS_execve, argument(start->file_), argument(start->argv_), argument(start->envp_));
    start->fileFailed_ = 1;
  }
  if (start->candidates_) {
    bool denied = false;
    for (char* const* c = start->candidates_; *c; ++c) {
      e = sys(SYS_execve, argument(*c), argument(start->argv_), argument(start->envp_));
      if (!tryNext(e)) return childFailed(start, e);
      denied = denied || e == -EACCES;
    }
    if (denied) e = -EACCES;
  }
  return childFailed(start, e);
}

pid_t spawnInGroup(ChildStart& start, int& error) {
  // No signal may reach the child before its handlers are back at their defaults.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::clone(ChildStart::childMain, start.stackTop(), CLONE_VM | kWaitForExec | SIGCHLD, &start);
  error = errno;
  if (pid > 0) {
    // The child makes its group too; whoever comes first, the group is there from now on (a child
    // that has exec'd already refuses, having made it). So a signal passed on to the watched
    // children reaches this one, whatever it is doing.
    ::setpgid(pid, pid);
    signals::watchChild(pid, true);
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return pid;
}

}  // namespace kestrune
