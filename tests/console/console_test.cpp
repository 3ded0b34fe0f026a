// The console library: keystroke codes, the keyboard buffer, KeyPressed and
// ReadKey, the break, and Delay on the virtual clock and on the real one.
#include <gtest/gtest.h>
#include <time.h>

#include <csignal>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/console/console_state.h"
#include "platform/console/keystroke.h"
#include "platform/console/keystroke_buffer.h"
#include "platform/host/memory/memory_host.h"
#include "tests/support/memory_run.h"

// Readable failures for translations.
namespace platform {
// Sits in the type's own namespace because GoogleTest finds PrintTo by argument-dependent lookup.
// The int conversions matter: a std::uint8_t streamed as it is would come out as a raw character.
void PrintTo(const Translation& t, std::ostream* out) {
  *out << "kind " << static_cast<int>(t.kind) << " char " << int{t.keystroke.character} << " scan "
       << int{t.keystroke.scan};
}
}  // namespace platform

namespace {

using namespace std::chrono_literals;
using platform::Keystroke;
using platform::Modifiers;
using platform::PhysicalKey;
using platform::RunEnded;
using platform::Translation;
using testing_support::kEnter;
using testing_support::kEscape;
using testing_support::kF1;
using testing_support::kKeyA;
using testing_support::kKeyC;
using testing_support::kKeyX;
using testing_support::kPause;
using testing_support::kUp;

// ---------------------------------------------------------------- TranslateKey

constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCaps{.caps_lock = true};
constexpr Modifiers kNum{.num_lock = true};

// Shorthand for an expected keystroke, so that a table row reads as character, then scan code:
// Key('a', 0x1E).
constexpr Translation Key(std::uint8_t character, std::uint8_t scan) {
  return {Translation::Kind::kKeystroke, {character, scan}};
}
constexpr Translation kBreak{Translation::Kind::kBreak, {}};
// What the tables expect of keys that queue nothing, such as Shift or Caps Lock pressed alone.
constexpr Translation kNothing{};

// One row of the table. The name becomes part of the test's name, so it must be unique in its
// table and use letters, digits or underscores.
struct KeyCase {
  const char* name;
  PhysicalKey key;
  Modifiers modifiers;
  Translation expected;
};

class TranslateKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TranslateKeys, GiveTheKeyboardServiceCodes) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(platform::TranslateKey(c.key, c.modifiers), c.expected);
}

// Gives the same scan code as kUp but is another key: with Num Lock on, this one types '8' while
// kUp still gives character 0 and scan code 0x48.
constexpr PhysicalKey kKeypad8{0x48};
constexpr PhysicalKey kScrollLock{0x46};

