// The terminal's bytes to keystrokes: each case gives the bytes a terminal sends
// and the keystrokes (character, scan code) that the console library queues for
// the keys decoded from them, the same as the window gives for those keys, and for
// characters that no key types their code page 437 keystrokes.
#include "platform/host/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console/keystroke.h"
#include "tests/support/keystroke_printing.h"

namespace {

using platform::KeyEvent;
using platform::Keystroke;
using platform::TerminalKeyDecoder;

struct KeyCase {
  const char* name;
  std::string bytes;
  bool settle;  // no more bytes came after these
  std::vector<Keystroke> keystrokes;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Keystroke> Keystrokes(const std::vector<KeyEvent>& keys) {
  std::vector<Keystroke> out;
  for (const KeyEvent& key : keys) {
    const platform::Translation t = platform::TranslateKey(key);
    EXPECT_EQ(t.kind, platform::Translation::Kind::kKeystroke)
        << "scan " << int{key.key.scan} << " gives no keystroke";
    out.push_back(t.keystroke);
  }
  return out;
}

std::vector<Keystroke> DecodeWhole(const KeyCase& c) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEvent> keys = decoder.Feed(c.bytes);
  if (c.settle) {
    const std::vector<KeyEvent> rest = decoder.Settle();
    keys.insert(keys.end(), rest.begin(), rest.end());
    EXPECT_FALSE(decoder.Waiting());
  }
  return Keystrokes(keys);
}

std::vector<Keystroke> DecodeByteByByte(const KeyCase& c) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEvent> keys;
  for (const char byte : c.bytes) {
    const std::vector<KeyEvent> some = decoder.Feed(std::string(1, byte));
    keys.insert(keys.end(), some.begin(), some.end());
  }
  if (c.settle) {
    const std::vector<KeyEvent> rest = decoder.Settle();
    keys.insert(keys.end(), rest.begin(), rest.end());
  }
  return Keystrokes(keys);
}

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, GiveTheWindowsKeystrokes) {
  EXPECT_EQ(DecodeWhole(GetParam()), GetParam().keystrokes);
}

TEST_P(TerminalKeys, GiveTheSameWhenTheBytesComeOneByOne) {
  EXPECT_EQ(DecodeByteByByte(GetParam()), GetParam().keystrokes);
}

constexpr bool kSettle = true;
constexpr bool kMore = false;

