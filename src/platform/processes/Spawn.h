#pragma once
// Starting a run's process: what posix_spawn does for the run pool, at less cost to the program.
//
// posix_spawn maps a fresh stack for every child and unmaps it afterwards; with several threads on
// other processors each unmap interrupts them all, and the pool starts hundreds of children a
// second. spawnInGroup starts the child on a stack its thread keeps (the child shares the memory
// only until its exec, as with posix_spawn).
#include <signal.h>
#include <sys/types.h>

namespace kestrune {

// The signals a run always starts with at their defaults, even where the program ignores them.
inline constexpr int kRunDefaultSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD};

struct SpawnRequest {
  const char* file = nullptr;   // the program file, as execve takes it (no search along PATH)
  char* const* argv = nullptr;  // null-terminated
  int stdinFd = -1;             // given as the child's standard input; -1: /dev/null is opened
  int stdoutFd = -1;
  int stderrFd = -1;
};

struct Spawned {
  pid_t pid = -1;  // -1: nothing started (`error` tells why)
  int error = 0;   // an errno value
};

// Starts the program in a process group of its own, with the signals the program may handle back at
// their defaults and none blocked, as posix_spawn with POSIX_SPAWN_SETPGROUP | SETSIGDEF | SETSIGMASK
// would. A program that cannot be run is reported in `error`, with nothing left behind.
Spawned spawnInGroup(const SpawnRequest& request);

}  // namespace kestrune
