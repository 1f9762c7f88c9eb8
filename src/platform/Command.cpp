/*
 * Joins a command's pieces without separators, then adds any output redirection last.
 */
#include "platform/Command.h"

namespace kestrune {

std::string Command::line() const {
  std::string out;
  for (const auto& p : pieces) out += p.text;
  if (!stdoutPath.empty()) out += (appendStdout ? " >> " : " > ") + stdoutPath;
  return out;
}

}  // namespace kestrune
