#pragma once
#include <string>

namespace kestrune {

struct App;

// Benchmarks the warrior against every file matching the benchmark mask, shows the report, waits for a
// key.
void benchmarkWarrior(App& app, const std::string& warriorPath);

}  // namespace kestrune
