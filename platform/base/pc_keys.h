// The keys of the PC keyboard that the hosts take, one row each, with the name of
// the same key in each host's own codes: every host's key map is made from this
// table. Pure data: no host's headers, no I/O.
//
// A row's codes, 0 (or empty) where that host has no name for the key:
// - evdev: the Linux input code (linux/input-event-codes.h), as Wayland gives it;
// - usb: the USB HID usage on the keyboard page, which is SDL's scan code, as the
//   X11 window gets it;
// - dom: the browser's KeyboardEvent.code;
// - for the terminal, the characters the key types on a US layout where a terminal
//   sends a key of the main block as its character, and where a terminal sequence
//   names the key: the final byte of "CSI x" and "SS3 x", the number of "CSI n ~",
//   the final byte of "SS3 x" for the keypad in application mode and the letter of
//   the Linux console's "ESC [ [ x".
// Shift, Ctrl, Alt and the lock keys other than Scroll Lock are not here: hosts
// follow them as modifiers and never hand them over as keys. Nor is Print Screen,
// which queues nothing and which the window hosts leave to the desktop (kitty's
// numbers for it and for the locks stay with the terminal's decoder). A key may
// have two rows where a host has two names for it (USB names the ISO keyboard's #
// key apart from the US \ key).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/base/pc_key.h"

namespace platform {

struct PcKey {
  PhysicalKey key;
  std::string_view name;
  std::uint16_t evdev = 0;
  std::uint16_t usb = 0;
  std::string_view dom;
  char typed = 0;  // printable ASCII only
  char typed_shift = 0;
  char final_byte = 0;
  std::uint8_t tilde = 0;
  char keypad_final = 0;
  char console_final = 0;

