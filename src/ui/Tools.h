#pragma once
#include <string>

namespace kestrune {

struct App;

void listWarrior(App& app, const std::string& warriorPath);
void runWarrior(App& app, const std::string& warriorPath);
// A display run in pMARSV on a cleared screen (runDisplay's keepOutput).
void showInPmarsv(App& app, const std::string& warriorPath, bool keepOutput = false);
void deleteWarrior(App& app, const std::string& warriorPath);

}  // namespace kestrune
