#include "platform/Signals.h"

// Outside programs never outlive the program. Every child it starts is watched while it runs: the
// command runner's child (pMARSV, the editor, a battle) and each run of the run pool (a process
// group of its own). A signal that ends the program is first passed on to every watched child (to
// each run's whole group, and, when the program leads its own process group as it does when a
// shell starts it, to that group: what a child started through the shell gets it too); they are given
// a short while to end, and a watched child still there after it is killed. Only then is the terminal
// put right and the program ended. Children are started on the main thread (HeldWhileStarting) or on
// threads that block every signal from outside, so that all of them are handled on the main thread,
// and that follow the start protocol of StartingOffMainThread.
//
// Ending signals while a console is open (installEndingHandlers): SIGHUP, SIGINT, SIGQUIT and
// SIGTERM, and the crash signals SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL. After the children and
// the terminal, the signal takes its ordinary course, so the exit status tells what ended the
// program. Handlers go only where the signal still has its default action: a signal the user's
// shell ignores (nohup) stays ignored, and a sanitizer's own handlers stay in place.
//
// Stop requests for the commands without a screen (StopOnSignals): the first SIGINT, SIGTERM or
// SIGHUP only asks the command to stop (it ends its runs and saves what it must); a second one ends
// the program as above.
//
// A lost terminal: closing a window that runs an interactive shell brings two SIGHUPs (the shell
// passes its own on to its jobs, then ends, and the kernel sends one to the terminal's foreground
// group), and reads that fail; a shell that keeps the hang-up to itself brings only the failed
// reads. Whichever comes first marks the terminal lost; SIGHUPs after it are the same ending and are
// let go. While the program holds the terminal (deferEnding), a SIGHUP only marks it (ending first
// the child that has the terminal, if one has): the next key read ends the screen, and the program
// saves its counters and ends by SIGHUP. A first SIGTERM or SIGINT at a screen takes the same way
// (a system shutdown must not cost the counters), unless a child runs in the foreground: then it
// ends the child and the program at once.

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "platform/Clock.h"

