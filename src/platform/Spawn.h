#pragma once
// Starting a run's process: what posix_spawn does for the run pool, at less cost to the program.
//
// posix_spawn maps a fresh stack for every child and unmaps it afterwards (with threads on other
// processors, each unmap interrupts them all), and the starting thread waits until the child has
// exec'd. spawnInGroup starts the child on a stack of the caller's ChildStart and does not wait for
// the exec: until then the child runs in the program's memory beside the program, using nothing but
// that stack and what the ChildStart holds, making only plain system calls that touch nothing of
// the program's threads (not even errno). So the caller keeps the ChildStart, unchanged, until the
// child has been reaped, and learns only then whether the exec was done. (On a processor the system
// calls are not written for here, the starting thread waits for the exec, as posix_spawn's does.)
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune {

class ChildStart {
 public:
  ChildStart();
  ~ChildStart();
  ChildStart(const ChildStart&) = delete;
  ChildStart& operator=(const ChildStart&) = delete;

  // What the child runs: `file` (empty: none), then, if it cannot be run and `candidates` is given,
  // each of those in turn, as posix_spawnp looks along PATH. Everything is copied, the environment
  // too. Not while a child started from here may still read it.
  void prepare(const std::string& file, const std::vector<std::string>& argv,
               const std::vector<std::string>* candidates);
  // The child's standard input (-1: /dev/null is opened), output and error.
  void setDescriptors(int stdinFd, int stdoutFd, int stderrFd);

  // Once the child has been reaped: why it ended without its exec (an errno value; 0: it exec'd).
  int error() const { return error_; }
  // Once the child has been reaped: `file` was tried and could not be run.
  bool fileFailed() const { return fileFailed_ != 0; }

 private:
  friend pid_t spawnInGroup(ChildStart& start, int& error);
  // The child, until its exec.
  static int childMain(void* arg);
  static int childFailed(ChildStart* start, long error);
  char* stackTop() const;

  std::unique_ptr<char[]> stack_;
  std::vector<char> text_;  // the words, the file and the candidates, each ended by a zero
  std::vector<std::size_t> offsets_;
  std::vector<char*> argvStore_;
  std::vector<char*> envpStore_;  // the environment as it was at prepare()
  std::vector<char*> candidateStore_;
  // What the child reads (plain fields: it calls nothing of the program's), into the above.
  const char* file_ = nullptr;
  char* const* argv_ = nullptr;
  char* const* envp_ = nullptr;
  char* const* candidates_ = nullptr;  // null: no search
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  // Written by the child before it ends without its exec.
  volatile int error_ = 0;
  volatile int fileFailed_ = 0;
};

// Starts the prepared program in a process group of its own (made by the caller's side too, so that
// it is there when the call returns), with the signals the program may handle back at their
// defaults and none blocked, as posix_spawn with POSIX_SPAWN_SETPGROUP | SETSIGDEF | SETSIGMASK
// would, and records it with signals::watchChild (as a group) before any signal can come in.
// Answers the child's process number, or -1 with `error` when nothing could be started. A program
// that cannot be run ends the child at once, with status 127 and the reason in `start`.
pid_t spawnInGroup(ChildStart& start, int& error);

}  // namespace kestrune
