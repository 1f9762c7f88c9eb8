// The key decoder on scripted input: bursts of bytes that arrive together, with a pause longer than
// the escape delay between bursts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/TerminalMapping.h"

namespace kestrune::terminal {
namespace {

// One burst of input: typed bytes, or a key curses decoded itself.
struct Burst {
  std::vector<Input> inputs;
  Burst(const char* bytes) {  // NOLINT: bursts are written as plain strings in the tables
    for (const char* p = bytes; *p != '\0'; ++p) inputs.push_back(Input::typed(static_cast<unsigned char>(*p)));
  }
  Burst(std::vector<Input> in) : inputs(std::move(in)) {}
};

// Runs the decoder over the bursts as the console does: the first input of a key may wait, what
// follows it must come within the escape delay, i.e. from the same burst.
std::vector<Key> decodeAll(const std::vector<Burst>& bursts) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  std::size_t b = 0, i = 0;
  auto more = [&]() -> std::optional<Input> {
    if (b < bursts.size() && i < bursts[b].inputs.size()) return bursts[b].inputs[i++];
    return std::nullopt;
  };
  for (;;) {
    std::optional<Input> first = decoder.takePending();
    if (!first) {
      while (b < bursts.size() && i >= bursts[b].inputs.size()) {
        ++b;
        i = 0;
      }
      if (b >= bursts.size()) break;
      first = bursts[b].inputs[i++];
    }
    if (std::optional<Key> k = decoder.decode(*first, more)) keys.push_back(*k);
  }
  return keys;
}

std::string describe(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    out += k.extended ? 'x' : 'c';
    out += std::to_string(k.code);
    out += ' ';
  }
  return out;
}

Key ch(int c) { return Key::character(c); }
Key sc(int s) { return Key::scan(s); }

struct Case {
  std::vector<Burst> input;
  std::vector<Key> keys;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const Burst& b : c.input) {
      shown += "[";
      for (const Input& in : b.inputs)
        shown += in.decoded           ? "<key " + std::to_string(in.key.code) + ">"
                 : in.character == 27 ? std::string("ESC")
                                      : std::string(1, static_cast<char>(in.character));
      shown += "]";
    }
    EXPECT_EQ(describe(decodeAll(c.input)), describe(c.keys)) << shown;
  }
}

TEST(KeyDecoder, EscFollowedAtOnceIsOneAltKeyAndALoneEscStaysEsc) {
  expectCases({
      {{"\x1bq"}, {sc(16)}},  // Alt+Q: one key, never Esc then q
      {{"\x1bQ"}, {sc(16)}},  // with Shift too
      {{"\x1b"
        "d"},
       {sc(32)}},  // Alt+D
      {{"\x1b"
        "a"},
       {sc(30)}},                          // Alt+A
      {{"\x1b"}, {ch(27)}},                // a lone Esc
      {{"\x1b", "q"}, {ch(27), ch('q')}},  // Esc, a pause, then q: two keys
      {{"\x1b", "\x1b"}, {ch(27), ch(27)}},
      {{"\x1bqq"}, {sc(16), ch('q')}},
      {{"\x1b\x1b"}, {sc(1)}},  // Alt+Esc
      {{"\x1b\x1bq"}, {sc(1), ch('q')}},
      {{"\x1b\x1b\x1b"}, {sc(1), ch(27)}},
      {{"\x1b"
        "1"},
       {sc(120)}},
      {{"\x1b"
        "0"},
       {sc(129)}},
      {{"\x1b-"}, {sc(130)}},
      {{"\x1b\r"}, {sc(28)}},
      {{"\x1b\x7f"}, {sc(14)}},
      {{"\x1b\t"}, {sc(165)}},
      {{"\x1b["}, {sc(26)}},
      {{"\x1bO"}, {sc(24)}},  // Alt+[ and Alt+O alone
      {{"\x1b!"}, {sc(0)}},
      {{"\x1b\x03"}, {sc(0)}},  // no PC Alt key: extended 0
      {{std::vector<Input>{Input::typed(27), Input::typed(0xE9)}}, {sc(0)}},
      {{"ab\r"}, {ch('a'), ch('b'), ch(kKeyEnter)}},
  });
}

TEST(KeyDecoder, EveryAltLetterIsAnExtendedKeyNoScreenActsOn) {
  // The PC's scan codes, row by row of the keyboard.
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const std::string bytes = std::string("\x1b") + letters[i];
    EXPECT_EQ(describe(decodeAll({Burst(bytes.c_str())})), describe({sc(scans[i])})) << letters[i];
    // Not a cursor key by accident.
    for (int cursor : {kScanUp, kScanDown, kScanLeft, kScanRight}) EXPECT_NE(scans[i], cursor);
  }
}

