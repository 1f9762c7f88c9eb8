// The Instruction options menu on any keys: every list stays within its capacity, every entry the
// menu makes has exactly its list's width and no line end, the settings stay valid and survive a
// save and a load, and every line generated from the new vocabulary keeps the 21-column layout.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "base/DefaultsFile.h"
#include "genome/LineGenerator.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"
#include "ui/Menus.h"

using namespace kestrune;

namespace {

void checkList(const VocabularyList& list, const VocabularyList& builtIn, int width, int capacity) {
  FUZZ_CHECK(list.entries.size() <= static_cast<std::size_t>(capacity));
  FUZZ_CHECK(list.count == static_cast<float>(list.entries.size()));
  if (list.entries == builtIn.entries) return;
  for (const std::string& e : list.entries) {
    FUZZ_CHECK(e.size() == static_cast<std::size_t>(width));
    FUZZ_CHECK(e[0] != ' ' && e.find_first_of("\r\n") == std::string::npos);
  }
}

bool readsBackAsItself(const VocabularyList& list) {
  for (const std::string& e : list.entries)
    if (e[0] == '"' || e[0] == '\t' || e.find(',') != std::string::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fakes::Harness h;
  // Byte 0xE0 makes the next byte an extended key; every other byte is a character key.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xE0 && i + 1 < size)
      h.console.press(Key::scan(data[++i]));
    else
      h.console.press(Key::character(data[i]));
  }
  try {
    Next next = instructionMenu(h.app);
    FUZZ_CHECK(next == Next::ParametersMenu);
  } catch (const fakes::KeysExhausted&) {
  }
  FUZZ_CHECK(h.screen().cursorRow() >= 1 && h.screen().cursorRow() <= ScreenModel::kRows);

  Settings builtIn;
  setBuiltInDefaults(builtIn);
  const Settings& s = h.app.settings;
  checkList(s.instructionList, builtIn.instructionList, kInstructionWidth, kInstructionCapacity);
  if (s.modifierList.count != 0) checkList(s.modifierList, builtIn.modifierList, kModifierWidth, kModifierCapacity);
  checkList(s.addressModeList, builtIn.addressModeList, kAddressModeWidth, kAddressModeCapacity);
  FUZZ_CHECK(validateSettings(s));

  if (readsBackAsItself(s.instructionList) && readsBackAsItself(s.modifierList)) {
    Settings back;
    setBuiltInDefaults(back);
    FUZZ_CHECK(readDefaultsText(joinLines(defaultsFileLines(s)), back));
    FUZZ_CHECK(back.instructionList.entries == s.instructionList.entries);
    FUZZ_CHECK(back.modifierList.count == s.modifierList.count);
    if (s.modifierList.count > 0) FUZZ_CHECK(back.modifierList.entries == s.modifierList.entries);
    FUZZ_CHECK(back.addressModeList.entries == s.addressModeList.entries);
  }

  h.random.fallback = 0.37;
  for (int i = 1; i <= 3; ++i) {
    std::string line = generateLine(h.app.settings, h.random, 0.5, i, 3);
    FUZZ_CHECK(line.size() == static_cast<std::size_t>(kLineWidth));
  }
  return 0;
}
