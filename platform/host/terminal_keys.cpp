// Decodes what xterm and the terminals modelled on it send, with the other common
// spellings of the function keys (VT220, rxvt, the Linux console) and the two
// extended key reports (xterm's modifyOtherKeys and "CSI u"). A sequence that
// names no key gives nothing; it is never read as the keys of its bytes.
#include "platform/host/terminal_keys.h"

#include <array>
#include <cstdint>
#include <optional>

namespace platform {
namespace {

constexpr unsigned char kEsc = 0x1B;
// No key's sequence is longer; anything longer is dropped up to its final byte.
constexpr std::size_t kLongestSequence = 32;

constexpr std::uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The key a single byte stands for on a US keyboard, and the modifier it implies.
struct ByteKey {
  std::uint8_t scan = 0;  // 0: no key
  bool shift = false;
  bool ctrl = false;
};

constexpr std::array<ByteKey, 128> kByteKeys = [] {
  std::array<ByteKey, 128> t{};
  for (unsigned i = 0; i < 26; ++i) {
    t['a' + i] = {kLetterScans[i]};
    t['A' + i] = {kLetterScans[i], true};
    t[1 + i] = {kLetterScans[i], false, true};  // Ctrl+A to Ctrl+Z
  }
  struct Pair {
    char plain, shifted;
    std::uint8_t scan;
  };
  constexpr Pair kPairs[] = {
      {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04},  {'4', '$', 0x05}, {'5', '%', 0x06},
      {'6', '^', 0x07},  {'7', '&', 0x08}, {'8', '*', 0x09},  {'9', '(', 0x0A}, {'0', ')', 0x0B},
      {'-', '_', 0x0C},  {'=', '+', 0x0D}, {'[', '{', 0x1A},  {']', '}', 0x1B}, {';', ':', 0x27},
      {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
      {'/', '?', 0x35},
  };
  for (const Pair& p : kPairs) {
    t[static_cast<unsigned char>(p.plain)] = {p.scan};
    t[static_cast<unsigned char>(p.shifted)] = {p.scan, true};
  }
  t[' '] = {0x39};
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

// Final bytes shared by CSI and SS3: cursor keys, Home, End, F1 to F4.
std::optional<PhysicalKey> LetterKey(unsigned char final) {
  switch (final) {
    case 'A':
      return PhysicalKey{0x48, true};
    case 'B':
      return PhysicalKey{0x50, true};
    case 'C':
      return PhysicalKey{0x4D, true};
    case 'D':
      return PhysicalKey{0x4B, true};
    case 'E':
      return PhysicalKey{0x4C};  // the keypad's centre key
    case 'F':
      return PhysicalKey{0x4F, true};
    case 'H':
      return PhysicalKey{0x47, true};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return PhysicalKey{static_cast<std::uint8_t>(0x3B + (final - 'P'))};
    default:
      return std::nullopt;
  }
}

// The number in "CSI n ~".
std::optional<PhysicalKey> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return PhysicalKey{0x47, true};  // Home
    case 2:
      return PhysicalKey{0x52, true};  // Insert
    case 3:
      return PhysicalKey{0x53, true};  // Delete
    case 4:
    case 8:
      return PhysicalKey{0x4F, true};  // End
    case 5:
      return PhysicalKey{0x49, true};  // Page Up
    case 6:
      return PhysicalKey{0x51, true};  // Page Down
    case 23:
      return PhysicalKey{0x57};  // F11
    case 24:
      return PhysicalKey{0x58};  // F12
    default:
      break;
  }
  if (number >= 11 && number <= 15)
    return PhysicalKey{static_cast<std::uint8_t>(0x3B + number - 11)};
  if (number >= 17 && number <= 21)
    return PhysicalKey{static_cast<std::uint8_t>(0x40 + number - 17)};
  return std::nullopt;
}

// The parameters of a sequence: numbers split at ';', each up to its first ':'.
// Missing ones are -1.
class Parameters {
 public:
  explicit Parameters(std::string_view text) {
    std::size_t i = 0;
    while (count_ < numbers_.size()) {
      int value = -1;
      bool sub = false;
      for (; i < text.size() && text[i] != ';'; ++i) {
        const char c = text[i];
        if (c == ':') sub = true;
        if (sub || c < '0' || c > '9') continue;
        value = value < 0 ? 0 : value;
        if (value < 100'000) value = value * 10 + (c - '0');
      }
      numbers_[count_++] = value;
      if (i >= text.size()) break;
      ++i;
    }
  }
  int At(std::size_t k, int fallback) const {
    return k < count_ && numbers_[k] >= 0 ? numbers_[k] : fallback;
  }

 private:
  std::array<int, 4> numbers_{};
  std::size_t count_ = 0;
};

std::optional<KeyEvent> Key(std::optional<PhysicalKey> key, Modifiers modifiers) {
  if (!key) return std::nullopt;
  return KeyEvent{*key, modifiers};
}

std::optional<KeyEvent> CsiKey(std::string_view parameters, unsigned char final) {
  // Private parameters ("CSI <", "CSI ?") are mouse and terminal reports.
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') return std::nullopt;
  const Parameters p(parameters);
  switch (final) {
    case 'Z': {  // Shift+Tab
      Modifiers m = FromParameter(p.At(1, 1));
      m.shift = true;
      return KeyEvent{{0x0F}, m};
    }
    case 'u':  // CSI code ; modifiers u
      return FromByte(p.At(0, -1), FromParameter(p.At(1, 1)));
    case '~':
    case '^':    // rxvt: with Ctrl
    case '$':    // rxvt: with Shift
    case '@': {  // rxvt: with Ctrl and Shift
      if (p.At(0, -1) == 27) return FromByte(p.At(2, -1), FromParameter(p.At(1, 1)));
      Modifiers m = FromParameter(p.At(1, 1));
      m.ctrl = m.ctrl || final == '^' || final == '@';
      m.shift = m.shift || final == '$' || final == '@';
      return Key(TildeKey(p.At(0, -1)), m);
    }
    default:
      return Key(LetterKey(final), FromParameter(p.At(1, 1)));
  }
}

std::optional<KeyEvent> Ss3Key(std::string_view parameters, unsigned char final) {
  // Old terminals put the modifier straight after the O: "ESC O 5 P".
  const Parameters p(parameters);
  const Modifiers m = FromParameter(p.At(1, p.At(0, 1)));
  if (final == 'M') return KeyEvent{{0x1C, true}, m};  // keypad Enter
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

// One step of decoding: `used` bytes make one key or none. `used` 0: more bytes
// are needed to tell.
struct Step {
  std::size_t used = 0;
  std::optional<KeyEvent> key;
  bool overlong = false;  // the rest of this sequence is still to come, and dropped
};

// "ESC [ ..." and "ESC O ...": introducer, parameters, intermediates, final byte.
Step ParseSequence(std::string_view s, bool at_end) {
  const bool csi = s[1] == '[';
  const std::optional<KeyEvent> alone = WithAlt(FromByte(s[1]));  // Alt+[ or Alt+Shift+O
  if (s.size() == 2) return at_end ? Step{2, alone} : Step{};
  if (csi && s[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (s.size() == 3) return at_end ? Step{3, std::nullopt} : Step{};
    const unsigned char f = s[3];
    if (f >= 'A' && f <= 'E') return {4, KeyEvent{{static_cast<std::uint8_t>(0x3B + f - 'A')}, {}}};
    return {IsFinal(f) ? 4u : 3u, std::nullopt};
  }
  std::size_t i = 2;
  while (i < s.size() && i < kLongestSequence && IsParameter(s[i])) ++i;
  const std::size_t parameters_end = i;
  while (i < s.size() && i < kLongestSequence && IsIntermediate(s[i])) ++i;
  if (i == kLongestSequence) return {i, std::nullopt, true};
  if (i == s.size()) return at_end ? Step{i, std::nullopt} : Step{};
  const unsigned char final = s[i];
  if (!IsFinal(final)) {
    // Broken off by a byte that cannot be in a sequence; that byte starts anew.
    return i == 2 ? Step{2, alone} : Step{i, std::nullopt};
  }
  if (parameters_end != i) return {i + 1, std::nullopt};  // no key has intermediates
  const std::string_view parameters = s.substr(2, parameters_end - 2);
  return {i + 1, csi ? CsiKey(parameters, final) : Ss3Key(parameters, final)};
}

Step Parse(std::string_view s, bool at_end, bool alt_prefix_allowed) {
  const unsigned char first = s[0];
  if (first != kEsc) return {1, FromByte(first)};
  if (s.size() == 1) return at_end ? Step{1, FromByte(kEsc)} : Step{};
  const unsigned char next = s[1];
  if (next == '[' || next == 'O') return ParseSequence(s, at_end);
  if (next == kEsc) {
    // ESC before a whole key's bytes is Alt with that key, once.
    if (!alt_prefix_allowed) return {1, FromByte(kEsc)};
    Step inner = Parse(s.substr(1), at_end, false);
    if (inner.used == 0) return {};
    return {inner.used + 1, WithAlt(inner.key), inner.overlong};
  }
  return {2, WithAlt(FromByte(next))};
}

}  // namespace

std::vector<KeyEvent> TerminalKeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  return Decode(false);
}

std::vector<KeyEvent> TerminalKeyDecoder::Settle() {
  std::vector<KeyEvent> keys = Decode(true);
  skipping_ = false;
  return keys;
}

std::vector<KeyEvent> TerminalKeyDecoder::Decode(bool at_end) {
  std::vector<KeyEvent> keys;
  const std::string_view all = pending_;
  std::size_t at = 0;
  while (at < all.size()) {
    if (skipping_) {
      const unsigned char c = all[at];
      if (IsParameter(c) || IsIntermediate(c)) {
        ++at;
        continue;
      }
      skipping_ = false;
      if (IsFinal(c)) ++at;
      continue;
    }
    const Step step = Parse(all.substr(at), at_end, true);
    if (step.used == 0) break;
    if (step.key) keys.push_back(*step.key);
    skipping_ = step.overlong;
    at += step.used;
  }
  pending_.erase(0, at);
  return keys;
}

}  // namespace platform
