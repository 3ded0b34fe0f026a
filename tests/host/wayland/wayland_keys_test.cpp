// Wayland keyboard codes to PC keys, the modifiers kept from the keys themselves,
// and the repeats of a held key.
#include "platform/host/wayland/wayland_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/console/keystroke.h"

namespace {

using platform::KeyboardModifiers;
using platform::KeyRepeat;
using platform::Modifiers;
using platform::PhysicalKey;
using platform::PhysicalKeyOfEvdev;
using std::chrono::milliseconds;

// Checks the evdev table in both directions, then runs the same codes through the modifier tracker
// and the repeat timer. One list of pairs serves two tests: a listed code must give its pair, and
// the other codes tried must give the empty key. The modifier tests press and release codes and
// read back the state, first alone and then joined with the table through TranslateKey. The repeat
// tests pass in every time themselves, so nothing sleeps and the results do not hang on the
// machine's speed.
struct KeyCase {
  std::uint32_t evdev;
  // The second member is the extended flag, false where the table leaves it out. It alone parts
  // keys that share a scan code: KEY_ENTER is {0x1C} and KEY_KPENTER is {0x1C, true}.
  PhysicalKey key;
};

// Every key the window host maps, by the evdev code of the same key, with the PC
// key the window host gives for it.
constexpr KeyCase kMappedKeys[] = {
    {KEY_A, {0x1E}},
    {KEY_B, {0x30}},
    {KEY_C, {0x2E}},
    {KEY_D, {0x20}},
    {KEY_E, {0x12}},
    {KEY_F, {0x21}},
    {KEY_G, {0x22}},
    {KEY_H, {0x23}},
    {KEY_I, {0x17}},
    {KEY_J, {0x24}},
    {KEY_K, {0x25}},
    {KEY_L, {0x26}},
    {KEY_M, {0x32}},
    {KEY_N, {0x31}},
    {KEY_O, {0x18}},
    {KEY_P, {0x19}},
    {KEY_Q, {0x10}},
    {KEY_R, {0x13}},
    {KEY_S, {0x1F}},
    {KEY_T, {0x14}},
    {KEY_U, {0x16}},
    {KEY_V, {0x2F}},
    {KEY_W, {0x11}},
    {KEY_X, {0x2D}},
    {KEY_Y, {0x15}},
    {KEY_Z, {0x2C}},
    {KEY_1, {0x02}},
    {KEY_2, {0x03}},
    {KEY_3, {0x04}},
    {KEY_4, {0x05}},
    {KEY_5, {0x06}},
    {KEY_6, {0x07}},
    {KEY_7, {0x08}},
    {KEY_8, {0x09}},
    {KEY_9, {0x0A}},
    {KEY_0, {0x0B}},
    {KEY_F1, {0x3B}},
    {KEY_F2, {0x3C}},
    {KEY_F3, {0x3D}},
    {KEY_F4, {0x3E}},
    {KEY_F5, {0x3F}},
    {KEY_F6, {0x40}},
    {KEY_F7, {0x41}},
    {KEY_F8, {0x42}},
    {KEY_F9, {0x43}},
    {KEY_F10, {0x44}},
    {KEY_F11, {0x57}},
    {KEY_F12, {0x58}},
    {KEY_KP1, {0x4F}},
    {KEY_KP2, {0x50}},
    {KEY_KP3, {0x51}},
    {KEY_KP4, {0x4B}},
    {KEY_KP5, {0x4C}},
    {KEY_KP6, {0x4D}},
    {KEY_KP7, {0x47}},
    {KEY_KP8, {0x48}},
    {KEY_KP9, {0x49}},
    {KEY_KP0, {0x52}},
    {KEY_KPDOT, {0x53}},
    {KEY_KPASTERISK, {0x37}},
    {KEY_KPMINUS, {0x4A}},
    {KEY_KPPLUS, {0x4E}},
    {KEY_KPSLASH, {0x35, true}},
    {KEY_KPENTER, {0x1C, true}},
    {KEY_ENTER, {0x1C}},
    {KEY_ESC, {0x01}},
    {KEY_BACKSPACE, {0x0E}},
    {KEY_TAB, {0x0F}},
    {KEY_SPACE, {0x39}},
    {KEY_MINUS, {0x0C}},
    {KEY_EQUAL, {0x0D}},
    {KEY_LEFTBRACE, {0x1A}},
    {KEY_RIGHTBRACE, {0x1B}},
    {KEY_BACKSLASH, {0x2B}},
    {KEY_SEMICOLON, {0x27}},
    {KEY_APOSTROPHE, {0x28}},
    {KEY_GRAVE, {0x29}},
    {KEY_COMMA, {0x33}},
    {KEY_DOT, {0x34}},
    {KEY_SLASH, {0x35}},
    {KEY_SCROLLLOCK, {0x46}},
    {KEY_PAUSE, {0x46, true}},
    {KEY_INSERT, {0x52, true}},
    {KEY_HOME, {0x47, true}},
    {KEY_PAGEUP, {0x49, true}},
    {KEY_DELETE, {0x53, true}},
    {KEY_END, {0x4F, true}},
    {KEY_PAGEDOWN, {0x51, true}},
    {KEY_RIGHT, {0x4D, true}},
    {KEY_LEFT, {0x4B, true}},
    {KEY_DOWN, {0x50, true}},
    {KEY_UP, {0x48, true}},
    {KEY_102ND, {0x56}},  // left of Z on ISO keyboards
};

TEST(WaylandKeys, GivesTheWindowHostsKeyForEveryKeyItMaps) {
  for (const KeyCase& c : kMappedKeys) {
    const PhysicalKey key = PhysicalKeyOfEvdev(c.evdev);
    // Scan and flag are compared apart so that a failure shows which half is wrong. KEY_UP and
    // KEY_KP8 both give 0x48, and only the flag differs.
    EXPECT_EQ(key.scan, c.key.scan) << "evdev " << c.evdev;
    EXPECT_EQ(key.extended, c.key.extended) << "evdev " << c.evdev;
  }
}

TEST(WaylandKeys, GivesNothingForEveryOtherKey) {
  // Built from the table, so a key added there leaves this test by itself and is checked by the
  // one above instead. The loop's last code, 0x2FF, is the header's KEY_MAX.
  std::set<std::uint32_t> mapped;
  for (const KeyCase& c : kMappedKeys) mapped.insert(c.evdev);
  // Modifiers, locks, the Japanese and Korean keys, the system keys and codes
  // beyond the keyboard's, among them the mouse buttons' codes.
  for (std::uint32_t code = 0; code < 0x300; ++code) {
    if (mapped.count(code) != 0) continue;
    EXPECT_EQ(PhysicalKeyOfEvdev(code), PhysicalKey{}) << "evdev " << code;
  }
  // The largest code the type holds: a lookup that indexes by code must check its bounds first.
  EXPECT_EQ(PhysicalKeyOfEvdev(0xFFFFFFFF), PhysicalKey{});
}

// One call on the tracker: Press when press is true, Release when it is false.
struct Step {
  bool press;
  std::uint32_t code;
};

struct ModifierCase {
  const char* name;
  std::vector<Step> steps;
  bool leave;  // the keyboard leaves the window after the steps
  // Flags not named in a case are false, and the whole struct is compared, so a modifier set by
  // mistake fails as well as one that is missing.
  Modifiers expected;
};

TEST(WaylandKeys, KeepsTheModifiersFromTheirKeys) {
  const ModifierCase cases[] = {
      {"nothing pressed", {}, false, {}},
      {"left shift held", {{true, KEY_LEFTSHIFT}}, false, {.shift = true}},
      {"right shift held", {{true, KEY_RIGHTSHIFT}}, false, {.shift = true}},
      {"both shifts, one released",
       {{true, KEY_LEFTSHIFT}, {true, KEY_RIGHTSHIFT}, {false, KEY_LEFTSHIFT}},
       false,
       {.shift = true}},
      {"shift pressed and released", {{true, KEY_LEFTSHIFT}, {false, KEY_LEFTSHIFT}}, false, {}},
      {"right ctrl and left alt",
       {{true, KEY_RIGHTCTRL}, {true, KEY_LEFTALT}},
       false,
       {.ctrl = true, .alt = true}},
      {"left ctrl and right alt",
       {{true, KEY_LEFTCTRL}, {true, KEY_RIGHTALT}},
       false,
       {.ctrl = true, .alt = true}},
      {"release of a key never pressed", {{false, KEY_LEFTCTRL}}, false, {}},
      {"caps lock pressed once",
       {{true, KEY_CAPSLOCK}, {false, KEY_CAPSLOCK}},
       false,
       {.caps_lock = true}},
      {"caps lock pressed twice",
       {{true, KEY_CAPSLOCK}, {false, KEY_CAPSLOCK}, {true, KEY_CAPSLOCK}},
       false,
       {}},
      {"num lock pressed once", {{true, KEY_NUMLOCK}}, false, {.num_lock = true}},
      {"other keys change nothing", {{true, KEY_A}, {true, KEY_RIGHTMETA}}, false, {}},
      {"leaving forgets held keys, keeps locks",
       {{true, KEY_LEFTSHIFT}, {true, KEY_RIGHTCTRL}, {true, KEY_LEFTALT}, {true, KEY_NUMLOCK}},
       true,
       {.num_lock = true}},
  };
  for (const ModifierCase& c : cases) {
    // A new tracker for each case, since a lock left on by one would show in the next.
    KeyboardModifiers modifiers;
    for (const Step& step : c.steps) {
      // Left and right keys have to be tracked apart: with both shifts down, releasing the left
      // one must leave shift set by the right.
      step.press ? modifiers.Press(step.code) : modifiers.Release(step.code);
    }
    // Comes after the steps, so there are held keys to forget: of shift, ctrl, alt and num lock,
    // only num lock remains.
    if (c.leave) modifiers.ReleaseAll();
    EXPECT_EQ(modifiers.Current(), c.expected) << c.name;
  }
}

// Keys as the console library queues them, from codes and tracked modifiers.
TEST(WaylandKeys, ModifiedKeysGiveTheirKeystrokes) {
  using Kind = platform::Translation::Kind;
  // One tracker lasts through the whole test, so each modifier is released before the next part; a
  // Ctrl still held would change what Alt+X gives.
  KeyboardModifiers modifiers;
  const auto press = [&](std::uint32_t code) {
    // The press is tracked before the state is read, so a modifier's own press is already counted
    // when it is translated.
    modifiers.Press(code);
    return platform::TranslateKey(PhysicalKeyOfEvdev(code), modifiers.Current());
  };
  EXPECT_EQ(press(KEY_A).keystroke, (platform::Keystroke{0x61, 0x1E}));
  // The table has no PC key for a modifier, so it queues nothing itself and only changes the keys
  // after it: A goes from 0x61 to 0x41, with the same scan code.
  EXPECT_EQ(press(KEY_RIGHTSHIFT).kind, Kind::kNothing);
  EXPECT_EQ(press(KEY_A).keystroke, (platform::Keystroke{0x41, 0x1E}));
  modifiers.Release(KEY_RIGHTSHIFT);
  EXPECT_EQ(press(KEY_RIGHTCTRL).kind, Kind::kNothing);
  EXPECT_EQ(press(KEY_C).keystroke, (platform::Keystroke{0x03, 0x2E}));
  // Ctrl is still held from above. Ctrl+C arrives as an ordinary keystroke, 0x03, while Ctrl+Pause
  // is reported as a break.
  EXPECT_EQ(press(KEY_PAUSE).kind, Kind::kBreak);
  modifiers.Release(KEY_RIGHTCTRL);
  EXPECT_EQ(press(KEY_LEFTALT).kind, Kind::kNothing);
  // With Alt the character is zero, and the scan code alone tells the key.
  EXPECT_EQ(press(KEY_X).keystroke, (platform::Keystroke{0x00, 0x2D}));
  modifiers.Release(KEY_LEFTALT);
  EXPECT_EQ(press(KEY_UP).keystroke, (platform::Keystroke{0x00, 0x48}));
  // The key left of Z (< on a German keyboard) types what a US layout gives it.
  EXPECT_EQ(press(KEY_102ND).keystroke, (platform::Keystroke{'\\', 0x56}));
}

class WaylandKeyRepeat : public testing::Test {
 protected:
  // An hour past the clock's epoch, so a time left at its default cannot pass for a real one.
  const platform::TimePoint t0 = platform::TimePoint{} + std::chrono::hours{1};
  KeyRepeat repeat;

