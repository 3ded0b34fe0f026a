// The strings a terminal sends ("ESC _", "ESC P", "ESC ]", "ESC ^", "ESC X", each
// up to "ESC \" or BEL) and the sequences too long to keep, fed as the terminal
// host feeds them: in whatever pieces they came, settled after a pause whenever
// the decoder says it waits. However long such a string is, and wherever it is
// cut off, the key typed after it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console/keystroke.h"
#include "platform/host/terminal/terminal_keys.h"
#include "tests/support/keystroke_printing.h"

namespace {

using platform::KeyEvent;
using platform::Keystroke;
using platform::TerminalAnswers;
using platform::TerminalKeyDecoder;

// A pause among the pieces: no more bytes came for a while.
const std::string kPause;

struct StringCase {
  std::string name;
  std::vector<std::string> pieces;  // fed in turn; kPause settles, when the decoder waits
  std::vector<Keystroke> keystrokes;
  TerminalAnswers answers = {};
};

void PrintTo(const StringCase& c, std::ostream* out) {
  *out << c.name;
}

struct Decoded {
  std::vector<Keystroke> keystrokes;
  TerminalAnswers answers;
};

// Feeds the pieces as the host does, each cut where `cut` says (a list of piece
// lengths), and settles at each pause and once more at the end.
template <typename Cut>
Decoded Drive(const std::vector<std::string>& pieces, Cut cut) {
  TerminalKeyDecoder decoder;
  Decoded out;
  auto take = [&](const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& key : keys) {
      const platform::Translation t = platform::TranslateKey(key);
      EXPECT_EQ(t.kind, platform::Translation::Kind::kKeystroke);
      out.keystrokes.push_back(t.keystroke);
    }
  };
  auto pause = [&] {
    if (decoder.Waiting()) take(decoder.Settle());
    EXPECT_FALSE(decoder.Waiting()) << "still waiting after the settling";
  };
  for (const std::string& piece : pieces) {
    if (piece.empty()) {
      pause();
      continue;
    }
    std::size_t at = 0;
    for (const std::size_t length : cut(piece.size())) {
      take(decoder.Feed(std::string_view(piece).substr(at, length)));
      at += length;
    }
  }
  pause();
  out.answers = decoder.Answers();
  return out;
}

std::vector<std::size_t> Whole(std::size_t size) {
  return {size};
}
std::vector<std::size_t> Bytewise(std::size_t size) {
  return std::vector<std::size_t>(size, 1);
}

