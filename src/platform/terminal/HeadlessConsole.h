#pragma once
// A console that draws nowhere, for runs without a screen (commands, benches): the screen model is
// drawn on but never shown, waitKey answers one given key, pollKey answers what `pending` gives.
#include <optional>

#include "platform/terminal/Console.h"

namespace kestrune {

class HeadlessConsole final : public Console {
 public:
  // `waitAnswer` is the key every waitKey answers; `pending`, when given, is asked for the key a
  // poll answers (nothing at all without it).
  explicit HeadlessConsole(Key waitAnswer, std::optional<Key> (*pending)() = nullptr)
      : waitAnswer_(waitAnswer), pending_(pending) {}

  void refresh() override {}
  Key waitKey() override { return waitAnswer_; }
  std::optional<Key> pollKey() override { return pending_ ? pending_() : std::nullopt; }
  void suspend() override {}
  void resume() override {}

 private:
  Key waitAnswer_;
  std::optional<Key> (*pending_)();
};

}  // namespace kestrune
