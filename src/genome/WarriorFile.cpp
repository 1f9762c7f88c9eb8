#include "genome/WarriorFile.h"

#include "frame/Settings.h"
#include "frame/Text.h"
#include "platform/Files.h"

namespace kestrune {

std::string cellCode(int x, int y) {
  return std::string{static_cast<char>(64 + x), static_cast<char>(96 + y)};
}

std::string warriorPath(const Settings& s, int x, int y) { return s.warriorDir + "/" + cellCode(x, y) + ".red"; }

void writeWarriorHeader(std::vector<std::string>& lines, const std::string& warriorName) {
  lines.push_back(";Kestrune Warrior");
  lines.push_back(";name " + warriorName);
  lines.push_back(";assert 1");
}

std::optional<std::string> readWarriorName(const std::string& path) {
  std::optional<std::string> text = readFile(path);
  if (!text) return std::nullopt;
  ItemReader reader(std::move(*text));
  if (!reader.nextItem()) return std::nullopt;
  std::optional<std::string> nameItem = reader.nextItem();
  if (!nameItem) return std::nullopt;
  // The four characters after ";name " (fewer when the item is short).
  if (nameItem->size() <= 6) return std::string{};
  return nameItem->substr(6, 4);
}

std::optional<std::string> readLineageCode(const std::string& path) {
  std::optional<std::string> name = readWarriorName(path);
  if (!name) return std::nullopt;
  return name->substr(0, 2);
}

std::optional<std::vector<std::string>> readInstructionLines(const std::string& path) {
  std::optional<std::string> text = readFile(path);
  if (!text) return std::nullopt;
  std::vector<std::string> lines = splitLines(*text);
  std::vector<std::string> instructions;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    if (lines[i] == "end") return instructions;
    instructions.push_back(lines[i]);
  }
  return std::nullopt;  // the file ended before its "end" line
}

}  // namespace kestrune