// The rows pair up to show which modifiers interact. Shift and Caps Lock cancel out on a letter
// (both give 'a'), while Caps Lock leaves the digit '1' alone. Ctrl turns a letter into its place
// in the alphabet: Z, the 26th, gives 0x1A. Shift inverts Num Lock on the keypad, so 8 types '8'
// with either one and acts as Up with both. A function key's modifiers show in the scan code
// instead: F1 is 0x3B, then 0x54, 0x5E and 0x68 with Shift, Ctrl and Alt.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslateKeys,
    testing::Values(
        KeyCase{"a", kKeyA, kNone, Key('a', 0x1E)},
        KeyCase{"ShiftA", kKeyA, kShift, Key('A', 0x1E)},
        KeyCase{"CapsA", kKeyA, kCaps, Key('A', 0x1E)},
        KeyCase{"CapsShiftA", kKeyA, {.shift = true, .caps_lock = true}, Key('a', 0x1E)},
        KeyCase{"CapsDigit", PhysicalKey{0x02}, kCaps, Key('1', 0x02)},
        KeyCase{"ShiftDigit", PhysicalKey{0x02}, kShift, Key('!', 0x02)},
        KeyCase{"CtrlA", kKeyA, kCtrl, Key(0x01, 0x1E)},
        KeyCase{"CtrlZ", PhysicalKey{0x2C}, kCtrl, Key(0x1A, 0x2C)},
        KeyCase{"CtrlC", kKeyC, kCtrl, Key(0x03, 0x2E)},
        KeyCase{"CtrlShiftC", kKeyC, {.shift = true, .ctrl = true}, Key(0x03, 0x2E)},
        KeyCase{"AltA", kKeyA, kAlt, Key(0x00, 0x1E)},
        KeyCase{"AltX", kKeyX, kAlt, Key(0x00, 0x2D)},
        KeyCase{"Alt1", PhysicalKey{0x02}, kAlt, Key(0x00, 0x78)},
        KeyCase{"Enter", kEnter, kNone, Key(0x0D, 0x1C)},
        KeyCase{"CtrlEnter", kEnter, kCtrl, Key(0x0A, 0x1C)},
        KeyCase{"KeypadEnter", PhysicalKey{0x1C, true}, kNone, Key(0x0D, 0x1C)},
        KeyCase{"Escape", kEscape, kNone, Key(0x1B, 0x01)},
        KeyCase{"Space", PhysicalKey{0x39}, kNone, Key(' ', 0x39)},
        KeyCase{"Backspace", PhysicalKey{0x0E}, kNone, Key(0x08, 0x0E)},
        KeyCase{"Tab", PhysicalKey{0x0F}, kNone, Key(0x09, 0x0F)},
        KeyCase{"ShiftTab", PhysicalKey{0x0F}, kShift, Key(0x00, 0x0F)},
        KeyCase{"F1", kF1, kNone, Key(0x00, 0x3B)},
        KeyCase{"ShiftF1", kF1, kShift, Key(0x00, 0x54)},
        KeyCase{"CtrlF1", kF1, kCtrl, Key(0x00, 0x5E)},
        KeyCase{"AltF1", kF1, kAlt, Key(0x00, 0x68)},
        KeyCase{"F10", PhysicalKey{0x44}, kNone, Key(0x00, 0x44)},
        KeyCase{"F11", PhysicalKey{0x57}, kNone, Key(0x00, 0x85)},
        KeyCase{"F12", PhysicalKey{0x58}, kNone, Key(0x00, 0x86)},
        KeyCase{"GreyUp", kUp, kNone, Key(0x00, 0x48)},
        KeyCase{"GreyUpNumLock", kUp, kNum, Key(0x00, 0x48)},
        KeyCase{"GreyUpShift", kUp, kShift, Key(0x00, 0x48)},
        KeyCase{"CtrlGreyUp", kUp, kCtrl, Key(0x00, 0x8D)},
        KeyCase{"AltGreyUp", kUp, kAlt, Key(0x00, 0x98)},
        KeyCase{"KeypadUp", kKeypad8, kNone, Key(0x00, 0x48)},
        KeyCase{"Keypad8NumLock", kKeypad8, kNum, Key('8', 0x48)},
        KeyCase{
            "KeypadUpNumLockShift", kKeypad8, {.shift = true, .num_lock = true}, Key(0x00, 0x48)},
        KeyCase{"Keypad8Shift", kKeypad8, kShift, Key('8', 0x48)},
        KeyCase{"Keypad5", PhysicalKey{0x4C}, kNone, kNothing},
        KeyCase{"Keypad5NumLock", PhysicalKey{0x4C}, kNum, Key('5', 0x4C)},
        KeyCase{"CtrlPause", kPause, kCtrl, kBreak},
        KeyCase{"CtrlAltPause", kPause, {.ctrl = true, .alt = true}, kBreak},
        KeyCase{"CtrlScrollLock", kScrollLock, kCtrl, kBreak},
        KeyCase{"PauseAlone", kPause, kNone, kNothing},
        KeyCase{"LeftShift", PhysicalKey{0x2A}, kShift, kNothing},
        KeyCase{"RightShift", PhysicalKey{0x36}, kShift, kNothing},
        KeyCase{"LeftCtrl", PhysicalKey{0x1D}, kCtrl, kNothing},
        KeyCase{"RightCtrl", PhysicalKey{0x1D, true}, kCtrl, kNothing},
        KeyCase{"LeftAlt", PhysicalKey{0x38}, kAlt, kNothing},
        KeyCase{"RightAlt", PhysicalKey{0x38, true}, kAlt, kNothing},
        KeyCase{"CapsLock", PhysicalKey{0x3A}, kCaps, kNothing},
        KeyCase{"NumLock", PhysicalKey{0x45}, kNum, kNothing},
        KeyCase{"ScrollLock", kScrollLock, kNone, kNothing},
        KeyCase{"ShiftWithCtrlHeld", PhysicalKey{0x2A}, {.shift = true, .ctrl = true}, kNothing},
        KeyCase{"UnknownScan", PhysicalKey{0x7F}, kNone, kNothing},
        KeyCase{"UnknownExtended", PhysicalKey{0x10, true}, kNone, kNothing}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------- characters

// A character that no key types queues its code page 437 code with scan code 0,
// or a question mark where the code page lacks it.
struct CharacterCase {
  const char* name;
  platform::KeyEvent event;
  Translation expected;
};

// Without this, GoogleTest would describe the parameter by dumping the struct's bytes.
void PrintTo(const CharacterCase& c, std::ostream* out) {
  *out << c.name;
}

class TranslateCharacters : public testing::TestWithParam<CharacterCase> {};

// Goes through the overload that takes a whole event, where a character, if there is one, decides
// the result ahead of the key.
TEST_P(TranslateCharacters, GiveTheirCodePageCodes) {
  EXPECT_EQ(platform::TranslateKey(GetParam().event), GetParam().expected);
}

// Leaves the physical key at its default, so that the expected code can come from the character
// alone.
constexpr platform::KeyEvent Typed(char32_t character, Modifiers modifiers = {}) {
  return {{}, modifiers, character};
}

// Covers the edges of the mapping: 0x80 and 0xFF bound the upper half, 0x01 and 0x1F the pictures.
// LowBitsOfEAcute guards against truncation: U+100E9 cut to 16 bits would be U+00E9 and wrongly
// give 0x82 instead of a question mark. The last row has no character, so it falls back to the key
// and gets a real scan code, 0x1E.
INSTANTIATE_TEST_SUITE_P(
    CodePage, TranslateCharacters,
    testing::Values(CharacterCase{"EAcute", Typed(U'\u00E9'), Key(0x82, 0)},
                    CharacterCase{"Pound", Typed(U'\u00A3'), Key(0x9C, 0)},
                    CharacterCase{"UUmlaut", Typed(U'\u00FC'), Key(0x81, 0)},
                    CharacterCase{"SharpS", Typed(U'\u00DF'), Key(0xE1, 0)},
                    CharacterCase{"FirstOfTheUpperHalf", Typed(U'\u00C7'), Key(0x80, 0)},
                    CharacterCase{"NoBreakSpaceIsTheLast", Typed(U'\u00A0'), Key(0xFF, 0)},
                    CharacterCase{"BoxDrawing", Typed(U'\u2500'), Key(0xC4, 0)},
                    CharacterCase{"PictureOfAControlCode", Typed(U'\u263A'), Key(0x01, 0)},
                    CharacterCase{"LastPicture", Typed(U'\u25BC'), Key(0x1F, 0)},
                    CharacterCase{"PictureOfDelete", Typed(U'\u2302'), Key(0x7F, 0)},
                    CharacterCase{"AsciiByItsCode", Typed(U'a'), Key('a', 0)},
                    CharacterCase{"ModifiersDoNotMatter",
                                  Typed(U'\u00E9', {.ctrl = true, .alt = true}), Key(0x82, 0)},
                    CharacterCase{"TheKeyIsNotLookedAt", {kKeyA, {}, U'\u00E9'}, Key(0x82, 0)},
                    CharacterCase{"Euro", Typed(U'\u20AC'), Key('?', 0)},
                    CharacterCase{"Latin1WithoutACode", Typed(U'\u00C3'), Key('?', 0)},
                    CharacterCase{"ControlAfterAscii", Typed(U'\u0080'), Key('?', 0)},
                    CharacterCase{"BeyondTheBasicPlane", Typed(U'\U0001F600'), Key('?', 0)},
                    CharacterCase{"LowBitsOfEAcute", Typed(U'\U000100E9'), Key('?', 0)},
                    CharacterCase{"NoCharacterIsTheKey", {kKeyA, {}}, Key('a', 0x1E)}),
    [](const auto& test) { return std::string(test.param.name); });

// Each code from 0x80 up, and each picture of a control code, is one character's.
TEST(TranslateCharacters, EveryCodeComesFromOneCharacter) {
  // How many characters gave each code, indexed by the code itself.
  int characters[256] = {};
  // Starting past ASCII keeps the plain characters out of the counts. The surrogate range is
  // walked too and must come out as question marks.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    const Translation t = platform::TranslateKey(Typed(c));
    ASSERT_EQ(t.kind, Translation::Kind::kKeystroke);
    // The replacement is left out: every character the code page lacks gives it, which would swamp
    // the count for code 0x3F.
    if (t.keystroke != Keystroke{'?', 0}) ++characters[t.keystroke.character];
  }
  for (int code = 1; code < 256; ++code) {
    // Codes 0x20 to 0x7E belong to ASCII, which the loop above skipped, so their count must be 0.
    // The other 31 + 129 = 160 codes must each be hit once; 0x7F comes from U+2302.
    const bool expected = code < 0x20 || code >= 0x7F;
    EXPECT_EQ(characters[code], expected ? 1 : 0) << "code " << code;
  }
}

