/*
 * Starts children through posix_spawn, from two objects made beforehand: the attributes, which
 * many starts can share, and the words and descriptor actions of one start. The first error met
 * while setting up a ChildStart is kept, and start() answers it without spawning anything.
 */
#include "platform/processes/Spawn.h"

#include <cerrno>

extern char** environ;

namespace kestrune {

SpawnAttributes::SpawnAttributes(bool ownGroup, std::span<const int> defaultSignals, const sigset_t& mask) {
  ::posix_spawnattr_init(&attributes_);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : defaultSignals) sigaddset(&defaults, s);
  ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
  ::posix_spawnattr_setsigmask(&attributes_, &mask);
  // The signal sets stored above count only with these flags; posix_spawn ignores them otherwise.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownGroup) {
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  ::posix_spawnattr_setflags(&attributes_, flags);
}

SpawnAttributes::~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }

const SpawnAttributes& SpawnAttributes::forRuns() {
  // Built on the first call, once even when threads race for it, then shared.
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

// A descriptor given under its own number is kept open across the exec: posix_spawn clears its
// close-on-exec flag instead of duplicating it onto itself.
void ChildStart::give(int childFd, int fd) {
  // The child carries these actions out in the order they were added: give(1, 5) then give(2, 1)
  // sends both outputs to 5.
  const int e = ::posix_spawn_file_actions_adddup2(&actions_, fd, childFd);
  if (e != 0 && error_ == 0) error_ = e;
}

void ChildStart::giveDevNull(int childFd, int flags) {
  const int e = ::posix_spawn_file_actions_addopen(&actions_, childFd, "/dev/null", flags, 0);
  if (e != 0 && error_ == 0) error_ = e;
}

Spawned ChildStart::start(const SpawnAttributes& attributes) const {
  Spawned out;
  if (error_ != 0) {
    out.error = error_;
    return out;
  }
  pid_t pid = -1;
  const int e = searchPath_ ? ::posix_spawnp(&pid, program_, &actions_, attributes.get(), argv_, environ)
                            : ::posix_spawn(&pid, program_, &actions_, attributes.get(), argv_, environ);
  // The spawn calls return the error number instead of setting errno, and pid stays -1 in the
  // answer when they fail.
  if (e != 0)
    out.error = e;
  else
    out.pid = pid;
  return out;
}

}  // namespace kestrune