  // The rate in repeats per second comes first, then the delay in milliseconds.
  void SetUp() override { repeat.SetTiming(25, 600); }  // one every 40 ms after 600 ms
};

TEST_F(WaylandKeyRepeat, FirstAfterTheDelayThenAtTheRate) {
  repeat.Press(KEY_A, t0);
  // Next only tells when the repeat is due; TakeDue hands it out and moves the time on.
  EXPECT_EQ(repeat.Next(), t0 + milliseconds{600});
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{599}), std::nullopt);
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{600}), KEY_A);
  EXPECT_EQ(repeat.Next(), t0 + milliseconds{640});
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{620}), std::nullopt);
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{641}), KEY_A);
  // Counted from the slot at 640, not from the take at 641, which would give 681; small delays
  // therefore do not add up.
  EXPECT_EQ(repeat.Next(), t0 + milliseconds{680});
}

TEST_F(WaylandKeyRepeat, ALateTakeGivesOneRepeatNotABurst) {
  repeat.Press(KEY_A, t0);
  // Slots from 600 to 2000 at every 40 ms make 36 repeats due; one is given and the other 35 are
  // dropped.
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{2000}), KEY_A);
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{2000}), std::nullopt);
  EXPECT_EQ(repeat.Next(), t0 + milliseconds{2040});
}