// ---------------------------------------------------------------- KeystrokeBuffer

TEST(KeystrokeBuffer, HoldsFifteenInOrderAndDropsTheSixteenth) {
  platform::KeystrokeBuffer buffer;
  // Start part way round so that the ring wraps.
  for (std::uint8_t i = 0; i < 7; ++i) ASSERT_TRUE(buffer.Push({i, i}));
  // Checks that a keystroke is there, not its value: the first one popped is {0, 0} and still
  // counts.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(buffer.Pop());
  for (std::uint8_t i = 1; i <= 15; ++i) EXPECT_TRUE(buffer.Push({i, 0x10})) << int{i};
  // A refused push must leave the contents alone. The pops below get 1 to 15 back, which shows
  // that the newest keystroke is dropped and not the oldest.
  EXPECT_FALSE(buffer.Push({16, 0x10}));
  EXPECT_EQ(buffer.Size(), 15u);
  for (std::uint8_t i = 1; i <= 15; ++i) EXPECT_EQ(buffer.Pop(), (Keystroke{i, 0x10}));
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(buffer.Pop(), std::nullopt);
}

// ---------------------------------------------------------------- on the memory host

// The console on a fresh memory host, its run started.
class Console : public testing::Test {
 protected:
  // The reset comes first, so that nothing an earlier test left in the console reaches this one.
  // The host must be in place before the run starts on it.
  void SetUp() override {
    platform::ResetConsole();
    platform::InstallHost(&host);
    StartRun();
  }
  // Takes the host out before the fixture, which owns it, is destroyed; the console would
  // otherwise be left with a dangling pointer.
  void TearDown() override {
    platform::InstallHost(nullptr);
    platform::ResetConsole();
  }

