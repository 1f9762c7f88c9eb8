#pragma once
// The warrior files of the grid's cells that are not in the warrior format (a warrior written by
// hand and copied into the directory, say): an evolution must not start on them, since the
// reproduction would take such a file for a broken warrior of its own and delete it.
#include <optional>
#include <string>

namespace kestrune {

struct Settings;

struct ForeignWarrior {
  std::string path;     // "warcode/Ab.red", as the file is named on disk ("warcode/AB.RED")
  std::string problem;  // why it is not in the format ("line 4 is not in the 21-column layout")
};

// The first cell's file (in cell order: column, then row) that is there and not in the warrior
// format, or nothing. A cell without a file, or with something that is no regular file, is passed
// over. Each file is read once, no further than the longest warrior file could reach.
std::optional<ForeignWarrior> findForeignWarrior(const Settings& s);

// The line that says so: "warcode/Ab.red is not in Kestrune's warrior format (...): bring it in
// with kestrune import FILE".
std::string foreignWarriorLine(const ForeignWarrior& foreign);

}  // namespace kestrune
