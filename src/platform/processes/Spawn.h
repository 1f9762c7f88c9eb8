#pragma once
// Starting a process: the one place where the program starts a child, through posix_spawn. The run
// pool and the command runner say how their children start (SpawnAttributes) and what descriptors
// each gets (ChildStart).
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <span>

namespace kestrune {

// The signals a run of the pool always starts with at their defaults, even where the program ignores
// them. (Every signal the program handles starts at its default in any child.)
inline constexpr int kRunDefaultSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD};

// How children start: in a process group of their own or in the program's, which signals go back
// to their defaults, and the signal mask they start with. Made once, it may serve any number of
// starts on any thread (a start only reads it).
class SpawnAttributes {
 public:
  SpawnAttributes(bool ownGroup, std::span<const int> defaultSignals, const sigset_t& mask);
  ~SpawnAttributes();
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The attributes of every run of the pool: a group of its own, kRunDefaultSignals at their
  // defaults, nothing blocked.
  static const SpawnAttributes& forRuns();

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The outcome of a start.
struct Spawned {
  pid_t pid = -1;  // -1: nothing started (`error` tells why)
  int error = 0;   // an errno value
};

// One start: the program and its words, and what the child's descriptors 0, 1 and 2 are (the
// program's own where nothing is said). Everything that takes memory is done while it is being
// set up, so that start() itself calls no allocator and takes no lock of the program (posix_spawn
// maps the child's stack with a system call of its own).
class ChildStart {
 public:
  // `program`: a file as execve takes it, or with `searchPath` a name looked for along PATH as
  // execvp looks. `argv` is null-terminated; both must outlive start().
  ChildStart(const char* program, bool searchPath, char* const* argv);
  ~ChildStart();
  ChildStart(const ChildStart&) = delete;
  ChildStart& operator=(const ChildStart&) = delete;

  // The child's descriptor `childFd` is `fd` (which may be childFd itself: it is then kept open
  // across the exec).
  void give(int childFd, int fd);
  // The child's descriptor `childFd` is /dev/null, opened with `flags`.
  void giveDevNull(int childFd, int flags);

  // Starts the child with the program's environment as it stands. A program that cannot be run is
  // answered in `error`, with nothing left behind.
  Spawned start(const SpawnAttributes& attributes) const;

 private:
  const char* program_;
  bool searchPath_;
  char* const* argv_;
  posix_spawn_file_actions_t actions_;  // the descriptors, in order
  int error_ = 0;                       // a descriptor that could not be given (the start fails with it)
};

}  // namespace kestrune
