/*
 * Turns failures into the program's last line and exit status. The ending functions print nothing
 * and never return: each builds its text and passes it on until endProgramWithLines throws a
 * ProgramEnd, which carries the lines and status to whatever catches it. Cleanup therefore runs by
 * ordinary unwinding on the way up.
 */
#include "base/Failures.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "base/Text.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace {

// Code numbers of the general error line for failures that carry none of their own.
constexpr int kErrorOutOfMemory = 7;
constexpr int kErrorOutOfRange = 9;
constexpr int kErrorInternal = 51;

}  // namespace

// A code the failure carries itself wins; the standard types are told apart only after that.
int failureCode(const std::exception& e) {
  if (auto* io = dynamic_cast<const IoError*>(&e)) return io->code();
  if (auto* failure = dynamic_cast<const ProgramFailure*>(&e)) return failure->code();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return kErrorOutOfMemory;
  // The two types are siblings under std::logic_error, so neither test covers the other.
  if (dynamic_cast<const std::out_of_range*>(&e) || dynamic_cast<const std::length_error*>(&e)) return kErrorOutOfRange;
  return kErrorInternal;
}

void endProgramWithLines(const std::vector<std::string>& lines, int status) {
  // showingLines returns a reference to the temporary, and the throw copies it with the flag
  // already set.
  throw ProgramEnd(lines, status).showingLines();
}

void showGeneralError(int code, int location) {
  endProgramWithLine("Error " + writtenNumberText(code) + " at " + writtenNumberText(location), kExitGeneralError);
}

void handleReproductionFailure(const std::string& parentPath, const std::string& childPath,
                               const std::string& parentName, const std::string& childName) {
  std::string deleted;
  std::string kept;
  std::string reason;
  // Sorts each name into deleted or kept. A file that was not there goes into neither, and if both
  // removals fail the child's reason is the one shown.
  auto remove = [&](const std::string& path, const std::string& name) {
    const Removal removal = removeFileReporting(path);
    if (!removal.existed) return;
    if (!removal.removed) reason = removal.reason;
    std::string& names = removal.removed ? deleted : kept;
    names += (names.empty() ? "" : " ") + name;
  };
  remove(parentPath, parentName);
  remove(childPath, childName);
  if (kept.empty()) {
    endProgramWithLine("Repro error, deleting " + parentName + " " + childName, kExitReproductionError);
  }
  endProgramWithLine("Repro error, " + (deleted.empty() ? "" : "deleted " + deleted + ", ") + "could not delete " +
                         kept + ": " + reason,
                     kExitReproductionError);
}

namespace {

// Why a write failed, in words for the program's last line.
std::string writeFailureReason(const std::exception& failure) {
  if (auto* io = dynamic_cast<const IoError*>(&failure)) {
    if (io->code() == kErrorDiskFull) return "the disk is full";
    // The system's own words follow the path: "warcode/Dc.red: Permission denied".
    std::string text = io->what();
    // The last ": " is taken because the path before it may contain one too.
    std::size_t at = text.rfind(": ");
    std::string reason = at == std::string::npos ? text : text.substr(at + 2);
    // The reason lands in the middle of a sentence, so "Permission denied" becomes "permission
    // denied".
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
  }
  return "the write failed";
}

}  // namespace

void handleChildWriteFailure(const std::string& parentName, const std::string& childName,
                             const std::exception& failure) {
  endProgramWithLine(
      "Repro error, cannot write " + childName + ": " + writeFailureReason(failure) + "; " + parentName + " kept",
      kExitReproductionError);
}

}  // namespace kestrune
