#pragma once
// Prompted entry: a prompt followed by "? " and one typed line ended by Enter, and the one-key y/n
// questions.
#include <cstddef>
#include <optional>
#include <string>

namespace kestrune {

struct App;

// The longest line that can be typed at a prompt: room for a full list of 100 instruction words.
inline constexpr std::size_t kPromptLineCapacity = 400;

// Prints the prompt and "? " at the cursor and reads one line. Characters are inserted at the
// cursor and echoed; Left, Right, Home and End move within the line, Backspace takes back the
// character before the cursor and Delete the one under it; Enter ends the line and Esc abandons it.
// Only printable ASCII (and the tab) is taken: the answers go into settings that are written to a
// text file and handed to pMARS. Any other character, and any character beyond
// kPromptLineCapacity, is refused with the console's beep and leaves the line as it was. The line
// stays on the row where the typing began; a line longer than the room left on that row scrolls
// sideways inside it, keeping the cursor in view, so the screen never scrolls while typing.
// Answers the line as typed, or nothing when Esc abandoned it.
std::optional<std::string> readPromptLine(App& app, const std::string& prompt);
// A number prompt: the number the answer begins with, 0 when it begins with none; nothing when the
// answer was abandoned (the setting then keeps its value).
std::optional<double> promptNumber(App& app, const std::string& prompt);
// A text prompt: leading blanks skipped, up to the first comma (a quoted answer runs to the next
// double quote); nothing when the answer was abandoned.
std::optional<std::string> promptText(App& app, const std::string& prompt);

// Waits for one key: true when it is y or Y.
bool readYes(App& app);
// Prints the question at the cursor (no line feed) and waits for one key: true for y or Y.
bool askYesNo(App& app, const std::string& question);

}  // namespace kestrune
