#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct App;

// Benchmarks the warrior against every file matching the benchmark mask, shows the report, waits for a
// key. The path is shown as given (the main screen's form, warcode/AB.RED) in the lines that announce
// each battle; pMARS gets the name the file has on disk.
void benchmarkWarrior(App& app, const std::string& warriorPath);

// The opponent files of a benchmark: every regular file matching the mask (its last part may hold the
// wildcards * and ?, letters match without regard to case; a directory part names the directory to
// look in), in name order, each as the mask's directory part followed by the file's name.
std::vector<std::string> benchmarkOpponents(const std::string& mask);

}  // namespace kestrune
