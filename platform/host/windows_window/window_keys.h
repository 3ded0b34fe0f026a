// Windows key messages to the PC keyboard: the scan code and extended bit that
// each WM_KEYDOWN and WM_SYSKEYDOWN carries (lParam bits 16 to 24), checked against
// the table of the PC keys, and the characters of WM_CHAR that the US keyboard
// cannot type. Pure: no Windows headers.
#pragma once

#include <cstdint>

#include "platform/base/pc_key.h"

namespace platform {

// Virtual-key codes that the map must tell apart from their scan codes.
inline constexpr unsigned kVkCancel = 0x03;  // Ctrl+Pause, that is Break
inline constexpr unsigned kVkPause = 0x13;
inline constexpr unsigned kVkSnapshot = 0x2C;  // Print Screen

// The PC key of a key message with virtual key `virtual_key` and `lparam`; scan 0
// for modifiers, locks, Print Screen and keys the PC keyboard lacks. Pause and
// Ctrl+Pause go by their virtual keys: Windows gives Pause the scan code of Num
// Lock (its make code is E1 1D 45), and systems differ on Break's (E0 46, or 45).
PhysicalKey PhysicalKeyOfMessage(unsigned virtual_key, std::uint32_t lparam);

// The lParam bits of a key message for scan code `scan`, with `extended` set for
// the keys that send an E0 prefix: what a message whose lParam holds no scan code
// (a key sent by a program) is taken as, once Windows has named the scan code.
std::uint32_t KeyMessageBits(std::uint8_t scan, bool extended);

// What WM_CHAR's character hands on: a character that no key of the US keyboard
// types (é, £, €), or 0 for ASCII and control characters, which the key itself
// gives. UTF-16 halves of a character beyond the first plane come one message
// each; `Utf16Pair` joins them.
char32_t CharacterOffUsKeyboard(char32_t character);
char32_t Utf16Pair(char16_t high, char16_t low);
inline bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace platform
