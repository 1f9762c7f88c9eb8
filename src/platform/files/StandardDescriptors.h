#pragma once
// Standard input, output and error as the program starts. A descriptor among them that is closed
// (`kestrune evolve >&-`) would be handed to the next file the program opens, which would then get
// what is meant for the closed one (the summary line in the lock file). Each closed one is opened on
// /dev/null first: for reading only, so that input finds its end at once and output written there
// fails as it would on the closed descriptor (EBADF), where the program says it could not write.

namespace kestrune {

// Call first in main(), before anything opens a file. False when a closed one could not be opened
// (no /dev/null): nothing may then be opened safely.
bool openClosedStandardDescriptors();

}  // namespace kestrune