  constexpr PcKey Types(char plain, char shifted) const {
    PcKey k = *this;
    k.typed = plain;
    k.typed_shift = shifted;
    return k;
  }
  constexpr PcKey Final(char c) const {
    PcKey k = *this;
    k.final_byte = c;
    return k;
  }
  constexpr PcKey Tilde(std::uint8_t number) const {
    PcKey k = *this;
    k.tilde = number;
    return k;
  }
  constexpr PcKey KeypadFinal(char c) const {
    PcKey k = *this;
    k.keypad_final = c;
    return k;
  }
  constexpr PcKey ConsoleFinal(char c) const {
    PcKey k = *this;
    k.console_final = c;
    return k;
  }
};

namespace pc_keys_detail {
constexpr PcKey Row(PhysicalKey key, std::string_view name, std::uint16_t evdev, std::uint16_t usb,
                    std::string_view dom) {
  return {key, name, evdev, usb, dom};
}
constexpr PhysicalKey E(std::uint8_t scan) {
  return {scan, true};
}
}  // namespace pc_keys_detail

// Row(PC key, name, evdev code, USB usage, KeyboardEvent.code), then what the
// terminal names the key by; in the order of the scan codes, then the keys with
// the E0 prefix.
inline constexpr auto kPcKeys = [] {
  using pc_keys_detail::E;
  using pc_keys_detail::Row;
  return std::array{
      Row({0x01}, "Esc", 1, 0x29, "Escape"),
      Row({0x02}, "1 !", 2, 0x1E, "Digit1").Types('1', '!'),
      Row({0x03}, "2 @", 3, 0x1F, "Digit2").Types('2', '@'),
      Row({0x04}, "3 #", 4, 0x20, "Digit3").Types('3', '#'),
      Row({0x05}, "4 $", 5, 0x21, "Digit4").Types('4', '$'),
      Row({0x06}, "5 %", 6, 0x22, "Digit5").Types('5', '%'),
      Row({0x07}, "6 ^", 7, 0x23, "Digit6").Types('6', '^'),
      Row({0x08}, "7 &", 8, 0x24, "Digit7").Types('7', '&'),
      Row({0x09}, "8 *", 9, 0x25, "Digit8").Types('8', '*'),
      Row({0x0A}, "9 (", 10, 0x26, "Digit9").Types('9', '('),
      Row({0x0B}, "0 )", 11, 0x27, "Digit0").Types('0', ')'),
      Row({0x0C}, "- _", 12, 0x2D, "Minus").Types('-', '_'),
      Row({0x0D}, "= +", 13, 0x2E, "Equal").Types('=', '+'),
      Row({0x0E}, "Backspace", 14, 0x2A, "Backspace"),
      Row({0x0F}, "Tab", 15, 0x2B, "Tab"),
      Row({0x10}, "Q", 16, 0x14, "KeyQ").Types('q', 'Q'),
      Row({0x11}, "W", 17, 0x1A, "KeyW").Types('w', 'W'),
      Row({0x12}, "E", 18, 0x08, "KeyE").Types('e', 'E'),
      Row({0x13}, "R", 19, 0x15, "KeyR").Types('r', 'R'),
      Row({0x14}, "T", 20, 0x17, "KeyT").Types('t', 'T'),
      Row({0x15}, "Y", 21, 0x1C, "KeyY").Types('y', 'Y'),
      Row({0x16}, "U", 22, 0x18, "KeyU").Types('u', 'U'),
      Row({0x17}, "I", 23, 0x0C, "KeyI").Types('i', 'I'),
      Row({0x18}, "O", 24, 0x12, "KeyO").Types('o', 'O'),
      Row({0x19}, "P", 25, 0x13, "KeyP").Types('p', 'P'),
      Row({0x1A}, "[ {", 26, 0x2F, "BracketLeft").Types('[', '{'),
      Row({0x1B}, "] }", 27, 0x30, "BracketRight").Types(']', '}'),
      Row({0x1C}, "Enter", 28, 0x28, "Enter"),
      Row({0x1E}, "A", 30, 0x04, "KeyA").Types('a', 'A'),
      Row({0x1F}, "S", 31, 0x16, "KeyS").Types('s', 'S'),
      Row({0x20}, "D", 32, 0x07, "KeyD").Types('d', 'D'),
      Row({0x21}, "F", 33, 0x09, "KeyF").Types('f', 'F'),
      Row({0x22}, "G", 34, 0x0A, "KeyG").Types('g', 'G'),
      Row({0x23}, "H", 35, 0x0B, "KeyH").Types('h', 'H'),
      Row({0x24}, "J", 36, 0x0D, "KeyJ").Types('j', 'J'),
      Row({0x25}, "K", 37, 0x0E, "KeyK").Types('k', 'K'),
      Row({0x26}, "L", 38, 0x0F, "KeyL").Types('l', 'L'),
      Row({0x27}, "; :", 39, 0x33, "Semicolon").Types(';', ':'),
      Row({0x28}, "' \"", 40, 0x34, "Quote").Types('\'', '"'),
      Row({0x29}, "` ~", 41, 0x35, "Backquote").Types('`', '~'),
      Row({0x2B}, "\\ |", 43, 0x31, "Backslash").Types('\\', '|'),
      // The same key on an ISO keyboard, left of Enter; USB names it apart.
      Row({0x2B}, "# ~ (ISO)", 0, 0x32, ""),
      Row({0x2C}, "Z", 44, 0x1D, "KeyZ").Types('z', 'Z'),
      Row({0x2D}, "X", 45, 0x1B, "KeyX").Types('x', 'X'),
      Row({0x2E}, "C", 46, 0x06, "KeyC").Types('c', 'C'),
      Row({0x2F}, "V", 47, 0x19, "KeyV").Types('v', 'V'),
      Row({0x30}, "B", 48, 0x05, "KeyB").Types('b', 'B'),
      Row({0x31}, "N", 49, 0x11, "KeyN").Types('n', 'N'),
      Row({0x32}, "M", 50, 0x10, "KeyM").Types('m', 'M'),
      Row({0x33}, ", <", 51, 0x36, "Comma").Types(',', '<'),
      Row({0x34}, ". >", 52, 0x37, "Period").Types('.', '>'),
      Row({0x35}, "/ ?", 53, 0x38, "Slash").Types('/', '?'),
      Row({0x37}, "Keypad *", 55, 0x55, "NumpadMultiply").KeypadFinal('j'),
      Row({0x39}, "Space", 57, 0x2C, "Space").Types(' ', 0),
      Row({0x3B}, "F1", 59, 0x3A, "F1").Final('P').Tilde(11).ConsoleFinal('A'),
      Row({0x3C}, "F2", 60, 0x3B, "F2").Final('Q').Tilde(12).ConsoleFinal('B'),
      Row({0x3D}, "F3", 61, 0x3C, "F3").Final('R').Tilde(13).ConsoleFinal('C'),
      Row({0x3E}, "F4", 62, 0x3D, "F4").Final('S').Tilde(14).ConsoleFinal('D'),
      Row({0x3F}, "F5", 63, 0x3E, "F5").Tilde(15).ConsoleFinal('E'),
      Row({0x40}, "F6", 64, 0x3F, "F6").Tilde(17),
      Row({0x41}, "F7", 65, 0x40, "F7").Tilde(18),
      Row({0x42}, "F8", 66, 0x41, "F8").Tilde(19),
      Row({0x43}, "F9", 67, 0x42, "F9").Tilde(20),
      Row({0x44}, "F10", 68, 0x43, "F10").Tilde(21),
      Row({0x46}, "Scroll Lock", 70, 0x47, "ScrollLock"),
      Row({0x47}, "Keypad 7 Home", 71, 0x5F, "Numpad7").KeypadFinal('w'),
      Row({0x48}, "Keypad 8 Up", 72, 0x60, "Numpad8").KeypadFinal('x'),
      Row({0x49}, "Keypad 9 PgUp", 73, 0x61, "Numpad9").KeypadFinal('y'),
      Row({0x4A}, "Keypad -", 74, 0x56, "NumpadSubtract").KeypadFinal('m'),
      Row({0x4B}, "Keypad 4 Left", 75, 0x5C, "Numpad4").KeypadFinal('t'),
      Row({0x4C}, "Keypad 5", 76, 0x5D, "Numpad5").Final('E').KeypadFinal('u'),
      Row({0x4D}, "Keypad 6 Right", 77, 0x5E, "Numpad6").KeypadFinal('v'),
      Row({0x4E}, "Keypad +", 78, 0x57, "NumpadAdd").KeypadFinal('k'),
      Row({0x4F}, "Keypad 1 End", 79, 0x59, "Numpad1").KeypadFinal('q'),
      Row({0x50}, "Keypad 2 Down", 80, 0x5A, "Numpad2").KeypadFinal('r'),
      Row({0x51}, "Keypad 3 PgDn", 81, 0x5B, "Numpad3").KeypadFinal('s'),
      Row({0x52}, "Keypad 0 Ins", 82, 0x62, "Numpad0").KeypadFinal('p'),
      Row({0x53}, "Keypad . Del", 83, 0x63, "NumpadDecimal").KeypadFinal('n'),
      // The 102nd key, left of Z on ISO keyboards (< > on a German one). A
      // terminal sends what it types, so the terminal never names it.
      Row({0x56}, "102nd key", 86, 0x64, "IntlBackslash"),
      Row({0x57}, "F11", 87, 0x44, "F11").Tilde(23),
      Row({0x58}, "F12", 88, 0x45, "F12").Tilde(24),
      Row(E(0x1C), "Keypad Enter", 96, 0x58, "NumpadEnter"),
      Row(E(0x35), "Keypad /", 98, 0x54, "NumpadDivide").KeypadFinal('o'),
      Row(E(0x46), "Pause", 119, 0x48, "Pause"),  // with Ctrl: Break
      Row(E(0x47), "Home", 102, 0x4A, "Home").Final('H').Tilde(1),
      Row(E(0x48), "Up", 103, 0x52, "ArrowUp").Final('A'),
      Row(E(0x49), "PgUp", 104, 0x4B, "PageUp").Tilde(5),
      Row(E(0x4B), "Left", 105, 0x50, "ArrowLeft").Final('D'),
      Row(E(0x4D), "Right", 106, 0x4F, "ArrowRight").Final('C'),
      Row(E(0x4F), "End", 107, 0x4D, "End").Final('F').Tilde(4),
      Row(E(0x50), "Down", 108, 0x51, "ArrowDown").Final('B'),
      Row(E(0x51), "PgDn", 109, 0x4E, "PageDown").Tilde(6),
      Row(E(0x52), "Insert", 110, 0x49, "Insert").Tilde(2),
      Row(E(0x53), "Delete", 111, 0x4C, "Delete").Tilde(3),
  };
}();

// One host's map from its codes below `size` to the PC keys: the row's `code`
// field is the index, and codes no row names give scan 0.
template <std::size_t size, typename Code>
constexpr std::array<PhysicalKey, size> PcKeysBy(Code PcKey::*code) {
  std::array<PhysicalKey, size> map{};
  for (const PcKey& row : kPcKeys) {
    std::size_t index = row.*code;
    if constexpr (std::is_same_v<Code, char>) index = static_cast<unsigned char>(row.*code);
    if (index != 0) map.at(index) = row.key;  // beyond the map: no constant, no compile
  }
  return map;
}

}  // namespace platform
