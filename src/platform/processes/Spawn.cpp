#include "platform/processes/Spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

extern char** environ;

namespace kestrune {

namespace {

constexpr std::size_t kChildStack = 64 * 1024;

// What the child is given, and where it leaves the error of a start that failed: the parent reads it
// once the child has gone (exec'd or ended), which the shared memory makes visible.
struct ChildStart {
  const SpawnRequest* request;
  volatile int error;
};

// The kernel's own sigaction record: the handler comes first on every Linux system; the rest is
// left zero.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

#define KESTRUNE_PLAIN_CHILD __attribute__((no_sanitize("address", "undefined")))

KESTRUNE_PLAIN_CHILD bool alwaysDefault(int s) {
  for (int d : kRunDefaultSignals)
    if (d == s) return true;
  return false;
}

// The child's answer when it cannot go on: the error for the parent, and its exit.
KESTRUNE_PLAIN_CHILD int childFailed(ChildStart* start, int error) {
  start->error = error != 0 ? error : EINVAL;
  return 127;
}

// The child, until its exec. It runs in the program's memory on the starting thread's stack (that
// thread waits meanwhile), every signal blocked: only plain system calls, nothing that takes a lock
// or goes through a sanitizer's wrappers, and nothing the program's handlers could see.
KESTRUNE_PLAIN_CHILD int childMain(void* arg) {
  auto* start = static_cast<ChildStart*>(arg);
  const SpawnRequest& r = *start->request;
  // A handler of the program must never run here: every handled signal goes back to its default
  // (an ignored one stays ignored, as an exec would keep it, but for those always at their default).
  for (int s = 1; s < 65; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    KernelSigaction old{};
    if (::syscall(SYS_rt_sigaction, s, nullptr, &old, sizeof(unsigned long)) != 0) continue;
    const bool handled = old.handler != SIG_DFL && old.handler != SIG_IGN;
    if (!handled && !(alwaysDefault(s) && old.handler == SIG_IGN)) continue;
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    ::syscall(SYS_rt_sigaction, s, &dfl, nullptr, sizeof(unsigned long));
  }
  if (::syscall(SYS_setpgid, 0, 0) != 0) return childFailed(start, errno);
  int in = r.stdinFd;
  if (in < 0) {
    in = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC));
    if (in < 0) return childFailed(start, errno);
  }
  const int from[3] = {in, r.stdoutFd, r.stderrFd};
  for (int fd = 0; fd < 3; ++fd) {
    if (from[fd] == fd) {
      // Already in place: only its close-on-exec goes.
      if (::syscall(SYS_fcntl, fd, F_SETFD, 0) != 0) return childFailed(start, errno);
    } else if (::syscall(SYS_dup3, from[fd], fd, 0) != fd) {
      return childFailed(start, errno);
    }
  }
  unsigned long none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  ::syscall(SYS_execve, r.file, r.argv, environ);
  return childFailed(start, errno);
}

// The stack the calling thread's children start on, made once per thread.
char* childStackTop() {
  thread_local std::unique_ptr<char[]> stack;
  if (!stack) stack.reset(new char[kChildStack]);
  // The stack grows down, from a 16-byte boundary.
  auto top = reinterpret_cast<std::uintptr_t>(stack.get() + kChildStack);
  return reinterpret_cast<char*>(top & ~static_cast<std::uintptr_t>(15));
}

}  // namespace

Spawned spawnInGroup(const SpawnRequest& request) {
  Spawned out;
  if (!request.file || !request.argv || !request.argv[0]) {
    out.error = EINVAL;
    return out;
  }
  ChildStart start{&request, 0};
  char* stack = childStackTop();
  // No signal may reach the child before its handlers are back at their defaults.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::clone(childMain, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int cloneError = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    out.error = cloneError;
    return out;
  }
  if (start.error != 0) {
    // The child has ended without its exec: it is reaped here, and nothing of it is kept.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.error = start.error;
    return out;
  }
  out.pid = pid;
  return out;
}

}  // namespace kestrune
