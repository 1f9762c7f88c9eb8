#pragma once
// The terminal as the program uses it: a screen model to draw on, and a keyboard. The real backend
// renders the model with ncurses; tests use a scripted double.
#include <csignal>
#include <optional>
#include <stdexcept>

#include "platform/terminal/Keys.h"
#include "platform/terminal/Screen.h"

namespace kestrune {

// A signal asked the program to end while a screen held the terminal (SIGTERM, SIGINT, or the
// SIGHUP of a lost terminal): thrown by a console's key reads from then on. The program puts its
// work in order as a lost terminal has it, then ends by signal().
class EndingSignal : public std::runtime_error {
 public:
  explicit EndingSignal(int sig) : EndingSignal(sig, "the program was asked to end") {}
  int signal() const { return signal_; }

 protected:
  EndingSignal(int sig, const char* what) : std::runtime_error(what), signal_(sig) {}

 private:
  int signal_;
};

// The terminal went away (its window closed, its connection dropped): the program ends as by
// SIGHUP.
class TerminalLost : public EndingSignal {
 public:
  TerminalLost() : EndingSignal(SIGHUP, "the terminal was closed") {}
};

class Console {
 public:
  virtual ~Console() = default;

  ScreenModel& screen() { return screen_; }
  const ScreenModel& screen() const { return screen_; }

  // Shows the screen model's current state on the terminal (only what changed).
  virtual void refresh() = 0;
  // Refreshes, then blocks until a key arrives. Uses no CPU while waiting.
  virtual Key waitKey() = 0;
  // Refreshes, then returns a waiting key, or nothing at once when none is waiting.
  virtual std::optional<Key> pollKey() = 0;
  // A waiting key, or nothing at once, without showing the screen model first: a check that a busy
  // loop can make often.
  virtual std::optional<Key> takeWaitingKey() { return pollKey(); }
  // takeWaitingKey for a loop that asks many times a millisecond: a console may look at the terminal
  // only every few milliseconds and answer nothing in between. A caller that knows a key has been
  // typed (inputFd readable) asks takeWaitingKey.
  virtual std::optional<Key> takeWaitingKeySoon() { return takeWaitingKey(); }
  // The descriptor that becomes readable when a key is typed, or -1 when there is none.
  virtual int inputFd() const { return -1; }
  // Hands the terminal to a child program (normal terminal modes) ...
  virtual void suspend() = 0;
  // ... and takes it back, drawing the whole screen anew.
  virtual void resume() = 0;
  // ... or takes it back leaving what the child wrote on the terminal. Text printed without
  // positioning then follows the child's output from where the child left the cursor, as on a plain
  // text screen; the first clear or positioning of the screen model draws the whole screen anew.
  // Where the console cannot do that, it draws anew at once.
  virtual void resumeKeepingOutput() { resume(); }
  // Tells the user that a key was refused (the terminal's bell, or its flash where it has none).
  virtual void beep() {}

 protected:
  ScreenModel screen_;
};

}  // namespace kestrune
