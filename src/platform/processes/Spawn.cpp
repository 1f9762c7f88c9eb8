#include "platform/processes/Spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

#if !defined(KESTRUNE_PORTABLE_SPAWN) && !defined(__x86_64__) && !defined(__aarch64__)
#error \
    "The own process start is written for x86-64 and AArch64 Linux; configure with -DKESTRUNE_PORTABLE_SPAWN=ON to start every process through posix_spawn."
#endif

namespace kestrune {

namespace {

// A signal set as the kernel takes it (64 signals on the processors the own start is written for).
unsigned long kernelSet(const sigset_t& set) {
  unsigned long bits = 0;
  for (int s = 1; s < _NSIG && s <= 64; ++s)
    if (sigismember(&set, s) == 1) bits |= 1UL << (s - 1);
  return bits;
}

}  // namespace

SpawnAttributes::SpawnAttributes(bool ownGroup, std::span<const int> defaultSignals, const sigset_t& mask)
    : ownGroup_(ownGroup) {
  ::posix_spawnattr_init(&attributes_);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : defaultSignals) sigaddset(&defaults, s);
  ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
  ::posix_spawnattr_setsigmask(&attributes_, &mask);
  kernelDefaults_ = kernelSet(defaults);
  kernelMask_ = kernelSet(mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownGroup) {
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  ::posix_spawnattr_setflags(&attributes_, flags);
}

SpawnAttributes::~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }

const SpawnAttributes& SpawnAttributes::forRuns() {
  static const SpawnAttributes attributes = [] {
    sigset_t none;
    sigemptyset(&none);
    return SpawnAttributes(true, kRunDefaultSignals, none);
  }();
  return attributes;
}

ChildStart::ChildStart(const char* program, bool searchPath, char* const* argv)
    : program_(program), searchPath_(searchPath), argv_(argv) {
  ::posix_spawn_file_actions_init(&actions_);
  if (!program_ || !argv_ || !argv_[0]) error_ = EINVAL;
}

ChildStart::~ChildStart() { ::posix_spawn_file_actions_destroy(&actions_); }

// Where the child is started here, only its own list is made: posix_spawn's checks each descriptor
// against the limit, two system calls a time.
bool ChildStart::throughPosixSpawn() const {
#ifdef KESTRUNE_PORTABLE_SPAWN
  return true;
#else
  return searchPath_;
#endif
}

void ChildStart::add(const Action& action) {
  int e = 0;
  if (ownCount_ == kMostActions)
    e = ENOMEM;
  else if (!throughPosixSpawn())
    e = action.childFd < 0 || (!action.devNull && action.fd < 0) ? EBADF : 0;
  else if (!action.devNull)
    e = ::posix_spawn_file_actions_adddup2(&actions_, action.fd, action.childFd);
  else
    e = ::posix_spawn_file_actions_addopen(&actions_, action.childFd, "/dev/null", action.flags, 0);
  if (e != 0 && error_ == 0) error_ = e;
  if (e == 0) own_[ownCount_++] = action;
}

void ChildStart::give(int childFd, int fd) { add(Action{childFd, fd, false, 0}); }

void ChildStart::giveDevNull(int childFd, int flags) { add(Action{childFd, -1, true, flags}); }

#ifndef KESTRUNE_PORTABLE_SPAWN
namespace {

// The child runs in the program's memory until its exec, on a stack of its own but with the starting
// thread's thread-local storage (that thread waits meanwhile): it makes its system calls itself, so
// that nothing writes that thread's errno, takes a lock or goes through a sanitizer's wrappers.
#define KESTRUNE_PLAIN_CHILD __attribute__((no_sanitize("address", "undefined")))

// A system call that answers -errno on failure, as the kernel does.
KESTRUNE_PLAIN_CHILD inline long rawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  long result;
  register long r10 asm("r10") = d;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#endif
}

// The kernel's record for rt_sigaction begins with the handler on x86-64 and AArch64; the rest
// (flags, on x86-64 a restorer, the mask) is left zero, which for SIG_DFL is no flags and an empty
// mask. It is larger than the kernel's record on both, which writes only its own size.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long rest[7];
};
// The kernel's signal set on both: 64 signals.
constexpr long kKernelSigsetBytes = 8;
static_assert(_NSIG - 1 <= 8 * kKernelSigsetBytes, "the kernel's signal set holds every signal");

struct ChildWork {
  const char* program;
  char* const* argv;
  char* const* environment;
  const ChildStart::Action* actions;
  int actionCount;
  bool ownGroup;
  unsigned long defaults;  // the signals always put back to their defaults, as the kernel's set
  unsigned long mask;      // the child's mask, as the kernel's set
  volatile int error = 0;  // why the start failed; read by the parent once the child has gone
};

KESTRUNE_PLAIN_CHILD int childFailed(ChildWork* work, long result) {
  work->error = result < 0 ? static_cast<int>(-result) : EINVAL;
  return 127;
}

