#pragma once
// What a quiet run (a battle, a benchmark's run) wrote on its error output, shown on the screen.
#include <functional>
#include <string>

namespace kestrune {

class ScreenModel;

// Prints the text at the cursor as a plain text screen would show it: tabs to the next multiple of
// eight, carriage returns dropped.
void showRunErrorOutput(ScreenModel& screen, const std::string& text);

// The same as a function to hand the command runner (ProcessRunner): the text goes on this screen.
std::function<void(const std::string&)> runErrorOutputOn(ScreenModel& screen);

}  // namespace kestrune
