/*
 * Each step here answers an exit status to stop with or an empty optional to carry on, and the
 * lock outlives the call in the caller's variable.
 */
#include "app/WorkingDirectory.h"

#include <cstdio>
#include <string>

#include "base/DefaultsFile.h"
#include "base/Failures.h"

namespace kestrune {

std::optional<int> lockWorkingDirectory(std::optional<WorkdirLock>& lock) {
  try {
    // When acquire throws, emplace has not run yet, so `lock` stays as it was.
    lock.emplace(WorkdirLock::acquire("."));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitDirectoryInUse;
  }
  return std::nullopt;
}

std::optional<int> claimWorkingDirectory(std::optional<WorkdirLock>& lock, Claimant claimant) {
  if (std::optional<int> busy = lockWorkingDirectory(lock)) return busy;
  // Bad data leaves `lock` engaged; the caller's variable releases it.
  if (std::optional<std::string> bad = defaultsFileProblem()) {
    std::fprintf(stderr, "%s%s\n", claimant == Claimant::Command ? "kestrune: " : "", bad->c_str());
    return kExitBadDefaults;
  }
  return std::nullopt;
}

}  // namespace kestrune
