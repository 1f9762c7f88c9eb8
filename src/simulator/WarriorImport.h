#pragma once
// A warrior written by hand (labels, equ, for/rof, org, expressions) brought into the warrior format:
// pMARS assembles it and lists its load file, and each listed instruction becomes one line of the
// 21-column layout.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "genome/WarriorFormat.h"
#include "platform/processes/Command.h"

namespace kestrune {

struct Settings;

// The command that assembles `path` and lists its load file without fighting: the pMARS base
// command without its -b, then "-r 0 -s <core size>" and the file.
Command listingCommand(const Settings& s, const std::string& path);

// A load file as pMARS lists it.
struct Listing {
  std::string name;  // the warrior's name as pMARS gives it
  std::vector<AssembledInstruction> instructions;
  std::size_t start = 0;  // the instruction execution starts at
};
// The listing in what pMARS printed, or nothing when it holds none (pMARS refused the file).
std::optional<Listing> parseListing(const std::string& output);

// The warrior's instruction lines in the layout, its start made the first: a leading
// "jmp.b $ k, $ 0" to the start when it lies elsewhere, every instruction one cell further on (the
// nearest to the original fight: each keeps its distance to every other, the first process takes one
// more cycle). A warrior at pMARS's length limit has no room for it; an empty cell (DAT.F $0, $0, as
// a warrior padded to the limit has many) makes room, in this order of preference: the last cell,
// when empty, is left out (the core beyond the warrior is empty too); the first, when empty, becomes
// the jump; the first, when a DAT (which never runs), moves into the empty cell deepest in the
// padding, every field that named it mended, and the jump takes its place; else an empty cell
// within is left out, the one that disturbs the fewest references, and every field that reached
// across it (but the immediate numbers of instructions that run) is made one shorter.
struct ImportedCode {
  std::vector<std::string> lines;  // the instruction lines (no header, no "end")
  std::string name;                // the name pMARS gave it
  std::size_t start = 0;           // where the start was in the listing
  bool jumpAdded = false;          // a leading jump was added
  bool jumpReplaced = false;       // the first instruction became the jump (it was empty, or it moved)
  // Where the first instruction, a DAT, moved to make room for the jump (its place, from 0).
  std::optional<std::size_t> firstMovedTo;
  // The empty DAT.F $0, $0 left out for the jump (its place in the listing, from 0).
  std::optional<std::size_t> leftOut;
};
// Why a file is refused: one reason, such as "does not assemble: ...".
struct ImportRefusal {
  std::string reason;
};
// The code of the file pMARS was run on with listingCommand, from what the run printed (its output
// and its error output), or why it cannot go in.
struct ImportOutcome {
  std::optional<ImportedCode> code;
  ImportRefusal refusal;
};
ImportOutcome importedCode(const Settings& s, const std::string& output, const std::string& errors);

// The first error pMARS gives in its error output, on one line, with characters a terminal would
// act on shown as "?"; empty when there is none.
std::string firstPmarsError(const std::string& errors);

}  // namespace kestrune
