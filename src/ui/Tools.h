/*
 * Lists, runs or deletes the warrior file at a path.
 */
#pragma once
#include <string>

namespace kestrune {

struct App;

void listWarrior(App& app, const std::string& warriorPath);
void runWarrior(App& app, const std::string& warriorPath);
// Any key but y or Y keeps the file.
void deleteWarrior(App& app, const std::string& warriorPath);

}  // namespace kestrune
