// The table of the PC keys against what is known of the keys from elsewhere: set
// 1's scan codes, Linux's evdev codes (its own header), the USB HID usage table's
// numbers and the browser's KeyboardEvent.code names.
#include "platform/base/pc_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::kPcKeys;
using platform::PcKey;
using platform::PhysicalKey;

// The rows that name `key`.
std::vector<PcKey> RowsOf(PhysicalKey key) {
  std::vector<PcKey> rows;
  for (const PcKey& row : kPcKeys) {
    if (row.key == key) rows.push_back(row);
  }
  return rows;
}

struct Fact {
  PhysicalKey key;
  std::uint16_t evdev;
  std::uint16_t usb;
  std::string_view dom;
};

// Some keys as the four numberings know them.
const Fact kFacts[] = {
    {{0x01}, KEY_ESC, 0x29, "Escape"},
    {{0x1C}, KEY_ENTER, 0x28, "Enter"},
    {{0x39}, KEY_SPACE, 0x2C, "Space"},
    {{0x3B}, KEY_F1, 0x3A, "F1"},
    {{0x3C}, KEY_F2, 0x3B, "F2"},
    {{0x3D}, KEY_F3, 0x3C, "F3"},
    {{0x3E}, KEY_F4, 0x3D, "F4"},
    {{0x3F}, KEY_F5, 0x3E, "F5"},
    {{0x40}, KEY_F6, 0x3F, "F6"},
    {{0x41}, KEY_F7, 0x40, "F7"},
    {{0x42}, KEY_F8, 0x41, "F8"},
    {{0x43}, KEY_F9, 0x42, "F9"},
    {{0x44}, KEY_F10, 0x43, "F10"},
    {{0x57}, KEY_F11, 0x44, "F11"},
    {{0x58}, KEY_F12, 0x45, "F12"},
    {{0x56}, KEY_102ND, 0x64, "IntlBackslash"},
    {{0x46}, KEY_SCROLLLOCK, 0x47, "ScrollLock"},
    {{0x46, true}, KEY_PAUSE, 0x48, "Pause"},
    {{0x48, true}, KEY_UP, 0x52, "ArrowUp"},
    {{0x50, true}, KEY_DOWN, 0x51, "ArrowDown"},
    {{0x4B, true}, KEY_LEFT, 0x50, "ArrowLeft"},
    {{0x4D, true}, KEY_RIGHT, 0x4F, "ArrowRight"},
    {{0x1C, true}, KEY_KPENTER, 0x58, "NumpadEnter"},
    {{0x35, true}, KEY_KPSLASH, 0x54, "NumpadDivide"},
    {{0x52}, KEY_KP0, 0x62, "Numpad0"},
    {{0x4F}, KEY_KP1, 0x59, "Numpad1"},
    {{0x49}, KEY_KP9, 0x61, "Numpad9"},
    {{0x53}, KEY_KPDOT, 0x63, "NumpadDecimal"},
};

TEST(PcKeys, NameKnownKeysAsEveryNumberingDoes) {
  for (const Fact& fact : kFacts) {
    const std::vector<PcKey> rows = RowsOf(fact.key);
    ASSERT_EQ(rows.size(), 1u) << "scan " << int{fact.key.scan};
    EXPECT_EQ(rows[0].evdev, fact.evdev) << rows[0].name;
    EXPECT_EQ(rows[0].usb, fact.usb) << rows[0].name;
    EXPECT_EQ(rows[0].dom, fact.dom) << rows[0].name;
  }
}

// Set 1 numbers the letters along the rows of the keyboard; USB numbers them in
// the alphabet's order from 4; evdev along the rows as set 1 does.
TEST(PcKeys, NameTheLetters) {
  const std::pair<std::string_view, std::uint8_t> rows[] = {
      {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
  const std::uint16_t evdev_rows[] = {KEY_Q, KEY_A, KEY_Z};
  int letters = 0;
  for (int r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < rows[r].first.size(); ++i) {
      const char letter = rows[r].first[i];
      const std::vector<PcKey> found =
          RowsOf(PhysicalKey{static_cast<std::uint8_t>(rows[r].second + i)});
      ASSERT_EQ(found.size(), 1u) << letter;
      EXPECT_EQ(found[0].usb, 0x04 + (letter - 'a')) << letter;
      EXPECT_EQ(found[0].evdev, evdev_rows[r] + i) << letter;
      EXPECT_EQ(found[0].dom, std::string("Key") + static_cast<char>(letter - 'a' + 'A'));
      EXPECT_EQ(found[0].typed, letter);
      EXPECT_EQ(found[0].typed_shift, letter - 'a' + 'A');
      ++letters;
    }
  }
  EXPECT_EQ(letters, 26);
}

// No host's code names two keys.
TEST(PcKeys, EachHostsCodeNamesOneKey) {
  std::map<int, std::set<int>> seen;  // by field, the codes met
  const auto once = [&](int field, int code, std::string_view name) {
    if (code == 0) return;
    EXPECT_TRUE(seen[field].insert(code).second) << "field " << field << " of " << name;
  };
  std::set<std::string_view> dom;
  for (const PcKey& row : kPcKeys) {
    EXPECT_FALSE(row.name.empty());
    EXPECT_NE(row.key.scan, 0) << row.name;
    once(0, row.evdev, row.name);
    once(1, row.usb, row.name);
    once(2, row.typed, row.name);
    once(2, row.typed_shift, row.name);
    once(3, row.final_byte, row.name);
    once(4, row.tilde, row.name);
    once(5, row.keypad_final, row.name);
    once(6, row.console_final, row.name);
    if (!row.dom.empty()) {
      EXPECT_TRUE(dom.insert(row.dom).second) << row.name;
    }
  }
}

// The window hosts leave modifiers, locks and Print Screen to themselves and the
// desktop: none of them is a row.
TEST(PcKeys, LeaveOutModifiersLocksAndPrintScreen) {
  for (const std::uint8_t scan : {0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45}) {
    EXPECT_TRUE(RowsOf(PhysicalKey{scan}).empty()) << int{scan};
    EXPECT_TRUE(RowsOf(PhysicalKey{scan, true}).empty()) << int{scan};
  }
  EXPECT_TRUE(RowsOf(PhysicalKey{0x37, true}).empty());
  for (const PcKey& row : kPcKeys) {
    for (const int code : {KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTALT,
                           KEY_RIGHTALT, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_SYSRQ}) {
      EXPECT_NE(row.evdev, code) << row.name;
    }
  }
}

}  // namespace
