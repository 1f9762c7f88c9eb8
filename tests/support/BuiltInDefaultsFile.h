#pragma once

#include <algorithm>
#include <cstddef>

#include "base/Settings.h"

// The lines of the defaults file that the built-in settings give, in file order (without their
// line ends).
namespace kestrune {

// Three of the numbers are counts of the entries right after them: " 12 " comes before the twelve
// words dat to sne, " 7 " before a to i, and " 8 " before the eight signs # to }, so a list and
// its count must change together. Numbers have a blank on both sides and texts have none, which
// matters to an exact comparison. The array's size comes from the initializer, so a lost comma
// still compiles: it joins two neighbours into one string and moves every later entry up by one.
// No null pointer marks the end.
inline const char* const kBuiltInFile[] = {" 95 ",      " 125 ",
                                           " 200 ",     " 1 ",
                                           " .1 ",      " .2 ",
                                           " .3 ",      " 10 ",
                                           " 0 ",       " 20 ",
                                           "*.red",     " 0 ",
                                           " 0 ",       " 3000 ",
                                           " 300 ",     " 5 ",
                                           "test.war",  " .5 ",
                                           " 12 ",      "dat",
                                           "mov",       "spl",
                                           "jmz",       "jmn",
                                           "jmp",       "djn",
                                           "add",       "sub",
                                           "cmp",       "slt",
                                           "sne",       " 7 ",
                                           "a",         "b",
                                           "ab",        "ba",
                                           "f",         "x",
                                           "i",         " 8 ",
                                           "#",         "$",
                                           "@",         "*",
                                           "<",         ">",
                                           "{",         "}",
                                           " .5 ",      " .2 ",
                                           " 1 ",       " 1 ",
                                           " 1 ",       " 1 ",
                                           " 21 ",      " 25 ",
                                           " 8000 ",    " 80000 ",
                                           " 8000 ",    "pmars -b",
                                           "pmarsv -b", "pmars -b -l 200 -d 200",
                                           "-v 014",    "-v 404"};

// The number of lines the defaults file of these settings holds, as the settings table lays it
// out: one for each number, toggle and text; for a list, its count line and then as many entry
// lines as the count announces (at most the list's capacity).
inline std::size_t defaultsFileLineCount(const Settings& s) {
  std::size_t lines = 0;
  for (const SettingEntry& e : settingsTable()) {
    ++lines;
    if (e.kind != SettingEntry::Kind::List) continue;
    const float count = (s.*e.list).count;
    if (count > 0) lines += static_cast<std::size_t>(std::min(count, static_cast<float>(e.shape.capacity)));
  }
  return lines;
}

// The line count of the built-in defaults file.
inline std::size_t builtInDefaultsLineCount() {
  Settings s;
  setBuiltInDefaults(s);
  return defaultsFileLineCount(s);
}

}  // namespace kestrune
