#pragma once
// The program's signal handling, in one place: every handler the program installs is installed
// here.
// A signal that ends the program ends every watched child first, then puts the terminal right;
// the commands without a screen take a first SIGINT, SIGTERM or SIGHUP as a request to stop.
#include <signal.h>
#include <sys/types.h>

namespace kestrune::signals {

// Puts the terminal right from within a signal handler: only async-signal-safe calls.
using TerminalRestore = void (*)();

// Installs the ending handlers; `restore` (may be null) runs after the children have ended.
void installEndingHandlers(TerminalRestore restore);
// Puts back what was there before (leaving alone a handler someone else installed meanwhile).
void removeEndingHandlers();

// Ends the program by `sig` as its default action does (the status a shell sees is 128 + sig),
// without a handler of the program's own in the way. For an ending that first put its work in
// order and restored the terminal.
[[noreturn]] void endBySignalNow(int sig);

// A lost terminal is one ending, however many SIGHUPs (the shell's, then the kernel's) and failed
// reads it brings. The first SIGHUP, or the first read that finds the terminal gone, marks it lost;
// every SIGHUP after that is taken as the same loss and changes nothing.
//
// While deferEnding(true) is in force (the program holds the terminal), the ending handlers take a
// first SIGHUP, SIGTERM or SIGINT only as a mark (deferredEnding), instead of ending the program at
// once: the console's next key read finds it and throws, and the program saves what it must and
// ends by that signal. A second ending signal ends it at once. With `childHasTerminal` (a child has
// the terminal meanwhile) only a SIGHUP is deferred, once the watched children have been ended, so
// that the wait for the child returns; SIGTERM and SIGINT end the child and the program at once, as
// they do while a ForegroundChild lives.
void deferEnding(bool on, bool childHasTerminal = false);
// The signal whose ending waits for the next key read (SIGHUP once the terminal is lost), or 0.
int deferredEnding();
// Becomes readable when an ending is deferred (-1 while no ending handlers are installed): a wait
// for a key polls it, so that a signal that comes just before the wait began is not missed.
int endingWakeFd();
// The terminal has been found gone (a read gave a hang-up or an error): marks it lost, and asks a
// StopOnSignals in force for a stop as a SIGHUP does.
void noteTerminalLost();
// A key read found an ending deferred (an EndingSignal): asks a StopOnSignals in force, begun after
// the signal came, for a stop by it.
void noteEnding(int sig);

// While it lives, a child started from a screen runs in the foreground (a battle it waits for,
// pMARSV, the editor): a SIGTERM or SIGINT not ignored meanwhile ends the child and the program at
// once, as it did before the screen held the terminal.
class ForegroundChild {
 public:
  ForegroundChild();
  ~ForegroundChild();
  ForegroundChild(const ForegroundChild&) = delete;
  ForegroundChild& operator=(const ForegroundChild&) = delete;
};

// Records a running child, to be sent the signal that ends the program. `ownGroup`: the child leads
// a process group of its own, which gets the signal as a whole. At most about a thousand at once.
void watchChild(pid_t pid, bool ownGroup);
// Stops watching a child that has ended (call before it is reaped: see reapWatched).
void forgetChild(pid_t pid);

// Waits for a watched child to end, stops watching it and reaps it, so that a signal is never passed
// to a process number already given to another process. Answers the wait status.
int reapWatched(pid_t pid);
// As reapWatched when the child has already ended; false (and nothing done) while it runs.
bool reapWatchedIfEnded(pid_t pid);

// Holds the ending signals back while a child is started and recorded, so that none arrives between
// the two; the child must start with childMask() as its signal mask (the mask found). For children
// started on the main thread (the command runner, the run pool with one job).
class HeldWhileStarting {
 public:
  HeldWhileStarting();
  ~HeldWhileStarting();
  HeldWhileStarting(const HeldWhileStarting&) = delete;
  HeldWhileStarting& operator=(const HeldWhileStarting&) = delete;
  const sigset_t& childMask() const { return saved_; }

 private:
  sigset_t saved_;
};

// Starting a child on a thread of its own (the run pool's spawner threads, which block every signal
// that can come from outside, so that all of them are handled on the main thread). Holding the
// signals back on the starting thread does not help there: the handler runs on another thread, and
// could look at the watched children after the child has been started but before it is recorded.
// The two sides follow this protocol instead, on two sequentially consistent counters:
//   - the starting thread counts itself in ("starting"), then looks whether the program is ending;
//     if it is, it starts nothing (the start fails as cancelled); otherwise it starts the child,
//     records it with watchChild and only then counts itself out;
//   - the handler that ends the program marks it as ending first, then waits (with nanosleep, for
//     at most a second) until no thread is counted in, and only then passes the signal on to the
//     watched children.
// Either the starting thread sees the mark and starts nothing, or the handler sees it counted in and
// waits until its child is recorded. Call watchChild while a StartingOffMainThread lives, and take
// no lock the main thread may hold meanwhile.
class StartingOffMainThread {
 public:
  StartingOffMainThread();
  ~StartingOffMainThread();
  StartingOffMainThread(const StartingOffMainThread&) = delete;
  StartingOffMainThread& operator=(const StartingOffMainThread&) = delete;
  // The program is ending: start nothing.
  bool ending() const { return ending_; }

 private:
  bool ending_;
};

// Blocks on the calling thread, for as long as it lives, every signal but those a fault raises in the
// thread itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, which then still end the children first). A thread
// created meanwhile starts with that mask: signals from outside go to the main thread.
class BlockedForNewThreads {
 public:
  BlockedForNewThreads();
  ~BlockedForNewThreads();
  BlockedForNewThreads(const BlockedForNewThreads&) = delete;
  BlockedForNewThreads& operator=(const BlockedForNewThreads&) = delete;

 private:
  sigset_t saved_;
};

// Ignores SIGINT and SIGQUIT for as long as it lives, as system() does while it waits: Ctrl-C at
// the terminal then ends the child only.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored();
  ~KeyboardSignalsIgnored();
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// While it lives, the first SIGINT, SIGTERM or SIGHUP asks for a stop instead of ending the program:
// requested() turns true and wakeFd() becomes readable (for a poll among other waits). A second one
// ends the program, children first; a SIGHUP once the terminal is lost is no second one. Signals that were ignored when
// it began stay ignored. One at a time.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  static bool requested();
  // The signal that asked for the stop (0 before one did).
  static int signal();
  int wakeFd() const;
};

}  // namespace kestrune::signals
