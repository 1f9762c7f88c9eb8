/*
 * Joins a command's pieces into one line without quoting, so an argument holding blanks reads
 * there as several words.
 */
#include "platform/processes/Command.h"

namespace kestrune {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string Command::line() const {
  std::string out;
  bool afterArgument = false;
  for (const auto& p : pieces) {
    bool argument = p.kind == CommandPiece::Kind::Argument;
    // After "-r", argument "a.red" gives "-r a.red"; after "-r " no second blank is added.
    // Neighbouring pieces that are not arguments join unparted.
    bool touches = !out.empty() && !isBlank(out.back()) &&
                   (argument || (afterArgument && !p.text.empty() && !isBlank(p.text.front())));
    if (touches) out += ' ';
    out += p.text;
    afterArgument = argument;
  }
  if (!stdoutPath.empty()) out += (appendStdout ? ">>" : ">") + stdoutPath;
  return out;
}

}  // namespace kestrune
