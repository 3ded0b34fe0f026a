// Decodes what xterm and the terminals modelled on it send, with the other common
// spellings of the function keys (VT220, rxvt, the Linux console) and the two
// extended key reports (xterm's modifyOtherKeys and "CSI u", with the kitty
// keyboard protocol's numbers for keys that have no character). A sequence that
// names no key gives nothing; it is never read as the keys of its bytes. Bytes from
// 0x80 up are characters: UTF-8 where they make that, else one Latin-1 character
// each, so the decoder needs no locale; the console library turns them into
// keystrokes. The terminal's answers to the host's queries (device attributes,
// sizes in pixels, kitty graphics, name and version) are read from the same bytes and kept apart.
// Strings ("ESC _", "ESC P", "ESC ]", "ESC ^", "ESC X" up to "ESC \") are dropped
// however long they are; one that never ends is cut off by a pause, or by a bound
// where the bytes never pause, so that no string keeps the keys after it out.
#include "platform/host/terminal/terminal_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/base/pc_keys.h"

namespace platform {
namespace {

constexpr unsigned char kEsc = 0x1B;
// No key's sequence is longer, nor a terminal's answer to a query (device
// attributes are a long list); anything longer is dropped up to its final byte.
constexpr std::size_t kLongestSequence = 128;
// No answer string ("ESC _ ... ESC \") is longer; a string not ended within this
// many bytes is dropped up to its end.
constexpr std::size_t kLongestString = 512;
// A sequence or string being dropped that goes on for this many bytes without a
// pause ends as if the bytes had paused, so that bytes which never stop (a paste
// of megabytes, or a stream that never ends) cannot keep every key out for good.
// At the rate the host reads, a byte a call, this is about a second of bytes.
constexpr std::size_t kLongestDrop = std::size_t{1} << 20;
constexpr unsigned char kBel = 0x07;

// The key a single byte stands for on a US keyboard, and the modifier it implies.
struct ByteKey {
  std::uint8_t scan = 0;  // 0: no key
  bool shift = false;
  bool ctrl = false;
};

constexpr std::array<ByteKey, 128> kByteKeys = [] {
  std::array<ByteKey, 128> t{};
  // The printable characters of the main block's keys, with Shift or without,
  // and Ctrl+A to Ctrl+Z.
  for (const PcKey& k : kPcKeys) {
    if (k.typed != 0) t[static_cast<unsigned char>(k.typed)] = {k.key.scan};
    if (k.typed_shift != 0) t[static_cast<unsigned char>(k.typed_shift)] = {k.key.scan, true};
    if (k.typed >= 'a' && k.typed <= 'z') t[k.typed - 'a' + 1] = {k.key.scan, false, true};
  }
  // The control bytes that a key sends by itself win over Ctrl+letter; 0x08 and
  // 0x0A stay Ctrl+H and Ctrl+J, since Backspace sends 0x7F and Enter 0x0D.
  t['\r'] = {0x1C};
  t['\t'] = {0x0F};
  t[0x7F] = {0x0E};
  t[kEsc] = {0x01};
  t[0x00] = {0x03, false, true};  // Ctrl+2 (also Ctrl+Space and Ctrl+@)
  t[0x1C] = {0x2B, false, true};  // Ctrl+backslash
  t[0x1D] = {0x1B, false, true};  // Ctrl+]
  t[0x1E] = {0x07, false, true};  // Ctrl+6
  t[0x1F] = {0x0C, false, true};  // Ctrl+minus
  return t;
}();

std::optional<KeyEvent> FromByte(int byte, Modifiers modifiers = {}) {
  if (byte < 0 || byte >= static_cast<int>(kByteKeys.size())) return std::nullopt;
  const ByteKey& k = kByteKeys[static_cast<std::size_t>(byte)];
  if (k.scan == 0) return std::nullopt;
  modifiers.shift = modifiers.shift || k.shift;
  modifiers.ctrl = modifiers.ctrl || k.ctrl;
  return KeyEvent{{k.scan}, modifiers};
}

std::optional<KeyEvent> WithAlt(std::optional<KeyEvent> key) {
  if (key) key->modifiers.alt = true;
  return key;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifiers FromParameter(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  Modifiers m;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & (2 | 8)) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

// The keys that the terminal's sequences name, by the byte or number that names
// them: the final byte of CSI and SS3 (cursor keys, Home, End, F1 to F4, the
// keypad's centre key), the number of "CSI n ~", the final byte of SS3 for the
// keypad in application mode, and the Linux console's "ESC [ [ x".
constexpr auto kFinalKeys = PcKeysBy<128>(&PcKey::final_byte);
constexpr auto kTildeKeys = PcKeysBy<32>(&PcKey::tilde);
constexpr auto kKeypadKeys = PcKeysBy<128>(&PcKey::keypad_final);
constexpr auto kConsoleKeys = PcKeysBy<128>(&PcKey::console_final);

template <std::size_t n>
std::optional<PhysicalKey> Named(const std::array<PhysicalKey, n>& keys, int name) {
  if (name < 0 || name >= static_cast<int>(n) || keys[name].scan == 0) return std::nullopt;
  return keys[name];
}

std::optional<KeyEvent> Key(std::optional<PhysicalKey> key, Modifiers modifiers) {
  if (!key) return std::nullopt;
  return KeyEvent{*key, modifiers};
}

// Final bytes shared by CSI and SS3.
std::optional<PhysicalKey> LetterKey(unsigned char final) {
  return Named(kFinalKeys, final);
}

// A character typed as text; the console library finds its keystroke.
std::optional<KeyEvent> Character(char32_t code, Modifiers modifiers = {}) {
  return KeyEvent{{}, modifiers, code};
}

// The kitty keyboard protocol's numbers for keys that have no character, where the
// PC keyboard has such a key. From 57358 on: Caps Lock, Scroll Lock, Num Lock,
// Print Screen, Pause.
constexpr int kKittyLocks = 57358;
constexpr PhysicalKey kKittyLockKeys[] = {{0x3A}, {0x46}, {0x45}, {0x37, true}, {0x46, true}};
// From 57399 on, the keypad: 0 to 9 and the point with Num Lock; slash, star, minus,
// plus, Enter; equals and separator, which it lacks; then without Num Lock Left,
// Right, Up, Down, Page Up, Page Down, Home, End, Insert, Delete and the centre key.
constexpr int kKittyKeypad = 57399;
constexpr int kKittyKeypadNumLockEnd = 57410;
constexpr PhysicalKey kKittyKeypadKeys[] = {
    {0x52}, {0x4F},       {0x50}, {0x51}, {0x4B}, {0x4C},       {0x4D}, {0x47}, {0x48}, {0x49},
    {0x53}, {0x35, true}, {0x37}, {0x4A}, {0x4E}, {0x1C, true}, {},     {},     {0x4B}, {0x4D},
    {0x48}, {0x50},       {0x49}, {0x51}, {0x47}, {0x4F},       {0x52}, {0x53}, {0x4C}};
// Shift, Ctrl, Alt, Super, Hyper and Meta, left and right, then AltGr and the level
// 5 shift: modifiers alone queue nothing.
constexpr int kKittyModifiers = 57441;
constexpr int kKittyModifiersEnd = 57455;

template <std::size_t n>
bool InTable(int code, int first, const PhysicalKey (&)[n]) {
  return code >= first && code - first < static_cast<int>(n);
}

// The key that the code of a "CSI u" or modifyOtherKeys report stands for: the key
// that sends that byte for an ASCII code, else one of kitty's keys, else the
// character of that code point (kitty's other keys, F13 and up and the media keys,
// give a character's keystroke too). `shifted` is the code with Shift, where the
// report gives it.
std::optional<KeyEvent> FromCode(int code, Modifiers modifiers, int shifted = -1) {
  if (code < 0) return std::nullopt;
  if (code < 0x80) return FromByte(code, modifiers);
  if (InTable(code, kKittyLocks, kKittyLockKeys)) {
    return KeyEvent{kKittyLockKeys[code - kKittyLocks], modifiers};
  }
  if (InTable(code, kKittyKeypad, kKittyKeypadKeys) &&
      kKittyKeypadKeys[code - kKittyKeypad].scan != 0) {
    modifiers.num_lock = code < kKittyKeypadNumLockEnd;
    return KeyEvent{kKittyKeypadKeys[code - kKittyKeypad], modifiers};
  }
  if (code >= kKittyModifiers && code < kKittyModifiersEnd) return std::nullopt;
  if (modifiers.shift && shifted >= 0x80) code = shifted;
  return Character(static_cast<char32_t>(code), modifiers);
}

// rxvt's Shift and Ctrl with a cursor key: "CSI a" and "SS3 a" to "d".
KeyEvent RxvtCursorKey(unsigned char final, Modifiers modifiers) {
  return KeyEvent{*LetterKey(static_cast<unsigned char>(final - 'a' + 'A')), modifiers};
}

// A keypad key in application mode, "SS3 j" to "y", as the key with Num Lock.
std::optional<KeyEvent> KeypadKey(unsigned char final, Modifiers modifiers) {
  modifiers.num_lock = true;
  if (final == 'X') return FromByte('=', modifiers);  // equals, which a PC keypad lacks
  if (final == 'l') final = 'n';  // the separator, which a PC keypad has only as its point
  return Key(Named(kKeypadKeys, final), modifiers);
}

// The number in "CSI n ~", with the modifiers that the number implies. VT220
// numbers F11 to F20 from 23 to 34, skipping 27 and 30, and rxvt sends its F11 to
// F20 for Shift with F1 to F10. Where the two readings meet, xterm's and VT220's
// wins: 23 and 24 are F11 and F12 (rxvt's Shift+F1 and Shift+F2). 25 to 34, which
// no PC key sends otherwise, are read as rxvt's Shift+F3 to Shift+F10 (the Linux
// console sends them for Shift+F1 to Shift+F8: a shifted function key either way).
std::optional<KeyEvent> TildeKey(int number, Modifiers modifiers) {
  // rxvt's Home and End.
  if (number == 7) number = 1;
  if (number == 8) number = 4;
  // VT220's F13 to F20, and the numbers of F3 to F10 that rxvt shifts them from.
  constexpr int kShifted[][2] = {{25, 13}, {26, 14}, {28, 15}, {29, 17},
                                 {31, 18}, {32, 19}, {33, 20}, {34, 21}};
  for (const auto& [shifted, plain] : kShifted) {
    if (number != shifted) continue;
    number = plain;
    modifiers.shift = true;
  }
  return Key(Named(kTildeKeys, number), modifiers);
}

// The parameters of a sequence: numbers split at ';', each with its first
// sub-parameter after a ':'. Missing ones are -1.
class Parameters {
 public:
  explicit Parameters(std::string_view text) {
    std::size_t i = 0;
    while (count_ < numbers_.size()) {
      Number& n = numbers_[count_++];
      int field = 0;
      for (; i < text.size() && text[i] != ';'; ++i) {
        const char c = text[i];
        if (c == ':') ++field;
        if (field > 1 || c < '0' || c > '9') continue;
        int& value = field == 0 ? n.value : n.sub;
        value = value < 0 ? 0 : value;
        if (value < 100'000) value = value * 10 + (c - '0');
      }
      if (i >= text.size()) break;
      ++i;
    }
  }
  int At(std::size_t k, int fallback) const {
    return k < count_ && numbers_[k].value >= 0 ? numbers_[k].value : fallback;
  }
  int Sub(std::size_t k, int fallback) const {
    return k < count_ && numbers_[k].sub >= 0 ? numbers_[k].sub : fallback;
  }

 private:
  struct Number {
    int value = -1;
    int sub = -1;
  };
  std::array<Number, 4> numbers_{};
  std::size_t count_ = 0;
};

std::optional<KeyEvent> CsiKey(std::string_view parameters, unsigned char final) {
  // Private parameters ("CSI <", "CSI ?") are mouse and terminal reports.
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') return std::nullopt;
  const Parameters p(parameters);
  // The kitty protocol reports a key going up as event 3, after the modifiers.
  if (p.Sub(1, 1) == 3) return std::nullopt;
  Modifiers m = FromParameter(p.At(1, 1));
  switch (final) {
    case 'Z':  // Shift+Tab
      m.shift = true;
      return KeyEvent{{0x0F}, m};
    case 'u':  // CSI code[:shifted code] ; modifiers u
      return FromCode(p.At(0, -1), m, p.Sub(0, -1));
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      m.shift = true;
      return RxvtCursorKey(final, m);
    case '~':
    case '^':  // rxvt: with Ctrl
    case '$':  // rxvt: with Shift
    case '@':  // rxvt: with Ctrl and Shift
      // modifyOtherKeys: CSI 27 ; modifiers ; code ~
      if (p.At(0, -1) == 27) return FromCode(p.At(2, -1), m);
      m.ctrl = m.ctrl || final == '^' || final == '@';
      m.shift = m.shift || final == '$' || final == '@';
      return TildeKey(p.At(0, -1), m);
    default:
      return Key(LetterKey(final), m);
  }
}

std::optional<KeyEvent> Ss3Key(std::string_view parameters, unsigned char final) {
  // Old terminals put the modifier straight after the O: "ESC O 5 P".
  const Parameters p(parameters);
  Modifiers m = FromParameter(p.At(1, p.At(0, 1)));
  if (final == 'M') return KeyEvent{{0x1C, true}, m};  // keypad Enter
  if (final >= 'a' && final <= 'd') {
    m.ctrl = true;
    return RxvtCursorKey(final, m);
  }
  if (const std::optional<KeyEvent> keypad = KeypadKey(final, m)) return keypad;
  return Key(LetterKey(final), m);
}

bool IsParameter(unsigned char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediate(unsigned char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}

bool IsNumber(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One step of decoding: `used` bytes make one key or none. `used` 0: more bytes
// are needed to tell.
struct Step {
  std::size_t used = 0;
  std::optional<KeyEvent> key;
  bool overlong = false;         // the rest of this sequence is still to come, and dropped
  bool overlong_string = false;  // the rest of this string is still to come, and dropped
  // The key that an overlong string was, should it never end.
  std::optional<KeyEvent> unfinished = std::nullopt;
};

// Whether "CSI `parameters` `final`" is an answer to a query, which it adds to
// `answers`: device attributes ("CSI ? 62 ; 4 ; 22 c") or a size in pixels ("CSI
// 6 ; height ; width t" for a cell, "CSI 4 ; ..." for the text area).
bool ReadAnswer(std::string_view parameters, unsigned char final, TerminalAnswers& answers) {
  if (final == 'c' && !parameters.empty() && parameters[0] == '?') {
    answers.attributes = true;
    std::string_view list = parameters.substr(1);
    while (!list.empty()) {
      const std::size_t end = std::min(list.find(';'), list.size());
      if (list.substr(0, end) == "4") answers.sixel = true;
      list.remove_prefix(std::min(end + 1, list.size()));
    }
    return true;
  }
  if (final != 't' || (!parameters.empty() && parameters[0] >= '<')) return false;
  const Parameters p(parameters);
  const int height = p.At(1, 0);
  const int width = p.At(2, 0);
  if (height > 0 && width > 0 && p.At(0, 0) == 6) {
    answers.cell_width = width;
    answers.cell_height = height;
  } else if (height > 0 && width > 0 && p.At(0, 0) == 4) {
    answers.text_width = width;
    answers.text_height = height;
  }
  return true;
}

// The strings that start "ESC _" (an application program command, which is how
// kitty answers a graphics query: "ESC _ G i=31 ; OK ESC \"), "ESC P" (a device
// control string), "ESC ]" (an operating system command), "ESC ^" (a privacy
// message) and "ESC X" (a start of string). Each ends with "ESC \" or BEL.
bool IsStringIntroducer(unsigned char c) {
  return c == '_' || c == 'P' || c == ']' || c == '^' || c == 'X';
}

// A string: dropped whole, and read where it is kitty's answer or the terminal's
// name and version. Unfinished when no
// more bytes come, it was Alt with its introducer's key (Alt+_, Alt+Shift+P, ...),
// and the rest are keys. Not ended within kLongestString bytes, it is dropped as it
// comes from its introducer on; only its end is looked for in the first bytes, so
// that how the bytes were split never decides whether a string was kept.
Step ParseString(std::string_view s, bool at_end, TerminalAnswers& answers) {
  const std::optional<KeyEvent> alone = WithAlt(FromByte(s[1]));
  for (std::size_t i = 2; i < std::min(s.size(), kLongestString); ++i) {
    const bool bel = static_cast<unsigned char>(s[i]) == kBel;
    if (!bel && !(s[i] == '\\' && static_cast<unsigned char>(s[i - 1]) == kEsc)) continue;
    const std::string_view body = s.substr(2, i - 2 - (bel ? 0 : 1));
    const std::size_t semicolon = body.find(';');
    if (s[1] == '_' && !body.empty() && body[0] == 'G' && semicolon != body.npos &&
        body.substr(semicolon + 1, 2) == "OK") {
      answers.kitty = true;
    }
    if (s[1] == 'P' && body.substr(0, 2) == ">|") {
      answers.named = true;
      answers.name = body.substr(2, kLongestTerminalName);
    }
    return {i + 1, std::nullopt};
  }
  if (s.size() >= kLongestString) return {2, std::nullopt, false, true, alone};
  return at_end ? Step{2, alone} : Step{};
}

// Drops the bytes of an overlong sequence from `at` on. True when the sequence
// ended: at its final byte, or before a byte that cannot be in it, which starts
// anew. False when the bytes ran out first, or kLongestDrop of them were dropped.
bool DropSequence(std::string_view all, std::size_t& at, std::size_t& dropped) {
  while (at < all.size() && dropped < kLongestDrop) {
    const unsigned char c = all[at];
    if (!IsParameter(c) && !IsIntermediate(c)) {
      if (IsFinal(c)) ++at;
      return true;
    }
    ++at;
    ++dropped;
  }
  return false;
}

// Drops the bytes of an overlong string from `at` on. True when the string ended
// with BEL or "ESC \". False when the bytes ran out first (an ESC at the end is
// left, as the start of "ESC \" perhaps), or kLongestDrop of them were dropped.
bool DropString(std::string_view all, std::size_t& at, std::size_t& dropped) {
  while (at < all.size() && dropped < kLongestDrop) {
    const unsigned char c = all[at];
    if (c == kBel) {
      ++at;
      return true;
    }
    if (c == kEsc && at + 1 == all.size()) return false;
    if (c == kEsc && all[at + 1] == '\\') {
      at += 2;
      return true;
    }
    ++at;
    ++dropped;
  }
  return false;
}

// "ESC [ ..." and "ESC O ...": introducer, parameters, intermediates, final byte.
Step ParseSequence(std::string_view s, bool at_end, TerminalAnswers& answers) {
  const bool csi = s[1] == '[';
  const std::optional<KeyEvent> alone = WithAlt(FromByte(s[1]));  // Alt+[ or Alt+Shift+O
  if (s.size() == 2) return at_end ? Step{2, alone} : Step{};
  if (csi && s[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (s.size() == 3) return at_end ? Step{3, std::nullopt} : Step{};
    const unsigned char f = s[3];
    if (const std::optional<PhysicalKey> key = Named(kConsoleKeys, f))
      return {4, KeyEvent{*key, {}}};
    return {IsFinal(f) ? 4u : 3u, std::nullopt};
  }
  std::size_t i = 2;
  while (i < s.size() && i < kLongestSequence && IsParameter(s[i])) ++i;
  const std::size_t parameters_end = i;
  const std::string_view parameters = s.substr(2, parameters_end - 2);
  // rxvt ends Shift with an editing or function key on '$', elsewhere an
  // intermediate byte; after one bare number nothing else uses it.
  if (csi && i < s.size() && i < kLongestSequence && s[i] == '$' && IsNumber(parameters)) {
    return {i + 1, CsiKey(parameters, '$')};
  }
  while (i < s.size() && i < kLongestSequence && IsIntermediate(s[i])) ++i;
  if (i == kLongestSequence) return {i, std::nullopt, true};
  if (i == s.size()) return at_end ? Step{i, std::nullopt} : Step{};
  const unsigned char final = s[i];
  if (!IsFinal(final)) {
    // Broken off by a byte that cannot be in a sequence; that byte starts anew.
    return i == 2 ? Step{2, alone} : Step{i, std::nullopt};
  }
  if (parameters_end != i) return {i + 1, std::nullopt};  // no key has intermediates
  if (csi && ReadAnswer(parameters, final, answers)) return {i + 1, std::nullopt};
  return {i + 1, csi ? CsiKey(parameters, final) : Ss3Key(parameters, final)};
}

// A character sent as text: the UTF-8 sequence that starts `s`, else its first byte
// alone as a Latin-1 character. Waits while the sequence may yet be completed.
Step ParseText(std::string_view s, bool at_end) {
  const unsigned char lead = s[0];
  const Step latin1{1, Character(lead)};
  std::size_t length = 0;
  char32_t code = 0;
  // The second byte's range is narrower after some leads: that rules out overlong
  // forms (E0 80), UTF-16's surrogates (ED A0) and code points past U+10FFFF (F4 90).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return latin1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == s.size()) return at_end ? latin1 : Step{};
    const unsigned char c = s[k];
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return latin1;
    code = code << 6 | (c & 0x3F);
  }
  return {length, Character(code)};
}

// The length of the cursor report "CSI row ; column R" that starts `s`, 0 when
// it starts none (or not yet all of one).
std::size_t CursorReportLength(std::string_view s) {
  if (s.size() < 4 || static_cast<unsigned char>(s[0]) != kEsc || s[1] != '[') return 0;
  std::size_t i = 2;
  while (i < s.size() && i < kLongestSequence && (IsNumber(s.substr(i, 1)) || s[i] == ';')) ++i;
  return i > 2 && i < s.size() && s[i] == 'R' ? i + 1 : 0;
}

Step Parse(std::string_view s, bool at_end, bool alt_prefix_allowed, TerminalAnswers& answers) {
  const unsigned char first = s[0];
  if (first >= 0x80) return ParseText(s, at_end);
  if (first != kEsc) return {1, FromByte(first)};
  if (s.size() == 1) return at_end ? Step{1, FromByte(kEsc)} : Step{};
  const unsigned char next = s[1];
  if (next == '[' || next == 'O') return ParseSequence(s, at_end, answers);
  if (IsStringIntroducer(next)) return ParseString(s, at_end, answers);
  if (next == kEsc || next >= 0x80) {
    // ESC before a whole key's bytes is Alt with that key, once.
    if (next == kEsc && !alt_prefix_allowed) return {1, FromByte(kEsc)};
    Step inner = Parse(s.substr(1), at_end, false, answers);
    if (inner.used == 0) return {};
    return {inner.used + 1, WithAlt(inner.key), inner.overlong, inner.overlong_string,
            WithAlt(inner.unfinished)};
  }
  return {2, WithAlt(FromByte(next))};
}

}  // namespace

std::vector<KeyEvent> TerminalKeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  return Decode(false);
}

std::vector<KeyEvent> TerminalKeyDecoder::Settle() {
  return Decode(true);
}

std::vector<KeyEvent> TerminalKeyDecoder::Decode(bool at_end) {
  std::vector<KeyEvent> keys;
  const std::string_view all = pending_;
  std::size_t at = 0;
  for (;;) {
    if (skipping_ || skipping_string_) {
      const bool ended =
          skipping_ ? DropSequence(all, at, dropped_) : DropString(all, at, dropped_);
      if (!ended) {
        if (!at_end && dropped_ < kLongestDrop) break;
        // No more bytes came, or too many without a pause: cut off here, the
        // string was its introducer's key, and the bytes after are keys.
        if (skipping_string_ && string_key_) keys.push_back(*string_key_);
      }
      skipping_ = false;
      skipping_string_ = false;
      continue;
    }
    if (at == all.size()) break;
    if (reports_owed_ > 0) {
      if (const std::size_t report = CursorReportLength(all.substr(at))) {
        --reports_owed_;
        ++reports_;
        at += report;
        continue;
      }
    }
    const Step step = Parse(all.substr(at), at_end, true, answers_);
    if (step.used == 0) break;
    if (step.key) keys.push_back(*step.key);
    skipping_ = step.overlong;
    skipping_string_ = step.overlong_string;
    string_key_ = step.unfinished;
    dropped_ = 0;
    at += step.used;
  }
  pending_.erase(0, at);
  return keys;
}

}  // namespace platform
