#include "platform/files/FileState.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/files/FilesInternal.h"

namespace kestrune {

namespace detail {

constinit thread_local FileState::Data* tState = nullptr;

}  // namespace detail

namespace {

// The PID, asked of the system once: since glibc 2.25 every getpid() is a system call, and temporary
// names are made on a busy program's hot path. A child made by fork() has another PID and asks again
// (the handler below runs in it); a child made by posix_spawn or clone runs no code of this file
// before it becomes another program.
std::atomic<pid_t> gCachedPid{0};
void forgetCachedPid() { gCachedPid.store(0, std::memory_order_relaxed); }

}  // namespace

pid_t processId() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, forgetCachedPid) == 0;
  pid_t pid = gCachedPid.load(std::memory_order_relaxed);
  if (pid == 0 || !registered) {
    pid = ::getpid();
    gCachedPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

FileState::FileState() : data_(std::make_unique<Data>()), previous_(detail::tState) { detail::tState = data_.get(); }

FileState::~FileState() { detail::tState = previous_; }

void FileState::reuseFrom(FileReuse* source) { data_->reuse = source; }

void FileState::forgetRefusals() {
  if (detail::tState) detail::tState->refusedDirs.clear();
}

}  // namespace kestrune
