#pragma once
// A command line for an outside program, kept in pieces so that file names the program inserts reach
// the child as single arguments, never reinterpreted by a shell, while the command fragments the user
// typed in the settings are split into words as a shell would split them.
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

struct CommandPiece {
  enum class Kind {
    Fragment,  // text typed by the user (a base command, a mode option): split into words as a shell
               // would, quotes respected; other shell syntax makes the runner use the shell
    Text,      // fixed text the program composes (option letters, numbers, blanks): split at blanks,
               // taken literally
    Argument   // a file name the program inserts: always exactly one argument, a word of its own,
               // never split, expanded or executed
  };
  Kind kind;
  std::string text;
};

struct Command {
  std::vector<CommandPiece> pieces;
  std::string stdoutPath;     // where standard output goes; empty: the terminal
  bool appendStdout = false;  // ">>" rather than ">"
  // For a program run on the terminal: what it leaves there stays on view when it ends (the console
  // does not draw its screen over it until the screen is next cleared or positioned).
  bool keepOutput = false;

  Command& fragment(std::string t) {
    pieces.push_back({CommandPiece::Kind::Fragment, std::move(t)});
    return *this;
  }
  Command& text(std::string t) {
    pieces.push_back({CommandPiece::Kind::Text, std::move(t)});
    return *this;
  }
  Command& argument(std::string t) {
    pieces.push_back({CommandPiece::Kind::Argument, std::move(t)});
    return *this;
  }
  Command& output(std::string path, bool append = false) {
    stdoutPath = std::move(path);
    appendStdout = append;
    return *this;
  }
  Command& keepingOutput() {
    keepOutput = true;
    return *this;
  }

  // The command line as one text: the pieces joined exactly as composed (an argument that touches the
  // text beside it gets a blank there, since it is always a word of its own), then ">path" or
  // ">>path" directly after the last piece when output is redirected, as in
  // "pmars -b -r 5 a.red b.red>score$.out".
  std::string line() const;
};

// A command whose output file cannot be opened for it (a file that may not be written, a link, a
// FIFO, a device or a directory by that name, a missing directory): nothing ran, and whatever the
// file holds is not this run's output. The caller takes its failure path.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the command in the foreground and waits for it to end. The exit status is not looked at; a
  // program that cannot be started simply produces no output. Throws RunFailure, before anything is
  // started, when the output file cannot be opened as a regular file of its own.
  virtual void run(const Command& command) = 0;
};

}  // namespace kestrune