namespace kestrune::signals {

namespace {

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How long the children are given to end on the signal before they are killed.
constexpr long long kGraceMs = 500;

// The watched children: a process number, or minus the number of a process group's leader; 0 marks
// a free slot. Slots in use all lie below gWatchedEnd.
constexpr std::size_t kMostWatched = 1100;
std::atomic<pid_t> gWatched[kMostWatched];
std::atomic<std::size_t> gWatchedEnd{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

std::atomic<TerminalRestore> gRestore{nullptr};

// The start protocol with threads that start children (see StartingOffMainThread): how many are
// between counting in and having recorded their child, and whether the program is ending.
std::atomic<int> gStarting{0};
std::atomic<bool> gEnding{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The longest wait for those threads, should one never count itself out.
constexpr long long kMostStartingWaitMs = 1000;

struct sigaction gEndingPrevious[std::size(kEndingSignals)];
bool gEndingInstalled[std::size(kEndingSignals)] = {};

volatile sig_atomic_t gStopSignal = 0;
volatile sig_atomic_t gStopActive = 0;  // a StopOnSignals lives
// The terminal is lost (see above), and whether the ending handlers only mark a first ending signal
// (and with a child having the terminal, end the children first).
volatile sig_atomic_t gHungUp = 0;
volatile sig_atomic_t gDeferEnding = 0;
volatile sig_atomic_t gChildHasTerminal = 0;
volatile sig_atomic_t gForegroundChildren = 0;
// The first ending signal taken while deferEnding is in force (SIGHUP for a lost terminal), or 0.
volatile sig_atomic_t gDeferredSignal = 0;
// Readable once an ending has been deferred: a wait for a key that began just before the signal
// came wakes on it.
int gEndingWake[2] = {-1, -1};
int gWakePipe[2] = {-1, -1};
struct sigaction gStopPrevious[std::size(kStopSignals)];
bool gStopInstalled[std::size(kStopSignals)] = {};

// Whether the child has ended (it may not have been reaped yet), or is no child of ours anymore.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

pid_t processOf(pid_t watched) { return watched < 0 ? -watched : watched; }

// Passes `sig` on to every watched child, waits a while for them to end, then kills what is left.
// Async-signal-safe.
void endChildren(int sig) {
  // No thread starts a child from now on; one that is starting one records it first.
  gEnding.store(true);
  if (gStarting.load() != 0) {
    const long long until = nowMs() + kMostStartingWaitMs;
    while (gStarting.load() != 0 && nowMs() < until) {
      timespec pause{0, 200 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  const int passOn = sig == SIGHUP || sig == SIGINT || sig == SIGTERM ? sig : SIGTERM;
  const std::size_t end = gWatchedEnd.load();
  bool any = false;
  bool ownGroupChild = false;  // a child in the program's own process group
  for (std::size_t i = 0; i < end; ++i) {
    const pid_t v = gWatched[i].load();
    if (v == 0) continue;
    ::kill(v, passOn);  // minus a group leader's number: the whole group
    any = true;
    if (v > 0) ownGroupChild = true;
  }
  if (!any) return;
  // What such a child started (through a shell) is in the program's group too; when the program
  // leads that group, it is the program's own. This signal is held back in the handler, so the
  // program itself gets it only when it ends below.
  if (ownGroupChild && ::getpgrp() == ::getpid()) ::kill(0, passOn);

  const long long deadline = nowMs() + kGraceMs;
  for (;;) {
    bool all = true;
    for (std::size_t i = 0; i < end && all; ++i) {
      const pid_t v = gWatched[i].load();
      if (v != 0 && !hasEnded(processOf(v))) all = false;
    }
    if (all || nowMs() >= deadline) break;
    timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  for (std::size_t i = 0; i < end; ++i) {
    const pid_t v = gWatched[i].load();
    if (v == 0) continue;
    if (v < 0)
      ::kill(v, SIGKILL);  // whatever of the group is left
    else if (!hasEnded(v))
      ::kill(v, SIGKILL);
  }
}

[[noreturn]] void endBySignal(int sig) {
  endChildren(sig);
  if (TerminalRestore restore = gRestore.load()) restore();
  endBySignalNow(sig);
}

}  // namespace

void endBySignalNow(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  // A signal that the default action does not end the program with (cannot happen for these).
  ::_exit(128 + sig);
}

namespace {

void onEndingSignal(int sig) {
  if (sig == SIGHUP && gHungUp) return;  // the same lost terminal
  const bool deferrable =
      sig == SIGHUP || ((sig == SIGTERM || sig == SIGINT) && !gChildHasTerminal && gForegroundChildren == 0);
  if (gDeferEnding && gDeferredSignal == 0 && deferrable) {
    // The key read that the handler interrupts finds it.
    gDeferredSignal = sig;
    if (sig == SIGHUP) gHungUp = 1;
    const int savedErrno = errno;
    if (gEndingWake[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(gEndingWake[1], &byte, 1);
    }
    if (gChildHasTerminal) endChildren(sig);
    errno = savedErrno;
    return;
  }
  endBySignal(sig);
}

void askStop(int sig) {
  const int savedErrno = errno;
  gStopSignal = sig;
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gWakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

void onStopSignal(int sig) {
  if (sig == SIGHUP) {
    if (gHungUp) return;  // the same lost terminal
    gHungUp = 1;
  }
  if (gStopSignal != 0) endBySignal(sig);
  askStop(sig);
}

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
  return set;
}

}  // namespace

void deferEnding(bool on, bool childHasTerminal) {
  gChildHasTerminal = on && childHasTerminal ? 1 : 0;
  gDeferEnding = on ? 1 : 0;
}

int deferredEnding() { return gDeferredSignal; }

int endingWakeFd() { return gEndingWake[0]; }

namespace {

void noteDeferred(int sig) {
  // The signals are held back meanwhile, so that one arriving now cannot ask a second stop.
  const sigset_t held = heldSignals();
  sigset_t saved;
  ::pthread_sigmask(SIG_BLOCK, &held, &saved);
  if (sig == SIGHUP) gHungUp = 1;
  if (gDeferredSignal == 0) gDeferredSignal = sig;
  if (gStopActive && gStopSignal == 0) askStop(sig);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

void noteTerminalLost() { noteDeferred(SIGHUP); }

void noteEnding(int sig) { noteDeferred(sig); }

ForegroundChild::ForegroundChild() { gForegroundChildren = gForegroundChildren + 1; }

ForegroundChild::~ForegroundChild() { gForegroundChildren = gForegroundChildren - 1; }

void installEndingHandlers(TerminalRestore restore) {
  gRestore.store(restore);
  if (gEndingWake[0] < 0 && ::pipe2(gEndingWake, O_CLOEXEC | O_NONBLOCK) != 0) gEndingWake[0] = gEndingWake[1] = -1;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (gEndingInstalled[i]) continue;
    struct sigaction old {};
    if (::sigaction(kEndingSignals[i], nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = onEndingSignal;
    sigemptyset(&act.sa_mask);
    for (int s : kEndingSignals) sigaddset(&act.sa_mask, s);
    act.sa_flags = 0;
    if (::sigaction(kEndingSignals[i], &act, &gEndingPrevious[i]) == 0) gEndingInstalled[i] = true;
  }
}

void removeEndingHandlers() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (!gEndingInstalled[i]) continue;
    struct sigaction current {};
    if (::sigaction(kEndingSignals[i], nullptr, &current) == 0 && current.sa_handler == onEndingSignal)
      ::sigaction(kEndingSignals[i], &gEndingPrevious[i], nullptr);
    gEndingInstalled[i] = false;
  }
  gRestore.store(nullptr);
  for (int& fd : gEndingWake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void watchChild(pid_t pid, bool ownGroup) {
  if (pid <= 0) return;
  const pid_t v = ownGroup ? -pid : pid;
  for (std::size_t i = 0; i < kMostWatched; ++i) {
    pid_t expected = 0;
    if (gWatched[i].compare_exchange_strong(expected, v)) {
      std::size_t end = gWatchedEnd.load();
      while (end < i + 1 && !gWatchedEnd.compare_exchange_weak(end, i + 1)) {
      }
      return;
    }
  }
}

void forgetChild(pid_t pid) {
  const std::size_t end = gWatchedEnd.load();
  for (std::size_t i = 0; i < end; ++i) {
    pid_t v = gWatched[i].load();
    if (v != 0 && processOf(v) == pid) gWatched[i].compare_exchange_strong(v, 0);
  }
}

int reapWatched(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  forgetChild(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool reapWatchedIfEnded(pid_t pid) {
  if (!hasEnded(pid)) return false;
  forgetChild(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

HeldWhileStarting::HeldWhileStarting() {
  const sigset_t held = heldSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

HeldWhileStarting::~HeldWhileStarting() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

StartingOffMainThread::StartingOffMainThread() {
  gStarting.fetch_add(1);
  ending_ = gEnding.load();
}

StartingOffMainThread::~StartingOffMainThread() { gStarting.fetch_sub(1); }

BlockedForNewThreads::BlockedForNewThreads() {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&blocked, s);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

BlockedForNewThreads::~BlockedForNewThreads() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

KeyboardSignalsIgnored::KeyboardSignalsIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt_);
  ::sigaction(SIGQUIT, &ignore, &oldQuit_);
}

KeyboardSignalsIgnored::~KeyboardSignalsIgnored() {
  ::sigaction(SIGINT, &oldInt_, nullptr);
  ::sigaction(SIGQUIT, &oldQuit_, nullptr);
}

StopOnSignals::StopOnSignals() {
  gStopSignal = 0;
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction old {};
    if (::sigaction(kStopSignals[i], nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup
    struct sigaction act {};
    act.sa_handler = onStopSignal;
    sigemptyset(&act.sa_mask);
    for (int s : kStopSignals) sigaddset(&act.sa_mask, s);
    act.sa_flags = SA_RESTART;
    if (::sigaction(kStopSignals[i], &act, &gStopPrevious[i]) == 0) gStopInstalled[i] = true;
  }
  gStopActive = 1;
}

StopOnSignals::~StopOnSignals() {
  gStopActive = 0;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (!gStopInstalled[i]) continue;
    ::sigaction(kStopSignals[i], &gStopPrevious[i], nullptr);
    gStopInstalled[i] = false;
  }
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool StopOnSignals::requested() { return gStopSignal != 0; }

int StopOnSignals::signal() { return gStopSignal; }

int StopOnSignals::wakeFd() const { return gWakePipe[0]; }

}  // namespace kestrune::signals