// Keystrokes with character 0 are the keyboard service's extended codes.
constexpr Keystroke X(unsigned scan) {
  return {0, static_cast<std::uint8_t>(scan)};
}
constexpr Keystroke C(unsigned character, unsigned scan) {
  return {static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalKeys,
    ::testing::Values(
        // Printable ASCII, with the shift that its character implies.
        KeyCase{"LowerCase", "a", kMore, {C('a', 0x1E)}},
        KeyCase{"UpperCase", "A", kMore, {C('A', 0x1E)}},
        KeyCase{"Digit", "1", kMore, {C('1', 0x02)}},
        KeyCase{"ShiftedDigit", "!", kMore, {C('!', 0x02)}},
        KeyCase{"Zero", ")", kMore, {C(')', 0x0B)}}, KeyCase{"Tilde", "~", kMore, {C('~', 0x29)}},
        KeyCase{"Question", "?", kMore, {C('?', 0x35)}},
        KeyCase{"Space", " ", kMore, {C(' ', 0x39)}},
        // The keys that send one control byte.
        KeyCase{"Enter", "\r", kMore, {C(0x0D, 0x1C)}},
        KeyCase{"Tab", "\t", kMore, {C(0x09, 0x0F)}},
        KeyCase{"Backspace", "\x7f", kMore, {C(0x08, 0x0E)}},
        KeyCase{"CtrlC", "\x03", kMore, {C(0x03, 0x2E)}},
        KeyCase{"CtrlZ", "\x1a", kMore, {C(0x1A, 0x2C)}},
        KeyCase{"CtrlH", "\x08", kMore, {C(0x08, 0x23)}},
        KeyCase{"CtrlJ", "\n", kMore, {C(0x0A, 0x24)}},
        KeyCase{"CtrlBackslash", "\x1c", kMore, {C(0x1C, 0x2B)}},
        KeyCase{"CtrlCloseBracket", "\x1d", kMore, {C(0x1D, 0x1B)}},
        KeyCase{"Ctrl6", "\x1e", kMore, {C(0x1E, 0x07)}},
        KeyCase{"CtrlMinus", "\x1f", kMore, {C(0x1F, 0x0C)}},
        KeyCase{"Ctrl2", std::string(1, '\0'), kMore, {C(0, 0x03)}},
        // Esc alone only once no more bytes came; then Alt with the ESC prefix.
        KeyCase{"EscAloneWaits", "\x1b", kMore, {}},
        KeyCase{"EscAlone", "\x1b", kSettle, {C(0x1B, 0x01)}},
        KeyCase{"AltX", "\x1bx", kMore, {X(0x2D)}},
        KeyCase{"AltShiftX", "\x1bX", kSettle, {X(0x2D)}},
        KeyCase{"Alt1",
                "\x1b"
                "1",
                kMore,
                {X(0x78)}},
        KeyCase{"AltEnter", "\x1b\r", kMore, {X(0x1C)}},
        KeyCase{"AltEsc", "\x1b\x1b", kSettle, {X(0x01)}},
        KeyCase{"AltOpenBracket", "\x1b[", kSettle, {X(0x1A)}},
        KeyCase{"AltShiftO", "\x1bO", kSettle, {X(0x18)}},
        KeyCase{"AltUpAsEscEscSequence", "\x1b\x1b[A", kMore, {X(0x98)}},
        KeyCase{"TwoEscs", "\x1b\x1b\x1b", kSettle, {X(0x01), C(0x1B, 0x01)}},
        // Cursor and editing keys, in their normal and application spellings.
        KeyCase{"Up", "\x1b[A", kMore, {X(0x48)}}, KeyCase{"Down", "\x1b[B", kMore, {X(0x50)}},
        KeyCase{"Right", "\x1b[C", kMore, {X(0x4D)}}, KeyCase{"Left", "\x1b[D", kMore, {X(0x4B)}},
        KeyCase{"UpApplication", "\x1bOA", kMore, {X(0x48)}},
        KeyCase{"Home", "\x1b[H", kMore, {X(0x47)}},
        KeyCase{"HomeApplication", "\x1bOH", kMore, {X(0x47)}},
        KeyCase{"HomeVt220", "\x1b[1~", kMore, {X(0x47)}},
        KeyCase{"HomeRxvt", "\x1b[7~", kMore, {X(0x47)}},
        KeyCase{"End", "\x1b[F", kMore, {X(0x4F)}},
        KeyCase{"EndVt220", "\x1b[4~", kMore, {X(0x4F)}},
        KeyCase{"Insert", "\x1b[2~", kMore, {X(0x52)}},
        KeyCase{"Delete", "\x1b[3~", kMore, {X(0x53)}},
        KeyCase{"PageUp", "\x1b[5~", kMore, {X(0x49)}},
        KeyCase{"PageDown", "\x1b[6~", kMore, {X(0x51)}},
        KeyCase{"ShiftTab", "\x1b[Z", kMore, {X(0x0F)}},
        KeyCase{"KeypadEnter", "\x1bOM", kMore, {C(0x0D, 0x1C)}},
        // Modifiers as xterm reports them.
        KeyCase{"CtrlUp", "\x1b[1;5A", kMore, {X(0x8D)}},
        KeyCase{"AltUp", "\x1b[1;3A", kMore, {X(0x98)}},
        KeyCase{"MetaUp", "\x1b[1;9A", kMore, {X(0x98)}},
        KeyCase{"CtrlLeft", "\x1b[1;5D", kMore, {X(0x73)}},
        KeyCase{"CtrlEnd", "\x1b[1;5F", kMore, {X(0x75)}},
        KeyCase{"CtrlDelete", "\x1b[3;5~", kMore, {X(0x93)}},
        KeyCase{"AltPageDown", "\x1b[6;3~", kMore, {X(0xA1)}},
        // rxvt's: '$' Shift, '^' Ctrl, '@' both in place of '~'; Shift and Ctrl
        // with the cursor keys as lower-case finals.
        KeyCase{"CtrlPageUpRxvt", "\x1b[5^", kMore, {X(0x84)}},
        KeyCase{"CtrlDeleteRxvt", "\x1b[3^", kMore, {X(0x93)}},
        KeyCase{"CtrlShiftPageUpRxvt", "\x1b[5@", kMore, {X(0x84)}},
        KeyCase{"ShiftInsertRxvt", "\x1b[2$", kMore, {X(0x52)}},
        KeyCase{"ShiftF5Rxvt", "\x1b[15$", kMore, {X(0x58)}},
        KeyCase{"ShiftF11Rxvt", "\x1b[23$", kMore, {X(0x87)}},
        KeyCase{"CtrlF1Rxvt", "\x1b[11^", kMore, {X(0x5E)}},
        KeyCase{"ShiftInsertThenKeyRxvt", "\x1b[2$a", kMore, {X(0x52), C('a', 0x1E)}},
        KeyCase{"ShiftUpRxvt", "\x1b[a", kMore, {X(0x48)}},
        KeyCase{"ShiftLeftRxvt", "\x1b[d", kMore, {X(0x4B)}},
        KeyCase{"CtrlUpRxvt", "\x1bOa", kMore, {X(0x8D)}},
        KeyCase{"CtrlRightRxvt", "\x1bOc", kMore, {X(0x74)}},
        // The keypad in application mode.
        KeyCase{"Keypad1Application", "\x1bOq", kMore, {C('1', 0x4F)}},
        KeyCase{"KeypadStarApplication", "\x1bOj", kMore, {C('*', 0x37)}},
        KeyCase{"KeypadPointApplication", "\x1bOn", kMore, {C('.', 0x53)}},
        KeyCase{"KeypadSlashApplication", "\x1bOo", kMore, {C('/', 0x35)}},
        // F1 to F12 in the common spellings, with modifiers.
        KeyCase{"F1", "\x1bOP", kMore, {X(0x3B)}}, KeyCase{"F4", "\x1bOS", kMore, {X(0x3E)}},
        KeyCase{"F1Vt220", "\x1b[11~", kMore, {X(0x3B)}},
        KeyCase{"F4Vt220", "\x1b[14~", kMore, {X(0x3E)}},
        KeyCase{"F1LinuxConsole", "\x1b[[A", kMore, {X(0x3B)}},
        KeyCase{"F5LinuxConsole", "\x1b[[E", kMore, {X(0x3F)}},
        KeyCase{"F5", "\x1b[15~", kMore, {X(0x3F)}}, KeyCase{"F6", "\x1b[17~", kMore, {X(0x40)}},
        KeyCase{"F10", "\x1b[21~", kMore, {X(0x44)}}, KeyCase{"F11", "\x1b[23~", kMore, {X(0x85)}},
        KeyCase{"F12", "\x1b[24~", kMore, {X(0x86)}},
        KeyCase{"ShiftF1", "\x1b[1;2P", kMore, {X(0x54)}},
        KeyCase{"ShiftF1OldXterm", "\x1bO2P", kMore, {X(0x54)}},
        KeyCase{"CtrlF5", "\x1b[15;5~", kMore, {X(0x62)}},
        KeyCase{"AltF12", "\x1b[24;3~", kMore, {X(0x8C)}},
        KeyCase{"ShiftF11", "\x1b[23;2~", kMore, {X(0x87)}},
        // VT220's F13 to F20 are rxvt's Shift+F3 to Shift+F10; its Shift+F1 and
        // Shift+F2 are read as xterm's F11 and F12, above.
        KeyCase{"ShiftF3Rxvt", "\x1b[25~", kMore, {X(0x56)}},
        KeyCase{"ShiftF6Rxvt", "\x1b[29~", kMore, {X(0x59)}},
        KeyCase{"ShiftF10Rxvt", "\x1b[34~", kMore, {X(0x5D)}},
        KeyCase{"CtrlShiftF5Rxvt", "\x1b[28^", kMore, {X(0x62)}},
        // The extended key reports.
        KeyCase{"CtrlAModifyOtherKeys", "\x1b[27;5;97~", kMore, {C(0x01, 0x1E)}},
        KeyCase{"CtrlACsiU", "\x1b[97;5u", kMore, {C(0x01, 0x1E)}},
        KeyCase{"ShiftEnterCsiU", "\x1b[13;2u", kMore, {C(0x0D, 0x1C)}},
        KeyCase{"KeyRepeatCsiU", "\x1b[97;1:2u", kMore, {C('a', 0x1E)}},
        KeyCase{"KeyUpCsiU", "\x1b[97;1:3u", kMore, {}},
        KeyCase{"KittyKeypad1", "\x1b[57400u", kMore, {C('1', 0x4F)}},
        KeyCase{"KittyKeypadEnd", "\x1b[57424u", kMore, {X(0x4F)}},
        KeyCase{"KittyKeypadEquals", "\x1b[57415u", kMore, {C('?', 0)}},
        KeyCase{"KittyShiftAlone", "\x1b[57441;2u", kMore, {}},
        KeyCase{"KittyF13", "\x1b[57376u", kMore, {C('?', 0)}},
        // Characters that no key of the US keyboard types: their code page 437 code
        // with scan code 0, or a question mark where it has none. UTF-8 first;
        // bytes that are not UTF-8 are Latin-1, one character each.
        KeyCase{"Utf8EAcute", "\xc3\xa9", kMore, {C(0x82, 0)}},
        KeyCase{"Utf8Pound", "\xc2\xa3", kMore, {C(0x9C, 0)}},
        KeyCase{"Utf8ThreeBytes", "\xe2\x96\x91", kMore, {C(0xB0, 0)}},
        KeyCase{"Utf8Euro", "\xe2\x82\xac", kMore, {C('?', 0)}},
        KeyCase{"Utf8FourBytes", "\xf0\x9f\x98\x80", kMore, {C('?', 0)}},
        KeyCase{"AltUtf8", "\x1b\xc3\xa9", kMore, {C(0x82, 0)}},
        KeyCase{"Utf8AmongKeys", "a\xc3\xa9\x1b[A", kMore, {C('a', 0x1E), C(0x82, 0), X(0x48)}},
        KeyCase{"Latin1LeadWaits", "\xe9", kMore, {}},
        KeyCase{"Latin1LeadAlone", "\xe9", kSettle, {C(0x82, 0)}},
        KeyCase{"Latin1LeadThenKey",
                "\xe9"
                "a",
                kMore,
                {C(0x82, 0), C('a', 0x1E)}},
        KeyCase{"Latin1NeverALead", "\xfc", kMore, {C(0x81, 0)}},
        KeyCase{"Latin1Continuation", "\xa3", kMore, {C(0x9C, 0)}},
        KeyCase{"Latin1Control", "\x9b", kMore, {C('?', 0)}},
        KeyCase{"Utf8Unfinished", "\xe2\x82", kSettle, {C(0x83, 0), C('?', 0)}},
        KeyCase{"Utf8BrokenOffByEsc", "\xc3\x1b[A", kMore, {C('?', 0), X(0x48)}},
        KeyCase{"Utf8OverlongTwoBytes", "\xc0\xaf", kMore, {C('?', 0), C('?', 0)}},
        KeyCase{
            "Utf8OverlongThreeBytes", "\xe0\x80\xaf", kMore, {C(0x85, 0), C('?', 0), C('?', 0)}},
        KeyCase{"Utf8Surrogate", "\xed\xa0\x80", kMore, {C(0xA1, 0), C(0xFF, 0), C('?', 0)}},
        KeyCase{"Utf8PastTheLastCodePoint",
                "\xf4\x90\x80\x80",
                kMore,
                {C(0x93, 0), C('?', 0), C('?', 0), C('?', 0)}},
        KeyCase{"EAcuteCsiU", "\x1b[233u", kMore, {C(0x82, 0)}},
        KeyCase{"ShiftEAcuteCsiU", "\x1b[233;2u", kMore, {C(0x82, 0)}},
        KeyCase{"ShiftEAcuteWithShiftedCodeCsiU", "\x1b[233:201;2u", kMore, {C(0x90, 0)}},
        KeyCase{"EuroCsiU", "\x1b[8364u", kMore, {C('?', 0)}},
        KeyCase{"HugeCodeCsiU", "\x1b[99999999999u", kMore, {C('?', 0)}},
        KeyCase{"EAcuteModifyOtherKeys", "\x1b[27;1;233~", kMore, {C(0x82, 0)}},
        // Several keys at once, and a sequence among them.
        KeyCase{"Several", "ab\x1b[Ac", kMore, {C('a', 0x1E), C('b', 0x30), X(0x48), C('c', 0x2E)}},
        KeyCase{"AltThenKey", "\x1bxy", kMore, {X(0x2D), C('y', 0x15)}},
        // Sequences that name no key give nothing, and never their bytes.
        KeyCase{"UnknownTilde", "\x1b[99~", kMore, {}},
        KeyCase{"Vt220GapInNumbers", "\x1b[30~", kMore, {}},
        KeyCase{"DollarAfterTwoNumbers", "\x1b[4;2$y", kMore, {}},
        KeyCase{"UnknownFinal", "\x1b[1;5X", kMore, {}},
        KeyCase{"Intermediate", "\x1b[1 q", kMore, {}},
        KeyCase{"MouseReport", "\x1b[<0;10;20M", kMore, {}},
        KeyCase{"FocusReport", "\x1b[?1I", kMore, {}}, KeyCase{"UnknownSs3", "\x1bOz", kMore, {}},
        KeyCase{"UnknownLinuxConsole", "\x1b[[Z", kMore, {}},
        KeyCase{"Unfinished", "\x1b[1;5", kSettle, {}},
        KeyCase{"BrokenOffByEsc", "\x1b[2\x1b[A", kMore, {X(0x48)}},
        KeyCase{"Overlong", "\x1b[" + std::string(200, '1') + "~a", kMore, {C('a', 0x1E)}},
        KeyCase{"OverlongUnfinished", "\x1b[" + std::string(200, '1'), kSettle, {}},
        KeyCase{"HugeParameter", "\x1b[99999999999999;5A", kMore, {X(0x8D)}}),
    [](const auto& test) { return std::string(test.param.name); });

// The physical keys themselves, where the keystroke alone cannot tell.
TEST(TerminalKeysPhysical, NameTheKeyAndItsModifiers) {
  struct Case {
    std::string bytes;
    platform::PhysicalKey key;
    platform::Modifiers modifiers;
    char32_t character = 0;
  };
  const Case cases[] = {
      {"A", {0x1E}, {.shift = true}},
      {"\x03", {0x2E}, {.ctrl = true}},
      {"\x1b[A", {0x48, true}, {}},
      {"\x1b[1;6C", {0x4D, true}, {.shift = true, .ctrl = true}},
      {"\x1bx", {0x2D}, {.alt = true}},
      {"\x1b[2~", {0x52, true}, {}},
      {"\x1b[2$", {0x52, true}, {.shift = true}},
      {"\x1bOq", {0x4F}, {.num_lock = true}},
      // Locks give their keys, which queue nothing; Ctrl with Scroll Lock is Break.
      {"\x1b[57358u", {0x3A}, {}},
      {"\x1b[57359;5u", {0x46}, {.ctrl = true}},
      // Characters go as code points; the console library knows the code page.
      {"\xc3\xa9", {}, {}, U'\u00E9'},
      {"\xe9", {}, {}, U'\u00E9'},
      {"\xe2\x82\xac", {}, {}, U'\u20AC'},
      {"\xf0\x9f\x98\x80", {}, {}, U'\U0001F600'},
      {"\x1b[233;5u", {}, {.ctrl = true}, U'\u00E9'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TerminalKeyDecoder decoder;
    std::vector<KeyEvent> keys = decoder.Feed(c.bytes);
    if (keys.empty()) keys = decoder.Settle();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, c.key);
    EXPECT_EQ(keys[0].modifiers, c.modifiers);
    EXPECT_EQ(keys[0].character, c.character);
  }
}

TEST(TerminalKeysPhysical, EscWaitsOnlyUntilTheNextByte) {
  TerminalKeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_TRUE(decoder.Feed("[").empty());
  EXPECT_TRUE(decoder.Waiting());
  const std::vector<KeyEvent> keys = decoder.Feed("B");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, (platform::PhysicalKey{0x50, true}));
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_TRUE(decoder.Settle().empty());
}

