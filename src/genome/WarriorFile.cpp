/*
 * Maps a grid cell to its warrior file, produces the header such a file begins with, and reads the
 * name and the instruction lines back. Readers given a path and readers given text end in the same
 * two helpers, so both follow the same rules. A file that cannot be read or breaks off too early
 * gives an empty optional.
 */
#include "genome/WarriorFile.h"

#include "base/Settings.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"

namespace kestrune {

// Cell (3, 2) gives 'C' (67) and 'b' (98), so "Cb"; a coordinate above 26 would leave the letters.
std::string cellCode(int x, int y) { return std::string{static_cast<char>(64 + x), static_cast<char>(96 + y)}; }

std::string warriorPath(const Settings& s, int x, int y) { return s.warriorDir + "/" + cellCode(x, y) + ".red"; }

void writeWarriorHeader(std::vector<std::string>& lines, const std::string& warriorName) {
  lines.push_back(";Kestrune Warrior");
  lines.push_back(";name " + warriorName);
  lines.push_back(";assert 1");
}

namespace {

// A missing second item gives nothing, but one of six characters or fewer gives an empty name,
// which callers receive as a value.
std::optional<std::string> nameInText(const std::string& text) {
  ItemReader reader(text);
  if (!reader.nextItem()) return std::nullopt;
  std::optional<std::string> nameItem = reader.nextItem();
  if (!nameItem) return std::nullopt;
  // The four characters after ";name " (fewer when the item is short).
  if (nameItem->size() <= 6) return std::string{};
  return nameItem->substr(6, 4);
}

std::optional<std::vector<std::string>> instructionLines(LineReader& reader) {
  if (!reader.isOpen()) return std::nullopt;
  std::string line;
  for (int header = 0; header < 3; ++header)
    if (!reader.next(line)) return std::nullopt;
  std::vector<std::string> instructions;
  while (reader.next(line)) {
    // Tested before the count, so exactly kMostInstructionLines instructions followed by "end" are
    // accepted and one more instruction is refused.
    if (line == "end") return instructions;
    if (reader.lastLineCut() || instructions.size() == kMostInstructionLines) return std::nullopt;
    instructions.push_back(line);
  }
  return std::nullopt;  // the file ended (or could not be read) before its "end" line
}

}  // namespace

std::optional<std::string> readWarriorName(const std::string& path) {
  std::optional<std::string> text = readFileStart(path, kNameWindow);
  if (!text) return std::nullopt;
  return nameInText(*text);
}

std::optional<WarriorStart> readWarriorStart(const std::string& path) {
  // One byte past the window tells whether the window holds the whole file.
  std::optional<std::string> text = readFileStart(path, kNameWindow + 1);
  if (!text) return std::nullopt;
  return warriorStartOfText(std::move(*text));
}

std::optional<WarriorStart> warriorStartOfText(std::string text) {
  const bool whole = text.size() <= kNameWindow;
  // Drops the extra byte, so that the name is looked for in the same bytes as in readWarriorName.
  if (!whole) text.resize(kNameWindow);
  std::optional<std::string> name = nameInText(text);
  if (!name) return std::nullopt;
  WarriorStart start{std::move(*name), std::nullopt};
  if (whole) start.wholeText = std::move(text);
  return start;
}

std::optional<std::string> readLineageCode(const std::string& path) {
  std::optional<std::string> name = readWarriorName(path);
  if (!name) return std::nullopt;
  return name->substr(0, 2);
}

std::optional<std::vector<std::string>> readInstructionLines(const std::string& path) {
  LineReader reader(path);
  return instructionLines(reader);
}

std::optional<std::vector<std::string>> instructionLinesOfText(const std::string& text) {
  LineReader reader(LineReader::FromText{}, text);
  return instructionLines(reader);
}

std::uint64_t addToCodeHash(std::uint64_t hash, std::string_view text) {
  // The product wraps modulo 2^64. Taking the bytes as unsigned keeps the hash the same whether or
  // not plain char is signed.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

std::uint64_t codeHash(const std::vector<std::string>& lines) {
  std::uint64_t hash = kCodeHashStart;
  // The line feed keeps line borders in the hash: "ab", "c" and "a", "bc" feed it different bytes.
  for (const std::string& line : lines) hash = addToCodeHash(addToCodeHash(hash, line), "\n");
  return hash;
}

}  // namespace kestrune
