// Windows key messages to PC keys: keys told apart by the extended bit alone,
// the keys Windows names by a scan code of another (Pause, Break), keys that
// queue nothing, and the characters of WM_CHAR that go on as characters.
#include "platform/host/windows_window/window_keys.h"

#include <gtest/gtest.h>

#include "platform/base/pc_keys.h"
#include "platform/console/keystroke.h"

namespace {

using platform::KeyMessageBits;
using platform::PhysicalKey;
using platform::PhysicalKeyOfMessage;

// Virtual-key codes as Windows gives them.
enum : unsigned {
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkCapital = 0x14,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkLeftWin = 0x5B,
  kVkMultiply = 0x6A,
  kVkInsert = 0x2D,
  kVkReturn = 0x0D,
  kVkLetterA = 0x41,
};

struct MessageCase {
  const char* name;
  unsigned virtual_key;
  std::uint8_t scan;  // lParam bits 16 to 23
  bool extended;      // lParam bit 24
  PhysicalKey key;    // scan 0: no key
};

constexpr MessageCase kMessages[] = {
    {"A", kVkLetterA, 0x1E, false, {0x1E}},
    {"Enter", kVkReturn, 0x1C, false, {0x1C}},
    {"Keypad Enter", kVkReturn, 0x1C, true, {0x1C, true}},
    {"Keypad 0 Ins", kVkInsert, 0x52, false, {0x52}},
    {"Insert", kVkInsert, 0x52, true, {0x52, true}},
    {"Keypad *", kVkMultiply, 0x37, false, {0x37}},
    {"102nd key", 0xE2, 0x56, false, {0x56}},
    {"Scroll Lock", kVkScroll, 0x46, false, {0x46}},
    // Pause sends E1 1D 45: Windows gives it Num Lock's scan code, unextended.
    {"Pause", platform::kVkPause, 0x45, false, {0x46, true}},
    // Ctrl+Pause is Break: E0 46 on Windows, 45 unextended under wine.
    {"Break", platform::kVkCancel, 0x46, true, {0x46, true}},
    {"Break under wine", platform::kVkCancel, 0x45, false, {0x46, true}},
    {"Num Lock", kVkNumLock, 0x45, true, {}},
    {"Print Screen", platform::kVkSnapshot, 0x37, true, {}},
    {"Left Shift", kVkShift, 0x2A, false, {}},
    {"Right Shift", kVkShift, 0x36, false, {}},
    {"Left Ctrl", kVkControl, 0x1D, false, {}},
    {"Right Ctrl", kVkControl, 0x1D, true, {}},
    {"Left Alt", kVkMenu, 0x38, false, {}},
    {"AltGr", kVkMenu, 0x38, true, {}},
    {"Caps Lock", kVkCapital, 0x3A, false, {}},
    {"Windows", kVkLeftWin, 0x5B, true, {}},
    {"an extended code no key has", 0xFF, 0x1E, true, {}},
};

TEST(WindowKeys, NamesTheKeyOfEachMessage) {
  for (const MessageCase& c : kMessages) {
    // The repeat count and the previous-state bit do not change the key.
    const std::uint32_t bits = KeyMessageBits(c.scan, c.extended) | 1u | 1u << 30;
    EXPECT_EQ(PhysicalKeyOfMessage(c.virtual_key, bits), c.key) << c.name;
  }
}

TEST(WindowKeys, TakesEveryKeyOfThePcKeyTableByItsScanCode) {
  for (const platform::PcKey& row : platform::kPcKeys) {
    // Pause's own message carries another scan code, above.
    if (row.key == PhysicalKey{0x46, true}) continue;
    EXPECT_EQ(PhysicalKeyOfMessage(0, KeyMessageBits(row.key.scan, row.key.extended)), row.key)
        << row.name;
  }
}

// Ctrl with Pause, as the window hands it on, is the break.
TEST(WindowKeys, CtrlPauseIsTheBreak) {
  platform::Modifiers ctrl;
  ctrl.ctrl = true;
  const PhysicalKey key = PhysicalKeyOfMessage(platform::kVkCancel, KeyMessageBits(0x45, false));
  EXPECT_EQ(platform::TranslateKey(key, ctrl).kind, platform::Translation::Kind::kBreak);
  EXPECT_EQ(platform::TranslateKey(key, {}).kind, platform::Translation::Kind::kNothing);
}

TEST(WindowKeys, HandsOnOnlyCharactersTheUsKeyboardCannotType) {
  struct CharacterCase {
    char32_t typed;
    char32_t handed_on;
  };
  constexpr CharacterCase kCharacters[] = {
      {U'a', 0},          {U'~', 0},     {0x7F, 0},    {0x0D, 0},   {0x85, 0},  // a C1 control
      {U'é', U'é'},       {U'£', U'£'},  {U'€', U'€'}, {0xD800, 0}, {0xDFFF, 0},
      {0x1F600, 0x1F600}, {0x110000, 0},
  };
  for (const CharacterCase& c : kCharacters) {
    EXPECT_EQ(platform::CharacterOffUsKeyboard(c.typed), c.handed_on)
        << "U+" << std::hex << static_cast<unsigned>(c.typed);
  }
}

TEST(WindowKeys, JoinsTheTwoHalvesOfACharacterBeyondTheFirstPlane) {
  EXPECT_EQ(platform::Utf16Pair(0xD83D, 0xDE00), char32_t{0x1F600});
  EXPECT_EQ(platform::Utf16Pair(0xDBFF, 0xDFFF), char32_t{0x10FFFF});
  EXPECT_EQ(platform::Utf16Pair(0xDE00, 0xD83D), char32_t{0});  // halves the wrong way round
  EXPECT_EQ(platform::Utf16Pair(0xD83D, u'a'), char32_t{0});
}

}  // namespace
