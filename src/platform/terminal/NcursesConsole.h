#pragma once
// The real terminal: renders the screen model with ncurses and reads the keyboard. The only code in
// the program that talks to curses.
//
// The program draws on the terminal's normal screen, not the alternate one: what the program last
// showed stays on the terminal when it ends, the lines it ends with are printed below that, and
// handing the terminal to a child program does not flip between two screens.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/terminal/Console.h"

namespace kestrune {

// The program cannot run on this terminal (not a terminal, too small, unknown type). The message is
// one line for the user's shell; nothing has been written to the terminal.
class TerminalUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NcursesConsole final : public Console {
 public:
  // Takes over the terminal. Throws TerminalUnusable, before writing anything, when standard input
  // and output are not a terminal, when the terminal is smaller than 80 columns by 25 rows, or when
  // its type is unknown.
  NcursesConsole();
  // Gives the terminal back (see close()).
  ~NcursesConsole() override;
  NcursesConsole(const NcursesConsole&) = delete;
  NcursesConsole& operator=(const NcursesConsole&) = delete;

  void refresh() override;
  Key waitKey() override;
  std::optional<Key> pollKey() override;
  std::optional<Key> takeWaitingKey() override;
  std::optional<Key> takeWaitingKeySoon() override;
  int inputFd() const override;
  void suspend() override;
  void resume() override;
  void resumeKeepingOutput() override;
  void beep() override;

  // Shows the screen model one last time and gives the terminal back in its normal modes, with the
  // cursor on the line below the last text of the final screen (at the top of a cleared screen), so
  // what is printed next follows it. Safe to call more than once.
  void close();
  // How many of these lines, from the first on, close() left as the last text of the final screen,
  // each whole at the end of its row, on the terminal: those can be read there and need not be
  // printed again.
  std::size_t linesShownAtEnd(const std::vector<std::string>& lines) const;

 private:
  // While the terminal shows what a child left on it: passes the text printed since on to the
  // terminal and answers true, or, once the screen model has been cleared or positioned, draws the
  // whole screen anew and answers false.
  bool passOn();

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrune
