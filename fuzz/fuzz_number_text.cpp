// Number text both ways: any text reads as a finite number, and the number text of any value has the
// program's form and reads back as the value to seven significant digits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "base/Text.h"

using namespace kestrune;

namespace {

void checkNumberText(double value) {
  std::string t = numberText(value);
  float f = static_cast<float>(value);
  FUZZ_CHECK(!t.empty() && t.size() <= 14);
  if (!std::isfinite(f)) return;
  FUZZ_CHECK(t[0] == (f < 0 ? '-' : ' '));
  for (std::size_t i = 1; i < t.size(); ++i) FUZZ_CHECK(std::strchr("0123456789.E+-", t[i]) != nullptr);
  // No zero before the point below 1.
  FUZZ_CHECK(t.size() < 3 || !(t[1] == '0' && t[2] == '.'));
  double back = parseNumber(t);
  double exact = static_cast<double>(f);
  FUZZ_CHECK(std::fabs(back - exact) <= 5.0000001e-7 * std::fabs(exact));
  std::string w = writtenNumberText(value);
  FUZZ_CHECK(w == t + " ");
  std::string c = writtenCountText(value);
  FUZZ_CHECK(!c.empty() && c.back() == ' ');
  if (value == std::floor(value) && std::fabs(value) < 1e15) FUZZ_CHECK(parseNumber(c) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double v = parseNumber(text);
  FUZZ_CHECK(std::isfinite(v));
  checkNumberText(v);
  // The input's bytes as values too, so that every float and double pattern is tried.
  if (size >= sizeof(float)) {
    float f;
    std::memcpy(&f, data, sizeof f);
    checkNumberText(f);
  }
  if (size >= sizeof(double)) {
    double d;
    std::memcpy(&d, data, sizeof d);
    checkNumberText(d);
  }
  return 0;
}