// g++ 12 at -O3 takes the name in a row's answers for uninitialized on the path
// that unwinds the table when a row's key list fails to allocate; the name is
// built before that list, so the row is whole on that path.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The terminal's answers to the host's queries come in among the keys: each is
// read, whole or a byte at a time, and none becomes a key.
TEST(TerminalAnswers, AreReadApartFromTheKeys) {
  using platform::TerminalAnswers;
  struct Case {
    const char* name;
    std::string bytes;
    TerminalAnswers answers;
    std::vector<Keystroke> keystrokes;
  };
  const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\";
  const std::string xterm_vt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
  const Case cases[] = {
      {"Vt340", xterm_vt340, {.attributes = true, .sixel = true}, {}},
      // The long list xterm gives in its default mode; no 4 in it.
      {"XtermDefault", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", {.attributes = true}, {}},
      {"FourOnlyAsAWholeNumber", "\x1b[?62;14;24;42c", {.attributes = true}, {}},
      {"FourLast", "\x1b[?62;4c", {.attributes = true, .sixel = true}, {}},
      {"Kitty", kitty_ok + "\x1b[?62;c", {.attributes = true, .kitty = true}, {}},
      {"KittyEndedByBel", "\x1b_Gi=31;OK\x07", {.kitty = true}, {}},
      {"KittyRefusal", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", {}, {}},
      {"CellAndText",
       "\x1b[6;17;9t\x1b[4;408;720t",
       {.cell_width = 9, .cell_height = 17, .text_width = 720, .text_height = 408},
       {}},
      {"SizeOfNothing", "\x1b[6;0;0t", {}, {}},
      {"KeysAround",
       "a" + kitty_ok + "b\x1b[6;20;10t\x1b[?62;4cc",
       {.attributes = true, .sixel = true, .kitty = true, .cell_width = 10, .cell_height = 20},
       {C('a', 0x1E), C('b', 0x30), C('c', 0x2E)}},
      {"OverlongString", "\x1b_G" + std::string(1000, 'x') + "\x1b\\q", {}, {C('q', 0x10)}},
      // The name and version, ended either way, cut to its bound; other device
      // control strings name nothing.
      {"Xtversion", "\x1bP>|XTerm(379)\x1b\\", {.named = true, .name = "XTerm(379)"}, {}},
      {"XtversionByBel", "\x1bP>|iTerm2 3.5.0\x07", {.named = true, .name = "iTerm2 3.5.0"}, {}},
      {"XtversionEmpty", "\x1bP>|\x1b\\", {.named = true}, {}},
      {"XtversionLong",
       "\x1bP>|" + std::string(100, 'n') + "\x1b\\",
       {.named = true, .name = std::string(platform::kLongestTerminalName, 'n')},
       {}},
      {"OtherDcs", "\x1bP1$r0m\x1b\\", {}, {}},
      {"XtversionAmongKeys",
       "a\x1bP>|foot(1.16.2)\x1b\\b\x1b[?62;c",
       {.attributes = true, .named = true, .name = "foot(1.16.2)"},
       {C('a', 0x1E), C('b', 0x30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyDecoder whole;
    EXPECT_EQ(Keystrokes(whole.Feed(c.bytes)), c.keystrokes);
    EXPECT_EQ(whole.Answers(), c.answers);
    EXPECT_FALSE(whole.Waiting());
    TerminalKeyDecoder bytewise;
    std::vector<KeyEvent> keys;
    for (const char byte : c.bytes) {
      const std::vector<KeyEvent> some = bytewise.Feed(std::string(1, byte));
      keys.insert(keys.end(), some.begin(), some.end());
    }
    EXPECT_EQ(Keystrokes(keys), c.keystrokes);
    EXPECT_EQ(bytewise.Answers(), c.answers);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A cursor report is read as one only while one is owed: the same bytes are
// Shift+F3 (and F3 with other modifiers) at any other time.
TEST(TerminalAnswers, CursorReportsAreReadOnlyWhenOwed) {
  constexpr unsigned char kF3 = 0x3D;
  struct Case {
    const char* name;
    int owed;
    std::string bytes;
    std::size_t reports;               // read as reports
    std::vector<unsigned char> scans;  // the keys, by their scan codes
  };
  const Case cases[] = {
      {"Owed", 1, "\x1b[1;9R", 1, {}},
      {"NotOwed", 0, "\x1b[1;2R", 0, {kF3}},
      {"KeysAfter", 1, "\x1b[12;40Rq", 1, {0x10}},
      {"KeysBefore", 1, "q\x1b[3;5R", 1, {0x10}},
      {"OneOfTwoOwed", 2, "\x1b[1;2R", 1, {}},
      {"OneMoreThanOwed", 1, "\x1b[1;1R\x1b[1;2R", 1, {kF3}},
      {"NoNumbers", 1, "\x1b[R", 0, {kF3}},
      {"OtherSequences", 1, "\x1b[A\x1b[?62;22c\x1b[7;7R", 1, {0x48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool bytewise : {false, true}) {
      TerminalKeyDecoder decoder;
      for (int i = 0; i < c.owed; ++i) decoder.ExpectCursorReport();
      std::vector<KeyEvent> keys;
      auto feed = [&](std::string_view bytes) {
        const std::vector<KeyEvent> some = decoder.Feed(bytes);
        keys.insert(keys.end(), some.begin(), some.end());
      };
      if (bytewise) {
        for (const char byte : c.bytes) feed(std::string(1, byte));
      } else {
        feed(c.bytes);
      }
      std::vector<unsigned char> scans;
      for (const KeyEvent& key : keys) scans.push_back(key.key.scan);
      EXPECT_EQ(scans, c.scans);
      EXPECT_EQ(decoder.CursorReports(), c.reports);
      EXPECT_EQ(decoder.CursorReportsOwed(), static_cast<std::size_t>(c.owed) - c.reports);
      EXPECT_FALSE(decoder.Waiting());
    }
  }
}

// Alt with the underscore key starts what an answer string does; with no more
// bytes after it, it is that key, and what follows is keys again.
TEST(TerminalAnswers, AnUnfinishedStringIsAltWithItsKey) {
  TerminalKeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b_").empty());
  const std::vector<KeyEvent> keys = decoder.Settle();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].modifiers.alt);
  EXPECT_EQ(keys[0].key.scan, 0x0C);
  EXPECT_EQ(Keystrokes(decoder.Feed("x")), (std::vector<Keystroke>{C('x', 0x2D)}));
}

}  // namespace
