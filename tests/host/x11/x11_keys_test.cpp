// SDL's scan codes, as the X11 window gets its keys, to PC keys: every key by its
// SDL name, with the PC key it is.
#include "platform/host/x11/x11_keys.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/console/keystroke.h"

namespace {

using platform::PhysicalKey;
using platform::PhysicalKeyOfScancode;

// One row of the table below: the code given to PhysicalKeyOfScancode and the whole PhysicalKey it
// must return, extended flag included.
struct KeyCase {
  SDL_Scancode sdl;
  PhysicalKey key;
};

// Both tests read this table, the first for the keys it lists and the second to know which codes
// to leave out, so a newly mapped key needs a row here. The scan value alone does not name a key:
// Return and keypad Enter share 0x1C, and slash and keypad divide share 0x35, told apart by the
// true in the second place. Nor is the mapping one to one, as two SDL codes give 0x2B.
constexpr KeyCase kMappedKeys[] = {
    {SDL_SCANCODE_A, {0x1E}},
    {SDL_SCANCODE_B, {0x30}},
    {SDL_SCANCODE_C, {0x2E}},
    {SDL_SCANCODE_D, {0x20}},
    {SDL_SCANCODE_E, {0x12}},
    {SDL_SCANCODE_F, {0x21}},
    {SDL_SCANCODE_G, {0x22}},
    {SDL_SCANCODE_H, {0x23}},
    {SDL_SCANCODE_I, {0x17}},
    {SDL_SCANCODE_J, {0x24}},
    {SDL_SCANCODE_K, {0x25}},
    {SDL_SCANCODE_L, {0x26}},
    {SDL_SCANCODE_M, {0x32}},
    {SDL_SCANCODE_N, {0x31}},
    {SDL_SCANCODE_O, {0x18}},
    {SDL_SCANCODE_P, {0x19}},
    {SDL_SCANCODE_Q, {0x10}},
    {SDL_SCANCODE_R, {0x13}},
    {SDL_SCANCODE_S, {0x1F}},
    {SDL_SCANCODE_T, {0x14}},
    {SDL_SCANCODE_U, {0x16}},
    {SDL_SCANCODE_V, {0x2F}},
    {SDL_SCANCODE_W, {0x11}},
    {SDL_SCANCODE_X, {0x2D}},
    {SDL_SCANCODE_Y, {0x15}},
    {SDL_SCANCODE_Z, {0x2C}},
    {SDL_SCANCODE_1, {0x02}},
    {SDL_SCANCODE_2, {0x03}},
    {SDL_SCANCODE_3, {0x04}},
    {SDL_SCANCODE_4, {0x05}},
    {SDL_SCANCODE_5, {0x06}},
    {SDL_SCANCODE_6, {0x07}},
    {SDL_SCANCODE_7, {0x08}},
    {SDL_SCANCODE_8, {0x09}},
    {SDL_SCANCODE_9, {0x0A}},
    {SDL_SCANCODE_0, {0x0B}},
    {SDL_SCANCODE_F1, {0x3B}},
    {SDL_SCANCODE_F2, {0x3C}},
    {SDL_SCANCODE_F3, {0x3D}},
    {SDL_SCANCODE_F4, {0x3E}},
    {SDL_SCANCODE_F5, {0x3F}},
    {SDL_SCANCODE_F6, {0x40}},
    {SDL_SCANCODE_F7, {0x41}},
    {SDL_SCANCODE_F8, {0x42}},
    {SDL_SCANCODE_F9, {0x43}},
    {SDL_SCANCODE_F10, {0x44}},
    {SDL_SCANCODE_F11, {0x57}},
    {SDL_SCANCODE_F12, {0x58}},
    {SDL_SCANCODE_KP_1, {0x4F}},
    {SDL_SCANCODE_KP_2, {0x50}},
    {SDL_SCANCODE_KP_3, {0x51}},
    {SDL_SCANCODE_KP_4, {0x4B}},
    {SDL_SCANCODE_KP_5, {0x4C}},
    {SDL_SCANCODE_KP_6, {0x4D}},
    {SDL_SCANCODE_KP_7, {0x47}},
    {SDL_SCANCODE_KP_8, {0x48}},
    {SDL_SCANCODE_KP_9, {0x49}},
    {SDL_SCANCODE_KP_0, {0x52}},
    {SDL_SCANCODE_KP_PERIOD, {0x53}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37}},
    {SDL_SCANCODE_KP_MINUS, {0x4A}},
    {SDL_SCANCODE_KP_PLUS, {0x4E}},
    {SDL_SCANCODE_KP_DIVIDE, {0x35, true}},
    {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
    {SDL_SCANCODE_RETURN, {0x1C}},
    {SDL_SCANCODE_ESCAPE, {0x01}},
    {SDL_SCANCODE_BACKSPACE, {0x0E}},
    {SDL_SCANCODE_TAB, {0x0F}},
    {SDL_SCANCODE_SPACE, {0x39}},
    {SDL_SCANCODE_MINUS, {0x0C}},
    {SDL_SCANCODE_EQUALS, {0x0D}},
    {SDL_SCANCODE_LEFTBRACKET, {0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B}},
    {SDL_SCANCODE_BACKSLASH, {0x2B}},
    {SDL_SCANCODE_NONUSHASH, {0x2B}},  // the same key on an ISO keyboard
    {SDL_SCANCODE_SEMICOLON, {0x27}},
    {SDL_SCANCODE_APOSTROPHE, {0x28}},
    {SDL_SCANCODE_GRAVE, {0x29}},
    {SDL_SCANCODE_COMMA, {0x33}},
    {SDL_SCANCODE_PERIOD, {0x34}},
    {SDL_SCANCODE_SLASH, {0x35}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},  // left of Z on ISO keyboards
    {SDL_SCANCODE_SCROLLLOCK, {0x46}},
    {SDL_SCANCODE_PAUSE, {0x46, true}},
    {SDL_SCANCODE_INSERT, {0x52, true}},
    {SDL_SCANCODE_HOME, {0x47, true}},
    {SDL_SCANCODE_PAGEUP, {0x49, true}},
    {SDL_SCANCODE_DELETE, {0x53, true}},
    {SDL_SCANCODE_END, {0x4F, true}},
    {SDL_SCANCODE_PAGEDOWN, {0x51, true}},
    {SDL_SCANCODE_RIGHT, {0x4D, true}},
    {SDL_SCANCODE_LEFT, {0x4B, true}},
    {SDL_SCANCODE_DOWN, {0x50, true}},
    {SDL_SCANCODE_UP, {0x48, true}},
};

// Scan and extended are compared one by one, so a failure says which of them is wrong. The rows
// share the same source lines, so the streamed SDL code is what tells a failing row, and EXPECT
// lets the remaining rows run.
TEST(X11Keys, GivesThePcKeyForEveryKeyItMaps) {
  for (const KeyCase& c : kMappedKeys) {
    const PhysicalKey key = PhysicalKeyOfScancode(c.sdl);
    EXPECT_EQ(key.scan, c.key.scan) << "SDL scan code " << c.sdl;
    EXPECT_EQ(key.extended, c.key.extended) << "SDL scan code " << c.sdl;
  }
}

// The complement of the test above: a key that gains a mapping without gaining a row in
// kMappedKeys fails here. Codes run from 0 to 15 past the last one below SDL_NUM_SCANCODES, to
// cover values just outside SDL's range.
TEST(X11Keys, GivesNothingForEveryOtherKey) {
  std::set<std::uint32_t> mapped;
  for (const KeyCase& c : kMappedKeys) mapped.insert(c.sdl);
  // Modifiers, locks, Print Screen, the keys the PC keyboard lacks, and codes
  // beyond SDL's.
  for (std::uint32_t code = 0; code < SDL_NUM_SCANCODES + 16; ++code) {
    if (mapped.count(code) != 0) continue;
    // A value-initialised PhysicalKey stands for "no key", so callers can compare with it.
    EXPECT_EQ(PhysicalKeyOfScancode(code), PhysicalKey{}) << "SDL scan code " << code;
  }
  // The largest 32-bit code, far outside the loop's range, must be turned down like the others and
  // not used as an index.
  EXPECT_EQ(PhysicalKeyOfScancode(0xFFFFFFFF), PhysicalKey{});
  // The loop has already tried these four, but it skips whatever the table lists. Naming them
  // keeps the test failing if one of them is ever mapped and given a row.
  EXPECT_EQ(PhysicalKeyOfScancode(SDL_SCANCODE_LSHIFT), PhysicalKey{});
  EXPECT_EQ(PhysicalKeyOfScancode(SDL_SCANCODE_RCTRL), PhysicalKey{});
  EXPECT_EQ(PhysicalKeyOfScancode(SDL_SCANCODE_CAPSLOCK), PhysicalKey{});
  EXPECT_EQ(PhysicalKeyOfScancode(SDL_SCANCODE_PRINTSCREEN), PhysicalKey{});
}

// The key left of Z (< on a German keyboard) queues a keystroke, so that it ends
// the run as every other key does.
TEST(X11Keys, TheKeyLeftOfZTypesWhatAUsLayoutGivesIt) {
  const platform::Translation t =
      platform::TranslateKey(PhysicalKeyOfScancode(SDL_SCANCODE_NONUSBACKSLASH), {});
  EXPECT_EQ(t.kind, platform::Translation::Kind::kKeystroke);
  // The character is the US backslash, yet the scan code stays 0x56 and does not become the 0x2B
  // of the other backslash key. The outer parentheses keep the macro from splitting its argument
  // at the comma inside the braces.
  EXPECT_EQ(t.keystroke, (platform::Keystroke{'\\', 0x56}));
}

}  // namespace