// The child, until its exec; every signal is blocked from its start.
KESTRUNE_PLAIN_CHILD int childMain(void* arg) {
  auto* work = static_cast<ChildWork*>(arg);
  // No handler of the program may run in the child: every handled signal goes back to its default,
  // and so do those asked for (an ignored signal otherwise stays ignored, as an exec keeps it).
  for (int s = 1; s < _NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    KernelSigaction old{};
    if (rawSyscall(SYS_rt_sigaction, s, 0, reinterpret_cast<long>(&old), kKernelSigsetBytes) != 0) continue;
    if (old.handler == SIG_DFL) continue;
    if (old.handler == SIG_IGN && !((work->defaults >> (s - 1)) & 1)) continue;
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    rawSyscall(SYS_rt_sigaction, s, reinterpret_cast<long>(&dfl), 0, kKernelSigsetBytes);
  }
  if (work->ownGroup) {
    const long r = rawSyscall(SYS_setpgid, 0, 0);
    if (r != 0) return childFailed(work, r);
  }
  for (int i = 0; i < work->actionCount; ++i) {
    const ChildStart::Action& act = work->actions[i];
    int from = act.fd;
    if (act.devNull) {
      const long opened = rawSyscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), act.flags | O_CLOEXEC);
      if (opened < 0) return childFailed(work, opened);
      from = static_cast<int>(opened);
    }
    if (from == act.childFd) {
      // Already in place: only its close-on-exec goes.
      const long r = rawSyscall(SYS_fcntl, from, F_SETFD, 0);
      if (r != 0) return childFailed(work, r);
    } else {
      const long r = rawSyscall(SYS_dup3, from, act.childFd, 0);
      if (r != act.childFd) return childFailed(work, r);
      if (act.devNull) rawSyscall(SYS_close, from);
    }
  }
  rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&work->mask), 0, kKernelSigsetBytes);
  const long r = rawSyscall(SYS_execve, reinterpret_cast<long>(work->program), reinterpret_cast<long>(work->argv),
                            reinterpret_cast<long>(work->environment));
  return childFailed(work, r);
}

// The stack the calling thread's children start on, mapped once per thread, with a page below it
// that no one may touch: a child that overran it would fault instead of writing over other memory.
class ChildStack {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  ChildStack() {
    guard_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, kSize + guard_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) return;
    if (::mprotect(p, guard_, PROT_NONE) != 0) {
      ::munmap(p, kSize + guard_);
      return;
    }
    base_ = static_cast<char*>(p);
  }
  ~ChildStack() {
    if (base_) ::munmap(base_, kSize + guard_);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  // The top, where the stack begins to grow down (a 16-byte boundary); null when none could be made.
  char* top() const { return base_ ? base_ + guard_ + kSize : nullptr; }

 private:
  char* base_ = nullptr;
  std::size_t guard_ = 0;
};

Spawned startOwn(const char* program, char* const* argv, const ChildStart::Action* actions, int actionCount,
                 const SpawnAttributes& attributes) {
  Spawned out;
  thread_local ChildStack stack;
  if (!stack.top()) {
    out.error = ENOMEM;
    return out;
  }
  ChildWork work{program,
                 argv,
                 environ,
                 actions,
                 actionCount,
                 attributes.ownGroup(),
                 attributes.kernelDefaults(),
                 attributes.kernelMask()};
  // No signal may reach the child before its handlers are back at their defaults: every one is
  // blocked, the C library's own two as well (which pthread_sigmask leaves open, and whose handlers
  // would run in the child on the program's memory).
  const unsigned long all = ~0UL;
  unsigned long saved = 0;
  rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&all), reinterpret_cast<long>(&saved),
             kKernelSigsetBytes);
  const pid_t pid = ::clone(childMain, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &work);
  const int cloneError = errno;
  rawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&saved), 0, kKernelSigsetBytes);
  if (pid < 0) {
    out.error = cloneError;
    return out;
  }
  if (work.error != 0) {
    // The child has ended without its exec: it is reaped here, and nothing of it is kept.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.error = work.error;
    return out;
  }
  out.pid = pid;
  return out;
}

}  // namespace
#endif

Spawned ChildStart::start(const SpawnAttributes& attributes) const {
  Spawned out;
  if (error_ != 0) {
    out.error = error_;
    return out;
  }
#ifndef KESTRUNE_PORTABLE_SPAWN
  if (!throughPosixSpawn()) return startOwn(program_, argv_, own_, ownCount_, attributes);
#endif
  pid_t pid = -1;
  const int e = searchPath_ ? ::posix_spawnp(&pid, program_, &actions_, attributes.get(), argv_, environ)
                            : ::posix_spawn(&pid, program_, &actions_, attributes.get(), argv_, environ);
  if (e != 0)
    out.error = e;
  else
    out.pid = pid;
  return out;
}

}  // namespace kestrune
