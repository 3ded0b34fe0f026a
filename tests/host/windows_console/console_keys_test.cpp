// Console key records as the PC keys, with what real consoles and wine's report
// for the keys whose records differ from what the keyboard sends.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "platform/host/windows_console/console_keys.h"

namespace {

using platform::ConsoleKeyRecord;
using platform::PhysicalKey;

struct KeyCase {
  const char* name;
  ConsoleKeyRecord record;
  std::optional<PhysicalKey> key;  // nothing: no key event
  char32_t character = 0;
};

constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;

TEST(ConsoleKey, RecordsAreThePcKeys) {
  const KeyCase cases[] = {
      {"a", {true, 'A', 0x1E, u'a', 0}, PhysicalKey{0x1E}},
      {"a going up", {false, 'A', 0x1E, u'a', 0}, std::nullopt},
      {"Enter", {true, VK_RETURN, 0x1C, u'\r', 0}, PhysicalKey{0x1C}},
      {"keypad Enter", {true, VK_RETURN, 0x1C, u'\r', ENHANCED_KEY}, PhysicalKey{0x1C, true}},
      {"grey Up", {true, VK_UP, 0x48, 0, ENHANCED_KEY}, PhysicalKey{0x48, true}},
      // Wine's console sets no enhanced flag: the keypad's Up.
      {"Up without the flag", {true, VK_UP, 0x48, 0, 0}, PhysicalKey{0x48}},
      {"F1", {true, VK_F1, 0x3B, 0, 0}, PhysicalKey{0x3B}},
      {"F12", {true, VK_F12, 0x58, 0, 0}, PhysicalKey{0x58}},
      {"102nd key", {true, VK_OEM_102, 0x56, u'\\', 0}, PhysicalKey{0x56}},
      {"Escape", {true, VK_ESCAPE, 0x01, 0x1B, 0}, PhysicalKey{0x01}},
      {"Scroll Lock", {true, VK_SCROLL, 0x46, 0, 0}, PhysicalKey{0x46}},
      // Pause comes as Num Lock's code; Ctrl+Pause as VK_CANCEL, on Windows with
      // the Break code, on wine with Num Lock's.
      {"Pause", {true, VK_PAUSE, 0x45, 0, 0}, PhysicalKey{0x46, true}},
      {"Ctrl+Pause", {true, VK_CANCEL, 0x46, 0, kCtrl | ENHANCED_KEY}, PhysicalKey{0x46, true}},
      {"Ctrl+Pause on wine", {true, VK_CANCEL, 0x45, 0, kCtrl}, PhysicalKey{0x46, true}},
      {"Num Lock", {true, VK_NUMLOCK, 0x45, 0, ENHANCED_KEY}, std::nullopt},
      {"Shift", {true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED}, std::nullopt},
      {"right Ctrl", {true, VK_CONTROL, 0x1D, 0, RIGHT_CTRL_PRESSED | ENHANCED_KEY}, std::nullopt},
      {"Alt", {true, VK_MENU, 0x38, 0, LEFT_ALT_PRESSED}, std::nullopt},
      {"Caps Lock", {true, VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON}, std::nullopt},
      {"Print Screen", {true, VK_SNAPSHOT, 0x37, 0, ENHANCED_KEY}, std::nullopt},
      {"no such key", {true, 0xFF, 0x7E, 0, 0}, std::nullopt},
      // A character no US key types goes with its key; one from an input method,
      // with no key at all, is still given.
      {"e acute", {true, 'E', 0x12, u'\u00E9', 0}, PhysicalKey{0x12}, U'\u00E9'},
      {"input method", {true, VK_PACKET, 0, u'\u65E5', 0}, PhysicalKey{0}, U'\u65E5'},
  };
  for (const KeyCase& c : cases) {
    const auto event = platform::ConsoleKey(c.record, c.record.character);
    ASSERT_EQ(event.has_value(), c.key.has_value()) << c.name;
    if (!event) continue;
    EXPECT_EQ(event->key, *c.key) << c.name;
    EXPECT_EQ(event->character, c.character) << c.name;
  }
}

TEST(ConsoleKey, ShiftStatesAreTheModifiers) {
  struct Case {
    DWORD state;
    platform::Modifiers modifiers;
  };
  for (const Case& c : {
           Case{0, {}},
           Case{SHIFT_PRESSED, {.shift = true}},
           Case{LEFT_CTRL_PRESSED, {.ctrl = true}},
           Case{RIGHT_CTRL_PRESSED, {.ctrl = true}},
           Case{LEFT_ALT_PRESSED, {.alt = true}},
           Case{RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, {.ctrl = true, .alt = true}},
           Case{CAPSLOCK_ON | NUMLOCK_ON, {.caps_lock = true, .num_lock = true}},
       }) {
    const auto event = platform::ConsoleKey({true, 'X', 0x2D, u'x', c.state}, u'x');
    ASSERT_TRUE(event) << c.state;
    EXPECT_EQ(event->modifiers, c.modifiers) << c.state;
  }
}

TEST(ConsoleCharacters, JoinsSurrogatesAndDropsStrayHalves) {
  platform::ConsoleCharacters characters;
  EXPECT_EQ(characters.Take(u'a'), U'a');
  EXPECT_EQ(characters.Take(0xD83D), 0u);
  EXPECT_EQ(characters.Take(0xDEA6), U'\U0001F6A6');
  EXPECT_EQ(characters.Take(0xDEA6), 0u);  // a second half alone
  EXPECT_EQ(characters.Take(0xD83D), 0u);
  EXPECT_EQ(characters.Take(u'b'), U'b');  // the first half is dropped
  EXPECT_EQ(characters.Take(0xDEA6), 0u);
}

}  // namespace