constexpr Keystroke X(unsigned scan) {
  return {0, static_cast<std::uint8_t>(scan)};
}
constexpr Keystroke C(unsigned character, unsigned scan) {
  return {static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
}
constexpr Keystroke kQ = C('q', 0x10);
constexpr Keystroke kA = C('a', 0x1E);
constexpr Keystroke kB = C('b', 0x30);
constexpr Keystroke kEscKey = C(0x1B, 0x01);
constexpr Keystroke kBackslash = C('\\', 0x2B);

const std::string kEsc = "\x1b";
const std::string kSt = "\x1b\\";
const std::string kBel = "\x07";
const std::string kKittyOk = "\x1b_Gi=31;OK\x1b\\";
// Past the longest string that is kept whole, short of the longest drop.
const std::string kLong(600, 'x');

std::vector<StringCase> Cases() {
  std::vector<StringCase> cases;
  // Each kind: its introducer, and the key that it is when typed alone (Alt with
  // the underscore, P, ], 6 and X keys).
  const struct {
    const char* name;
    char introducer;
    Keystroke alt;
  } kinds[] = {{"Apc", '_', X(0x82)},
               {"Dcs", 'P', X(0x19)},
               {"Osc", ']', X(0x1B)},
               {"Pm", '^', X(0x7D)},
               {"Sos", 'X', X(0x2D)}};
  for (const auto& kind : kinds) {
    const std::string start = kEsc + kind.introducer;
    const std::string name = kind.name;
    const std::vector<StringCase> of_kind = {
        {"EndedBySt", {start + "ab" + kSt + "q"}, {kQ}},
        {"EndedByBel", {start + "ab" + kBel + "q"}, {kQ}},
        {"Empty", {start + kSt + "q"}, {kQ}},
        {"OverlongEndedBySt", {start + kLong + kSt + "q"}, {kQ}},
        {"OverlongEndedByBel", {start + kLong + kBel + "q"}, {kQ}},
        {"OverlongThenAnswer", {start + kLong + kSt + kKittyOk + "q"}, {kQ}, {.kitty = true}},
        // Typed alone, or cut off by a pause: the key, and the rest are keys.
        {"Alone", {start, kPause, "q"}, {kind.alt, kQ}},
        {"CutOff", {start + "ab", kPause, "q"}, {kind.alt, kA, kB, kQ}},
        {"OverlongCutOff", {start + kLong, kPause, "q"}, {kind.alt, kQ}},
        {"AltPrefixOverlongCutOff", {kEsc + start + kLong, kPause, "q"}, {kind.alt, kQ}},
        {"TwentyThousandBytesThenQ",
         {start + std::string(20'000, 'x'), kPause, "q"},
         {kind.alt, kQ}},
        // The terminator in two reads, the same read or split by a pause.
        {"StSplit", {start + "ab" + kEsc, "\\q"}, {kQ}},
        {"OverlongStSplit", {start + kLong + kEsc, "\\q"}, {kQ}},
        {"OverlongStSplitByAPause",
         {start + kLong + kEsc, kPause, "\\q"},
         {kind.alt, kEscKey, kBackslash, kQ}},
    };
    for (StringCase c : of_kind) {
      c.name = name + c.name;
      cases.push_back(std::move(c));
    }
  }
  const std::vector<StringCase> others = {
      // kitty's answer is read after strings dropped, ended or cut off.
      {"KittyAnswerAfterOverlongCutOff",
       {"\x1b_" + kLong, kPause, kKittyOk + "q"},
       {X(0x82), kQ},
       {.kitty = true}},
      {"KittyAnswerAfterDcs", {"\x1bP" + kLong + kSt + kKittyOk}, {}, {.kitty = true}},
      // Too long to be kept, it is never read, however it was split.
      {"OverlongKittyAnswer", {"\x1b_Gi=31;OK" + kLong + kSt}, {}},
      {"OnlyApcIsKittysAnswer", {"\x1bPGi=31;OK" + kSt, "\x1b]Gi=31;OK" + kBel}, {}},
      // A string goes on through ESCs that do not end it, and through what would
      // be keys.
      {"EscInside", {"\x1b_a\x1b[Ab" + kSt + "q"}, {kQ}},
      {"KeysInsideOverlong", {"\x1b_" + kLong + "\x1b[A\r\x03 " + kLong + kSt + "q"}, {kQ}},
      // Typed quickly after Alt+_, a key waits with it for the pause.
      {"AltUnderscoreThenUp", {"\x1b_\x1b[A", kPause}, {X(0x82), X(0x48)}},
      // Overlong sequences: dropped up to their final byte, or cut off by the
      // pause, after which any key is read.
      {"OverlongSequenceThenQ", {"\x1b[" + std::string(200, '1') + "~q"}, {kQ}},
      {"OverlongSequenceCutOffThenQ", {"\x1b[" + std::string(200, '1'), kPause, "q"}, {kQ}},
      {"OverlongSequenceCutOffThenSpace",
       {"\x1b[" + std::string(200, '1'), kPause, " "},
       {C(' ', 0x39)}},
      {"OverlongSequenceCutOffThenDigit",
       {"\x1b[" + std::string(200, '1'), kPause, "1"},
       {C('1', 0x02)}},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  return cases;
}

class TerminalStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(TerminalStrings, GiveTheKeysAfterThem) {
  const StringCase& c = GetParam();
  const Decoded whole = Drive(c.pieces, Whole);
  EXPECT_EQ(whole.keystrokes, c.keystrokes);
  EXPECT_EQ(whole.answers, c.answers);
}

TEST_P(TerminalStrings, GiveTheSameOneByteAtATime) {
  const StringCase& c = GetParam();
  const Decoded bytewise = Drive(c.pieces, Bytewise);
  EXPECT_EQ(bytewise.keystrokes, c.keystrokes);
  EXPECT_EQ(bytewise.answers, c.answers);
}

// Each piece cut in two at every point (long pieces at a stride).
TEST_P(TerminalStrings, GiveTheSameWhereverTheyAreCut) {
  const StringCase& c = GetParam();
  std::size_t longest = 0;
  for (const std::string& piece : c.pieces) longest = std::max(longest, piece.size());
  const std::size_t stride = longest <= 1500 ? 1 : 997;
  for (std::size_t at = 1; at < longest; at += stride) {
    const Decoded cut = Drive(c.pieces, [&](std::size_t size) {
      return at < size ? std::vector<std::size_t>{at, size - at} : Whole(size);
    });
    ASSERT_EQ(cut.keystrokes, c.keystrokes) << "cut after " << at << " bytes";
    ASSERT_EQ(cut.answers, c.answers) << "cut after " << at << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalStrings, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.name; });

// Bytes that never pause (a paste of megabytes, a stream that never stops) end a
// drop after a bound: the string is cut off there, as by a pause, and what comes
// after is keys. Nothing is kept of what was dropped.
TEST(TerminalStringsWithoutAPause, EndTheDropAfterABound) {
  struct Case {
    const char* name;
    std::string start;
    char filler;
    Keystroke first;  // the first key once the drop has ended
  };
  const Case cases[] = {
      {"String", "\x1b_", 'x', X(0x82)},
      {"Sequence", "\x1b[", '1', C('1', 0x02)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyDecoder decoder;
    std::vector<KeyEvent> keys = decoder.Feed(c.start);
    const std::string filler(64 * 1024, c.filler);
    std::size_t fed = 0;
    // Far more than any string is kept for, far less than a test need take.
    constexpr std::size_t kEnough = std::size_t{64} << 20;
    while (keys.empty() && fed < kEnough) {
      keys = decoder.Feed(filler);
      fed += filler.size();
    }
    ASSERT_FALSE(keys.empty()) << "no key after " << fed << " bytes";
    const platform::Translation t = platform::TranslateKey(keys[0]);
    EXPECT_EQ(t.keystroke, c.first);
    EXPECT_FALSE(decoder.Waiting());
  }
}

}  // namespace
