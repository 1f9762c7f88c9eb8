#pragma once
// The benchmark screen: one warrior's battles announced as they start, then its report.
#include <string>

namespace kestrune {

struct App;

// Benchmarks the warrior against every file matching the benchmark mask, on the run pool, and shows
// the report; then waits for a key. The path is shown as given (the main screen's form,
// warcode/AB.RED) in the lines that announce each battle; pMARS gets the name the file has on disk.
// Any key while the runs go on stops them all and returns at once: no report and no output file are
// left.
void benchmarkWarrior(App& app, const std::string& warriorPath);

}  // namespace kestrune
