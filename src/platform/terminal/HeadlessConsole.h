#pragma once
// A console that draws nowhere, for runs without a screen (commands, benches): the screen model is
// drawn on but never shown, no key is ever typed, and a wait for one answers a space at once.
#include <optional>

#include "platform/terminal/Console.h"

namespace kestrune {

class HeadlessConsole final : public Console {
 public:
  void refresh() override {}
  Key waitKey() override { return Key::character(' '); }
  std::optional<Key> pollKey() override { return std::nullopt; }
  void suspend() override {}
  void resume() override {}
};

}  // namespace kestrune
