/*
 * Ends the program on a failure: the other functions build their line and pass it to
 * endProgramWithLine, which shows it and throws ProgramEnd with it, so no call here returns.
 */
#include "frame/Failures.h"

#include "frame/App.h"
#include "frame/Text.h"
#include "platform/Files.h"

namespace kestrune {

void endProgramWithLine(App& app, const std::string& line) {
  app.screen.printLine(line);
  app.console.refresh();
  throw ProgramEnd({line});
}

void showGeneralError(App& app, int code, int location) {
  endProgramWithLine(app, "Error " + writtenNumberText(code) + " at " + writtenNumberText(location));
}

void handleReproductionFailure(App& app, const std::string& parentPath, const std::string& childPath,
                               const std::string& parentName, const std::string& childName) {
  // Both deletes come first, since nothing after endProgramWithLine would run.
  removeFile(parentPath);
  removeFile(childPath);
  endProgramWithLine(app, "Repro error, deleting " + parentName + " " + childName);
}

}  // namespace kestrune
