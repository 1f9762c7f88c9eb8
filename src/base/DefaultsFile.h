#pragma once
// The defaults file: every setting, one item per line in the order of the settings table, no header.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/Settings.h"

namespace kestrune {

struct App;

// The lines of the defaults file for these settings, in file order (without line ends).
std::vector<std::string> defaultsFileLines(const Settings& s);

// The longest line the defaults file may hold, in bytes without its line end: far beyond any line the
// program writes (a prompt takes at most 400 characters; every list entry has a line of its own).
inline constexpr std::size_t kLongestDefaultsLine = 4096;

// Reads the file's text over the settings. Items are read in order, each stored as soon as it has
// been read; the end of the text stops the reading and later settings keep their values. Answers
// false when the text is corrupt beyond what validation can see (a list count above the list's
// capacity, a line longer than kLongestDefaultsLine).
bool readDefaultsText(const std::string& text, Settings& s);

// Start-up: reads the defaults file over the built-in defaults (a missing file changes nothing),
// validates, and on bad data ends the program with "Bad data in kestrune.def file - correct or delete".
// A file that cannot be read to its end is bad data too: its settings are not known.
void loadDefaults(App& app);
// The same reading and check on their own, for the program to make before it takes the terminal:
// the bad-data line, or nothing when the file is missing or its settings are sound.
std::optional<std::string> defaultsFileProblem();

// Writes the defaults file. False, with nothing written or shown, when the settings are bad (the
// caller says so: kBadSettingsLine). A write failure throws IoError.
bool saveDefaults(App& app);
inline constexpr const char* kBadSettingsLine = " Bad data... correct or restore defaults";

// Restore defaults: the file is deleted, so that the restart that follows (Next::QuitAndRestart)
// starts from the built-in defaults. (Reload last save needs no work of its own: the restart reads
// the file again.)
void restoreDefaults(App& app);

}  // namespace kestrune