TEST_F(WaylandKeyRepeat, StopsAndSwitchesAsKeysComeAndGo) {
  repeat.Press(KEY_A, t0);
  repeat.Press(KEY_B, t0 + milliseconds{100});  // the last key pressed repeats
  // A no longer repeats, so its release must leave B's repeat alone. B is due at 100 + 600 = 700.
  repeat.Release(KEY_A);
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{700}), KEY_B);
  repeat.Press(KEY_LEFTSHIFT, t0 + milliseconds{710});  // modifiers neither repeat nor stop it
  repeat.Press(KEY_CAPSLOCK, t0 + milliseconds{720});
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{740}), KEY_B);
  repeat.Release(KEY_B);
  EXPECT_EQ(repeat.Next(), std::nullopt);
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{5000}), std::nullopt);

  repeat.Press(KEY_C, t0);
  repeat.Stop();  // the keyboard left the window
  EXPECT_EQ(repeat.Next(), std::nullopt);

  repeat.Press(KEY_D, t0);
  // Unlike a modifier, a key without a PC key still ends the repeat of the key before it.
  repeat.Press(KEY_F13, t0 + milliseconds{100});  // a key the PC keyboard lacks
  EXPECT_EQ(repeat.Next(), std::nullopt);
}

TEST_F(WaylandKeyRepeat, RateZeroTurnsRepeatingOff) {
  repeat.Press(KEY_A, t0);
  // Ends the repeat already pending for A, and the press of B after it starts none.
  repeat.SetTiming(0, 600);
  EXPECT_EQ(repeat.Next(), std::nullopt);
  repeat.Press(KEY_B, t0);
  EXPECT_EQ(repeat.TakeDue(t0 + milliseconds{10000}), std::nullopt);
}

}  // namespace
