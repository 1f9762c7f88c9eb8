#pragma once
#include <optional>

#include "platform/files/WorkdirLock.h"

namespace kestrune {

// One Kestrune per working directory, the screen program or a command: takes the lock of the
// working directory into `lock`, to be held for the whole run, before anything is touched. When it
// cannot be taken, the reason is printed on stderr and the exit status answered.
std::optional<int> lockWorkingDirectory(std::optional<WorkdirLock>& lock);

// The start of a run that works in the directory: its lock taken (lockWorkingDirectory), then the
// defaults file checked, before the terminal is taken, so that a line about bad data stands under
// what the shell showed. Answers the exit status to end with, the reason already printed on stderr.
// The bad-data line is the screen program's ending line as it stands; a command prints it after the
// prefix of all its messages, "kestrune: ".
enum class Claimant { ScreenProgram, Command };
std::optional<int> claimWorkingDirectory(std::optional<WorkdirLock>& lock, Claimant claimant);

}  // namespace kestrune
