// Key messages to PC keys by the table of the PC keys: a Windows scan code is the
// PC keyboard's own (set 1), so a key is known when its scan code and extended
// bit name a row of the table.
#include "platform/host/windows_window/window_keys.h"

#include <array>

#include "platform/base/pc_keys.h"

namespace platform {
namespace {

// Every PC key the hosts take, by scan code, the extended ones in the upper half.
constexpr auto kKnown = [] {
  std::array<bool, 512> known{};
  for (const PcKey& row : kPcKeys) known[row.key.scan + (row.key.extended ? 256u : 0u)] = true;
  return known;
}();

constexpr PhysicalKey kBreakKey{0x46, true};

}  // namespace

PhysicalKey PhysicalKeyOfMessage(unsigned virtual_key, std::uint32_t lparam) {
  if (virtual_key == kVkPause || virtual_key == kVkCancel) return kBreakKey;
  if (virtual_key == kVkSnapshot) return {};
  const auto scan = static_cast<std::uint8_t>(lparam >> 16 & 0xFF);
  const bool extended = (lparam >> 24 & 1) != 0;
  if (!kKnown[scan + (extended ? 256u : 0u)]) return {};
  return {scan, extended};
}

std::uint32_t KeyMessageBits(std::uint8_t scan, bool extended) {
  return static_cast<std::uint32_t>(scan) << 16 | (extended ? 1u << 24 : 0u);
}

char32_t CharacterOffUsKeyboard(char32_t character) {
  // Below 0xA0: ASCII, DEL and the C1 controls, all of which the keys give.
  if (character < 0xA0 || character > 0x10FFFF) return 0;
  if (IsHighSurrogate(character) || IsLowSurrogate(character)) return 0;
  return character;
}

char32_t Utf16Pair(char16_t high, char16_t low) {
  if (!IsHighSurrogate(high) || !IsLowSurrogate(low)) return 0;
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace platform
