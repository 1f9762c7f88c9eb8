#pragma once
// The program's signal handling, in one place: every handler the program installs is installed
// here.
//
// Outside programs never outlive the program. Every child it starts is watched while it runs: the
// command runner's child (pMARSV, the editor, a battle) and each run of the run pool (a process
// group of its own). A signal that ends the program is first passed on to every watched child (to
// each run's whole group, and, when the program leads its own process group as it does when a
// shell starts it, to that group: what a child started through the shell gets it too); they are given
// a short while to end, and a watched child still there after it is killed. Only then is the terminal
// put right and the program ended.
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
#include <signal.h>
#include <sys/types.h>

namespace kestrune::signals {

// Puts the terminal right from within a signal handler: only async-signal-safe calls.
using TerminalRestore = void (*)();

// Installs the ending handlers; `restore` (may be null) runs after the children have ended.
void installEndingHandlers(TerminalRestore restore);
// Puts back what was there before (leaving alone a handler someone else installed meanwhile).
void removeEndingHandlers();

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
// the two; the child must start with childMask() as its signal mask (the mask found).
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
// ends the program, children first. Signals that were ignored when it began stay ignored. One at a
// time.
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
