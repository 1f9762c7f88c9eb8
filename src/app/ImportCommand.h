#pragma once
#include "app/CommandLine.h"

namespace kestrune {

// `kestrune import FILE... [--cell CELL]`: each file pMARS assembles becomes a warrior in the
// warrior format, in an empty cell (or the one named) with a lineage of its own; a line on stdout
// says where each went, a line on stderr why one was refused. Answers the exit status: 0 when every
// file went in; 1 when one was refused (or no directory to put them in); 2 a cell that is no cell
// of the grid; 3 bad data in the defaults file; 7 another Kestrune works in the directory; 128 + the
// signal when SIGINT, SIGTERM or SIGHUP stopped it while pMARS assembled (nothing is then written).
int runImportCommand(const CommandLine& commandLine);

}  // namespace kestrune
