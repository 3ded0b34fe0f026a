// The keys that terminal sequences name, each one in each spelling, and the keys
// of the characters a terminal sends for the main block on a US keyboard: the PC
// key decoded, as xterm, VT220, rxvt and the Linux console number them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/terminal/terminal_keys.h"

namespace {

using platform::KeyEvent;
using platform::Modifiers;
using platform::PhysicalKey;
using platform::TerminalKeyDecoder;

struct Named {
  std::string bytes;
  PhysicalKey key;
  Modifiers modifiers = {};
};

KeyEvent DecodeOne(const std::string& bytes) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEvent> keys = decoder.Feed(bytes);
  const std::vector<KeyEvent> rest = decoder.Settle();
  keys.insert(keys.end(), rest.begin(), rest.end());
  EXPECT_EQ(keys.size(), 1u);
  return keys.empty() ? KeyEvent{} : keys[0];
}

void ExpectKeys(const std::vector<Named>& cases) {
  for (const Named& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    const KeyEvent key = DecodeOne(c.bytes);
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.modifiers, c.modifiers);
    EXPECT_EQ(key.character, 0u);
  }
}

TEST(TerminalKeyNames, FunctionKeysInEverySpelling) {
  constexpr Modifiers kShift{.shift = true};
  ExpectKeys({
      // xterm's SS3 and CSI letters.
      {"\x1bOP", {0x3B}},
      {"\x1bOQ", {0x3C}},
      {"\x1bOR", {0x3D}},
      {"\x1bOS", {0x3E}},
      {"\x1b[P", {0x3B}},
      {"\x1b[S", {0x3E}},
      // VT220's numbers.
      {"\x1b[11~", {0x3B}},
      {"\x1b[12~", {0x3C}},
      {"\x1b[13~", {0x3D}},
      {"\x1b[14~", {0x3E}},
      {"\x1b[15~", {0x3F}},
      {"\x1b[17~", {0x40}},
      {"\x1b[18~", {0x41}},
      {"\x1b[19~", {0x42}},
      {"\x1b[20~", {0x43}},
      {"\x1b[21~", {0x44}},
      {"\x1b[23~", {0x57}},
      {"\x1b[24~", {0x58}},
      // The Linux console's.
      {"\x1b[[A", {0x3B}},
      {"\x1b[[B", {0x3C}},
      {"\x1b[[C", {0x3D}},
      {"\x1b[[D", {0x3E}},
      {"\x1b[[E", {0x3F}},
      // rxvt's Shift with F3 to F10, VT220's F13 to F20.
      {"\x1b[25~", {0x3D}, kShift},
      {"\x1b[26~", {0x3E}, kShift},
      {"\x1b[28~", {0x3F}, kShift},
      {"\x1b[29~", {0x40}, kShift},
      {"\x1b[31~", {0x41}, kShift},
      {"\x1b[32~", {0x42}, kShift},
      {"\x1b[33~", {0x43}, kShift},
      {"\x1b[34~", {0x44}, kShift},
  });
}

TEST(TerminalKeyNames, CursorAndEditingKeys) {
  ExpectKeys({
      {"\x1b[A", {0x48, true}},  {"\x1b[B", {0x50, true}},  {"\x1b[C", {0x4D, true}},
      {"\x1b[D", {0x4B, true}},  {"\x1bOA", {0x48, true}},  {"\x1bOD", {0x4B, true}},
      {"\x1b[H", {0x47, true}},  {"\x1b[F", {0x4F, true}},  {"\x1bOH", {0x47, true}},
      {"\x1bOF", {0x4F, true}},  {"\x1b[E", {0x4C}},        {"\x1b[1~", {0x47, true}},
      {"\x1b[7~", {0x47, true}}, {"\x1b[4~", {0x4F, true}}, {"\x1b[8~", {0x4F, true}},
      {"\x1b[2~", {0x52, true}}, {"\x1b[3~", {0x53, true}}, {"\x1b[5~", {0x49, true}},
      {"\x1b[6~", {0x51, true}},
  });
}

TEST(TerminalKeyNames, KeypadInApplicationMode) {
  constexpr Modifiers kNumLock{.num_lock = true};
  ExpectKeys({
      {"\x1bOp", {0x52}, kNumLock},
      {"\x1bOq", {0x4F}, kNumLock},
      {"\x1bOr", {0x50}, kNumLock},
      {"\x1bOs", {0x51}, kNumLock},
      {"\x1bOt", {0x4B}, kNumLock},
      {"\x1bOu", {0x4C}, kNumLock},
      {"\x1bOv", {0x4D}, kNumLock},
      {"\x1bOw", {0x47}, kNumLock},
      {"\x1bOx", {0x48}, kNumLock},
      {"\x1bOy", {0x49}, kNumLock},
      {"\x1bOn", {0x53}, kNumLock},
      {"\x1bOl", {0x53}, kNumLock},
      {"\x1bOj", {0x37}, kNumLock},
      {"\x1bOk", {0x4E}, kNumLock},
      {"\x1bOm", {0x4A}, kNumLock},
      {"\x1bOo", {0x35, true}, kNumLock},
      {"\x1bOX", {0x0D}, kNumLock},
      {"\x1bOM", {0x1C, true}},
  });
}

// Set 1 numbers the keys along the rows of the keyboard.
TEST(TerminalKeyNames, CharactersOfTheMainBlock) {
  constexpr Modifiers kShift{.shift = true};
  constexpr Modifiers kCtrl{.ctrl = true};
  const std::string rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  const std::string shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  const std::uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
  std::vector<Named> cases;
  for (int r = 0; r < 4; ++r) {
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      const PhysicalKey key{static_cast<std::uint8_t>(first[r] + i)};
      cases.push_back({std::string(1, rows[r][i]), key});
      cases.push_back({std::string(1, shifted[r][i]), key, kShift});
      if (rows[r][i] >= 'a' && rows[r][i] <= 'z') {
        cases.push_back({std::string(1, static_cast<char>(rows[r][i] - 'a' + 1)), key, kCtrl});
      }
    }
  }
  cases.push_back({" ", {0x39}});
  ASSERT_EQ(cases.size(), 2u * 47 + 26 + 1);
  // Where a control byte is a key's own (Tab, Enter, Esc), it is that key.
  for (Named& c : cases) {
    if (c.bytes == "\t") c = {"\t", {0x0F}};
    if (c.bytes == "\r") c = {"\r", {0x1C}};
  }
  ExpectKeys(cases);
}

}  // namespace