  // What ending the run inside `body` looked like, or nothing when it did not end.
  template <typename Body>
  std::optional<RunEnded> Ends(Body body) {
    // Catches the end of a run and nothing else, so any other exception still fails the test.
    try {
      body();
    } catch (const RunEnded& ended) {
      return ended;
    }
    return std::nullopt;
  }

  // Lives as long as one test. Tests script it with times counted from the start of its virtual
  // clock, and Elapsed tells how far that clock has moved.
  platform::MemoryHost host;
};

// Asking repeatedly leaves the key for ReadKey. The clock must stay at 0 ms, since neither call
// has anything to wait for.
TEST_F(Console, KeyPressedNeverConsumes) {
  EXPECT_FALSE(KeyPressed());
  host.Press(0ms, kKeyA);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(host.Elapsed(), 0ms);
}

TEST_F(Console, SixteenthKeystrokeIsDropped) {
  for (int i = 0; i < 16; ++i) {
    // Scan codes 0x10 to 0x19 are the row from q to p, and the modulo starts it over: presses 0 to
    // 9 type "qwertyuiop", 10 to 15 type "qwerty". The last y is the sixteenth and must be missing
    // below.
    host.Press(0ms, PhysicalKey{static_cast<std::uint8_t>(0x10 + i % 10)});
  }
  // Polls before the first read, while no slot has been freed yet.
  ASSERT_TRUE(KeyPressed());
  const char row[] = "qwertyuiopqwert";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadKey(), row[i]) << i;
  EXPECT_FALSE(KeyPressed());
}

