#pragma once
// A key press as the program sees it: one character, or an extended key (cursor and function keys)
// given by its PC scan code.
#include <optional>

namespace kestrune {

struct Key {
  bool extended = false;
  int code = 0;  // character code, or the scan code of an extended key

  static constexpr Key character(int c) { return Key{false, c}; }
  static constexpr Key scan(int s) { return Key{true, s}; }
  bool operator==(const Key&) const = default;
  bool is(char c) const { return !extended && code == static_cast<unsigned char>(c); }
};

inline constexpr int kScanUp = 72;
inline constexpr int kScanDown = 80;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanHome = 71;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDelete = 83;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyBackspace = 8;

// Letters to lower case; everything else unchanged.
inline int foldKey(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace kestrune
