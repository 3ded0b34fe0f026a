// The keystroke table: for each key, the keystroke it gives alone, with Shift,
// with Ctrl and with Alt, tried in the keyboard service's order (Alt, then Ctrl,
// then Shift and the locks). Codes are character | scan << 8; 0 means no keystroke.
// Keys with an E0 prefix give the same codes as their keypad twins with Num Lock
// off, with character 0. Characters that no key types go by code page 437.
// docs/keystrokes.md lists both tables.
#include <array>
#include <string_view>

#include "platform/console/keystroke.h"

namespace platform {
namespace {

struct Codes {
  std::uint16_t normal, shift, ctrl, alt;
};

enum class Group : std::uint8_t { kPlain, kLetter, kKeypad };

struct Entry {
  Codes codes;
  Group group = Group::kPlain;
};

constexpr std::uint16_t K(unsigned character, unsigned scan) {
  return static_cast<std::uint16_t>(character | scan << 8);
}
constexpr Entry Plain(std::uint16_t n, std::uint16_t s, std::uint16_t c, std::uint16_t a) {
  return {{n, s, c, a}, Group::kPlain};
}
constexpr Entry Letter(char lower, unsigned scan) {
  const unsigned ch = static_cast<unsigned>(lower);
  return {{K(ch, scan), K(ch - 0x20, scan), K(ch - 0x60, scan), K(0, scan)}, Group::kLetter};
}
// Keypad keys: `digit` with Num Lock (or Shift), the cursor code without.
constexpr Entry Keypad(char digit, unsigned scan, std::uint16_t ctrl, std::uint16_t alt) {
  return {{K(0, scan), K(static_cast<unsigned>(digit), scan), ctrl, alt}, Group::kKeypad};
}

constexpr std::array<Entry, 0x59> kTable = [] {
  std::array<Entry, 0x59> t{};
  t[0x01] = Plain(K(0x1B, 0x01), K(0x1B, 0x01), K(0x1B, 0x01), K(0, 0x01));
  const char digits[] = "1234567890";
  const char shifted[] = "!@#$%^&*()";
  for (unsigned i = 0; i < 10; ++i) {
    const unsigned scan = 0x02 + i;
    t[scan] = Plain(K(static_cast<unsigned>(digits[i]), scan),
                    K(static_cast<unsigned>(shifted[i]), scan), 0, K(0, 0x78 + i));
  }
  t[0x03].codes.ctrl = K(0x00, 0x03);  // Ctrl+2: NUL
  t[0x07].codes.ctrl = K(0x1E, 0x07);  // Ctrl+6: RS
  t[0x0C] = Plain(K('-', 0x0C), K('_', 0x0C), K(0x1F, 0x0C), K(0, 0x82));
  t[0x0D] = Plain(K('=', 0x0D), K('+', 0x0D), 0, K(0, 0x83));
  t[0x0E] = Plain(K(0x08, 0x0E), K(0x08, 0x0E), K(0x7F, 0x0E), K(0, 0x0E));
  t[0x0F] = Plain(K(0x09, 0x0F), K(0, 0x0F), K(0, 0x94), K(0, 0xA5));
  const char top[] = "qwertyuiop";
  for (unsigned i = 0; i < 10; ++i) t[0x10 + i] = Letter(top[i], 0x10 + i);
  t[0x1A] = Plain(K('[', 0x1A), K('{', 0x1A), K(0x1B, 0x1A), K(0, 0x1A));
  t[0x1B] = Plain(K(']', 0x1B), K('}', 0x1B), K(0x1D, 0x1B), K(0, 0x1B));
  t[0x1C] = Plain(K(0x0D, 0x1C), K(0x0D, 0x1C), K(0x0A, 0x1C), K(0, 0x1C));
  const char middle[] = "asdfghjkl";
  for (unsigned i = 0; i < 9; ++i) t[0x1E + i] = Letter(middle[i], 0x1E + i);
  t[0x27] = Plain(K(';', 0x27), K(':', 0x27), 0, K(0, 0x27));
  t[0x28] = Plain(K('\'', 0x28), K('"', 0x28), 0, K(0, 0x28));
  t[0x29] = Plain(K('`', 0x29), K('~', 0x29), 0, K(0, 0x29));
  t[0x2B] = Plain(K('\\', 0x2B), K('|', 0x2B), K(0x1C, 0x2B), K(0, 0x2B));
  const char bottom[] = "zxcvbnm";
  for (unsigned i = 0; i < 7; ++i) t[0x2C + i] = Letter(bottom[i], 0x2C + i);
  t[0x33] = Plain(K(',', 0x33), K('<', 0x33), 0, K(0, 0x33));
  t[0x34] = Plain(K('.', 0x34), K('>', 0x34), 0, K(0, 0x34));
  t[0x35] = Plain(K('/', 0x35), K('?', 0x35), 0, K(0, 0x35));
  t[0x37] = Plain(K('*', 0x37), K('*', 0x37), K(0, 0x96), K(0, 0x37));
  t[0x39] = Plain(K(' ', 0x39), K(' ', 0x39), K(' ', 0x39), K(' ', 0x39));
  for (unsigned i = 0; i < 10; ++i) {
    t[0x3B + i] = Plain(K(0, 0x3B + i), K(0, 0x54 + i), K(0, 0x5E + i), K(0, 0x68 + i));
  }
  t[0x47] = Keypad('7', 0x47, K(0, 0x77), 0);
  t[0x48] = Keypad('8', 0x48, K(0, 0x8D), 0);
  t[0x49] = Keypad('9', 0x49, K(0, 0x84), 0);
  t[0x4A] = Plain(K('-', 0x4A), K('-', 0x4A), K(0, 0x8E), K(0, 0x4A));
  t[0x4B] = Keypad('4', 0x4B, K(0, 0x73), 0);
  t[0x4C] = Keypad('5', 0x4C, K(0, 0x8F), 0);
  t[0x4C].codes.normal = 0;  // the keypad's centre key has no cursor code
  t[0x4D] = Keypad('6', 0x4D, K(0, 0x74), 0);
  t[0x4E] = Plain(K('+', 0x4E), K('+', 0x4E), K(0, 0x90), K(0, 0x4E));
  t[0x4F] = Keypad('1', 0x4F, K(0, 0x75), 0);
  t[0x50] = Keypad('2', 0x50, K(0, 0x91), 0);
  t[0x51] = Keypad('3', 0x51, K(0, 0x76), 0);
  t[0x52] = Keypad('0', 0x52, K(0, 0x92), 0);
  t[0x53] = Keypad('.', 0x53, K(0, 0x93), 0);
  // The 102nd key, left of Z on ISO keyboards: on a US layout it types what the
  // backslash key types, with no Ctrl or Alt code of its own.
  t[0x56] = Plain(K('\\', 0x56), K('|', 0x56), 0, 0);
  t[0x57] = Plain(K(0, 0x85), K(0, 0x87), K(0, 0x89), K(0, 0x8B));
  t[0x58] = Plain(K(0, 0x86), K(0, 0x88), K(0, 0x8A), K(0, 0x8C));
  return t;
}();

// Alt codes of the grey cursor keys, which their keypad twins do not have.
constexpr std::uint8_t GreyAltScan(std::uint8_t scan) {
  switch (scan) {
    case 0x47:
      return 0x97;
    case 0x48:
      return 0x98;
    case 0x49:
      return 0x99;
    case 0x4B:
      return 0x9B;
    case 0x4D:
      return 0x9D;
    case 0x4F:
      return 0x9F;
    case 0x50:
      return 0xA0;
    case 0x51:
      return 0xA1;
    case 0x52:
      return 0xA2;
    case 0x53:
      return 0xA3;
    default:
      return 0;
  }
}

// Code page 437, the PC's character set, 16 codes to a row: the characters at 0x80
// to 0xFF (the last is the no-break space), and the pictures that it shows for the
// control codes 0x01 to 0x1F and 0x7F.
constexpr std::u16string_view kUpperHalf =
    u"ÇüéâäàåçêëèïîìÄÅ"        // 80
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"        // 90
    u"áíóúñÑªº¿⌐¬½¼¡«»"        // A0
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // B0
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"        // C0
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // D0
    u"αßΓπΣσµτΦΘΩδ∞φε∩"        // E0
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // F0
constexpr std::u16string_view kPictures =
    u"☺☻♥♦♣♠•◘○◙♂♀♪♫☼"    // 01
    u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼";  // 10
constexpr char16_t kPictureOfDelete = u'⌂';
static_assert(kUpperHalf.size() == 0x80 && kPictures.size() == 0x1F);

// The code page 437 code of `c`; 0 when it has none.
std::uint8_t CodePage437(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  if (c > 0xFFFF) return 0;
  const char16_t c16 = static_cast<char16_t>(c);
  if (c16 == kPictureOfDelete) return 0x7F;
  if (const std::size_t at = kUpperHalf.find(c16); at != kUpperHalf.npos) {
    return static_cast<std::uint8_t>(0x80 + at);
  }
  if (const std::size_t at = kPictures.find(c16); at != kPictures.npos) {
    return static_cast<std::uint8_t>(0x01 + at);
  }
  return 0;
}

Translation FromCode(std::uint16_t code) {
  if (code == 0) return {};
  return {Translation::Kind::kKeystroke,
          {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)}};
}

Translation TranslateExtended(std::uint8_t scan, const Modifiers& m) {
  switch (scan) {
    case 0x46:  // Break: the Pause key with Ctrl
      return m.ctrl ? Translation{Translation::Kind::kBreak, {}} : Translation{};
    case 0x1C:  // keypad Enter
      return FromCode(m.alt ? K(0, 0xA6) : m.ctrl ? K(0x0A, 0x1C) : K(0x0D, 0x1C));
    case 0x35:  // keypad slash
      return FromCode(m.alt ? K(0, 0xA4) : m.ctrl ? K(0, 0x95) : K('/', 0x35));
    default:
      break;
  }
  if (GreyAltScan(scan) == 0) return {};  // right Ctrl and Alt, Print Screen, system keys
  const Codes& codes = kTable[scan].codes;
  return FromCode(m.alt ? K(0, GreyAltScan(scan)) : m.ctrl ? codes.ctrl : codes.normal);
}

}  // namespace