TEST(KeyDecoder, SequencesCursesDoesNotNameAreOneKeyNeverEscAndLetters) {
  expectCases({
      {{"\x1b[A"}, {sc(kScanUp)}},
      {{"\x1bOD"}, {sc(kScanLeft)}},
      {{"\x1b[1;3A"}, {sc(152)}},        // Alt+Up
      {{"\x1b[1;5C"}, {sc(116)}},        // Ctrl+Right
      {{"\x1b[1;2B"}, {sc(kScanDown)}},  // Shift+Down is Down
      {{"\x1b[1;7D"}, {sc(155)}},        // Ctrl+Alt+Left: Alt wins
      {{"\x1b[H"}, {sc(71)}},
      {{"\x1b[1;5F"}, {sc(117)}},
      {{"\x1b[3~"}, {sc(83)}},
      {{"\x1b[3;5~"}, {sc(147)}},
      {{"\x1b[2;3~"}, {sc(162)}},
      {{"\x1b[5~"}, {sc(73)}},
      {{"\x1b[6~"}, {sc(81)}},
      {{"\x1b[1~"}, {sc(71)}},
      {{"\x1b[4~"}, {sc(79)}},
      {{"\x1b[15~"}, {sc(63)}},     // F5
      {{"\x1b[24;2~"}, {sc(136)}},  // Shift+F12
      {{"\x1b[1;3P"}, {sc(104)}},   // Alt+F1
      {{"\x1bO5P"}, {sc(94)}},      // Ctrl+F1, modifier in SS3 form
      {{"\x1b[Z"}, {sc(15)}},       // Shift+Tab
      {{"\x1bOp"}, {ch('0')}},
      {{"\x1bOy"}, {ch('9')}},
      {{"\x1bOM"}, {ch(kKeyEnter)}},
      {{"\x1bOk"}, {ch('+')}},
      // Sequences that name no key: one extended key 0, nothing of them typed.
      {{"\x1b[99~"}, {sc(0)}},
      {{"\x1b[200~"}, {sc(0)}},
      {{"\x1b[<0;10;5M"}, {sc(0)}},  // a mouse report
      {{"\x1b[?1;2c"}, {sc(0)}},     // a terminal's answer to a query
      {{"\x1b[1;3 q"}, {sc(0)}},     // intermediate byte
      {{"\x1b[I"}, {sc(0)}},         // focus in
      // What follows a sequence in the same burst is the next key.
      {{"\x1b[Aq"}, {sc(kScanUp), ch('q')}},
      {{"\x1b[1;3Ax\x1b[B"}, {sc(152), ch('x'), sc(kScanDown)}},
      // Cut short: the part that came is dropped whole; a later burst is typed as usual.
      {{"\x1b[1;"}, {sc(0)}},
      {{"\x1b[1;", "x"}, {sc(0), ch('x')}},
      // Broken off by an Esc or a control character, which begins the next key.
      {{"\x1b[1;3\x1bq"}, {sc(0), sc(16)}},
      {{"\x1b[12\r"}, {sc(0), ch(kKeyEnter)}},
  });
  // A very long sequence is still one key.
  const std::string longOne = "\x1b[" + std::string(100, '1') + "~z";
  EXPECT_EQ(describe(decodeAll({Burst(longOne.c_str())})), describe({sc(0), ch('z')}));
}

TEST(KeyDecoder, KeysCursesDecodedKeepTheirCodeAndTakeAltAfterEsc) {
  const Input up = Input::decodedKey(sc(kScanUp));
  const Input f1 = Input::decodedKey(sc(59));
  const Input ctrlLeft = Input::decodedKey(sc(115));
  const Input unnamed = Input::decodedKey(sc(0));
  expectCases({
      {{std::vector<Input>{up}}, {sc(kScanUp)}},
      {{std::vector<Input>{Input::typed(27), up}}, {sc(152)}},
      {{std::vector<Input>{Input::typed(27), f1}}, {sc(104)}},
      {{std::vector<Input>{Input::typed(27), ctrlLeft}}, {sc(155)}},
      {{std::vector<Input>{Input::typed(27), unnamed}}, {sc(0)}},
      {{std::vector<Input>{Input::typed(27), Input::typed(27), up}}, {sc(152)}},
      {{std::vector<Input>{Input::typed(27), Input::typed('['), Input::typed('1'), up}}, {sc(0), sc(kScanUp)}},
      {{std::vector<Input>{Input::typed(27)}, std::vector<Input>{up}}, {ch(27), sc(kScanUp)}},
  });
}

TEST(KeyDecoder, AltOfDecodedKeys) {
  EXPECT_EQ(altKey(sc(kScanUp)), sc(152));
  EXPECT_EQ(altKey(sc(83)), sc(163));
  EXPECT_EQ(altKey(sc(68)), sc(113));   // F10
  EXPECT_EQ(altKey(sc(134)), sc(140));  // F12
  EXPECT_EQ(altKey(sc(94)), sc(104));   // Ctrl+F1 with Alt: Alt+F1
  EXPECT_EQ(altKey(sc(15)), sc(0));
  EXPECT_EQ(altKey(ch('x')), sc(45));
  EXPECT_EQ(altKey(ch(0x20AC)), sc(0));
}

}  // namespace
}  // namespace kestrune::terminal