// The letter queued behind F1 shows the order: the second half of an extended key comes out before
// the next keystroke.
TEST_F(Console, ExtendedKeyReadsAsZeroThenItsScanCodeAtOnce) {
  host.Press(0ms, kF1);
  host.Press(0ms, kKeyA);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0x3B);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_FALSE(KeyPressed());
}

TEST_F(Console, PendingScanCodeNeedsNoWait) {
  // Nothing else is scripted: a wait here would be a wait for ever, which the
  // memory host refuses.
  host.Press(0ms, kUp);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x48);
}

TEST_F(Console, CharacterReadsAsItsCodeWithNoScanCodePending) {
  host.At(0ms, Typed(U'\u00E9'));
  host.At(0ms, Typed(U'\u20AC'));
  // The cast matters where plain char is signed: the code then reads as -126, which would not
  // equal the int 0x82.
  EXPECT_EQ(ReadKey(), static_cast<char>(0x82));
  // True because of the second character. The first one's scan code of 0 is not handed out as a
  // read of its own.
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), '?');
  EXPECT_FALSE(KeyPressed());
}

TEST_F(Console, ReadKeyWaitsForTheNextKeystroke) {
  host.Press(1'234ms, kEnter);
  EXPECT_EQ(ReadKey(), 0x0D);
  // The wait moves the clock exactly to the scripted press, neither short of it nor past it.
  EXPECT_EQ(host.Elapsed(), 1'234ms);
}

// The break overtakes the 'a' queued ahead of it: ReadKey ends the run instead of returning that
// letter. Afterwards the keys from both before and after the break are gone.
TEST_F(Console, BreakEndsTheRunAtReadKeyAndEmptiesTheBuffer) {
  host.Press(0ms, kKeyA);
  host.Press(0ms, kPause, {.ctrl = true});
  host.Press(0ms, kKeyC);
  ASSERT_TRUE(KeyPressed());
  const auto ended = Ends([] { ReadKey(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 255);
  EXPECT_EQ(ended->message, "^C\n");
  EXPECT_FALSE(KeyPressed());
}

TEST_F(Console, BreakWhileReadKeyWaits) {
  host.Press(500ms, kScrollLock, {.ctrl = true});
  const auto ended = Ends([] { ReadKey(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 255);
  EXPECT_EQ(host.Elapsed(), 500ms);
}

// Fifteen letters take every slot, so the break has to be noted without needing one.
TEST_F(Console, BreakIntoAFullBufferIsNotLost) {
  for (int i = 0; i < 15; ++i) host.Press(0ms, kKeyA);
  host.Press(0ms, kPause, {.ctrl = true});
  const auto ended = Ends([] { ReadKey(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 255);
}

TEST_F(Console, DelayZeroReturnsAtOnce) {
  int waits = 0;
  // Counts the host's waits, because an unmoved clock alone would not show that Delay(0) never
  // waited.
  host.OnWait([&](platform::MemoryHost&) { ++waits; });
  host.Press(0ms, kKeyA);
  Delay(0);
  EXPECT_EQ(host.Elapsed(), 0ms);
  EXPECT_EQ(waits, 0);
}

TEST_F(Console, DelayAdvancesTheClockByExactlyItsLength) {
  auto total = 0ms;
  // The clock should read 1, 801, 1600 and then 67135 ms. 65535 is the longest delay a 16-bit
  // argument can ask for.
  for (const std::uint16_t ms : {1, 800, 799, 65535}) {
    Delay(ms);
    total += std::chrono::milliseconds{ms};
    EXPECT_EQ(host.Elapsed(), total) << ms;
  }
}

// Three keystrokes give four reads, since F1 takes two.
TEST_F(Console, KeystrokesDuringADelayQueueButDoNotEndIt) {
  host.Press(100ms, kKeyA);
  host.Press(200ms, kF1);
  host.Press(300ms, kKeyX);
  Delay(800);
  EXPECT_EQ(host.Elapsed(), 800ms);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x3B);
  EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(Console, BreakDuringADelayIsActedOnAtTheNextReadKey) {
  host.Press(300ms, kPause, {.ctrl = true});
  Delay(800);
  EXPECT_EQ(host.Elapsed(), 800ms);
  // A waiting break counts as a key press, so a program that polls KeyPressed before reading still
  // gets to the ReadKey that ends it.
  ASSERT_TRUE(KeyPressed());
  const auto ended = Ends([] { ReadKey(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 255);
  EXPECT_EQ(ended->message, "^C\n");
}

// An event and the end it must cause. An end by signal is expected as status -1 with the signal's
// number, any other as its exit status with signal 0.
struct EndDuringDelay {
  const char* name;
  platform::HostEvent event;
  int status;
  int signal;
  const char* message;
};

// Uses WithParamInterface because Console is already a testing::Test; TestWithParam would bring in
// a second one.
class ConsoleEnds : public Console, public testing::WithParamInterface<EndDuringDelay> {};

TEST_P(ConsoleEnds, DuringADelayAtThatVirtualTime) {
  const EndDuringDelay& c = GetParam();
  // Falls inside the 800 ms delay, so a clock stopped at 350 ms shows that the run ended there and
  // did not sit out the rest.
  host.At(350ms, c.event);
  const auto ended = Ends([] { Delay(800); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, c.status);
  EXPECT_EQ(ended->signal, c.signal);
  EXPECT_EQ(ended->message, c.message);
  EXPECT_EQ(host.Elapsed(), 350ms);
}

// An interrupt ends the run with the same status and message as a keyboard break, but within the
// Delay itself, where the break waits for the next ReadKey.
INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEnds,
    testing::Values(EndDuringDelay{"Close", platform::CloseEvent{}, 0, 0, ""},
                    EndDuringDelay{"Interrupt", platform::SignalEvent{SIGINT}, 255, 0, "^C\n"},
                    EndDuringDelay{"Terminate", platform::SignalEvent{SIGTERM}, -1, SIGTERM, ""},
                    EndDuringDelay{"HangUp", platform::SignalEvent{SIGHUP}, -1, SIGHUP, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------- on the real clock

double Seconds(clockid_t clock) {
  // Joins whole seconds and nanoseconds into one number: 2 s and 500,000,000 ns give 2.5.
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The machine's own host: Delay sleeps on the monotonic clock instead of spinning.
TEST(RealDelay, SleepsForAtLeastItsLength) {
  // Earlier tests in this process may have used a memory host; a null host selects the real one.
  platform::InstallHost(nullptr);
  platform::ResetConsole();
  const double wall_start = Seconds(CLOCK_MONOTONIC);
  const double cpu_start = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  Delay(300);
  const double wall = Seconds(CLOCK_MONOTONIC) - wall_start;
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
  // Has no upper bound, since a busy machine may wake the sleeper late.
  EXPECT_GE(wall, 0.300);
  // For a wait of 0.300 s this allows 0.09 s of processor time. A loop spinning on the clock would
  // use close to the whole wait. The limit scales with the measured time, so oversleeping does not
  // distort it.
  EXPECT_LT(cpu, 0.3 * wall) << "Delay spent " << cpu << " s of CPU in " << wall << " s";
}

}  // namespace