Translation TranslateKey(PhysicalKey key, Modifiers m) {
  // Ctrl with Scroll Lock is Break too, as on keyboards without a Pause key.
  if (key.scan == 0x46 && !key.extended && m.ctrl) return {Translation::Kind::kBreak, {}};
  if (key.extended) return TranslateExtended(key.scan, m);
  if (key.scan >= kTable.size()) return {};
  const Entry& entry = kTable[key.scan];
  if (m.alt) return FromCode(entry.codes.alt);
  if (m.ctrl) return FromCode(entry.codes.ctrl);
  bool shifted = m.shift;
  if (entry.group == Group::kLetter) shifted = m.shift != m.caps_lock;
  if (entry.group == Group::kKeypad) shifted = m.shift != m.num_lock;
  return FromCode(shifted ? entry.codes.shift : entry.codes.normal);
}

Translation TranslateKey(const KeyEvent& event) {
  if (event.character == 0) return TranslateKey(event.key, event.modifiers);
  // As a character typed by its code with Alt and the keypad's digits: the code
  // with scan code 0, whatever modifiers were held. A character that the code page
  // lacks is a question mark, as a conversion to it would write.
  const std::uint8_t code = CodePage437(event.character);
  return FromCode(K(code != 0 ? code : '?', 0));
}

}  // namespace platform
