#pragma once
// Running a menu over scripted keys in unit tests.
#include <optional>
#include <string>

#include "support/Fakes.h"

namespace kestrune::fakes {

using Menu = Next (*)(App&);

// Types `typed` and runs the menu: where it went, or nothing when the keys ran out first.
inline std::optional<Next> runMenu(Harness& h, Menu menu, const std::string& typed = "") {
  h.console.type(typed);
  try {
    return menu(h.app);
  } catch (const KeysExhausted&) {
    return std::nullopt;
  }
}

}  // namespace kestrune::fakes
