// Console key records carry the set 1 scan code and the enhanced flag (the E0
// prefix) already: a key is its row of the PC key table. Two keys report what
// the keyboard does not send: Pause comes as 45h without the flag (Num Lock's
// code, as the keyboard sends E1 1D 45) and Ctrl+Pause as VK_CANCEL, which some
// consoles report as 45h without the flag too; both are the table's Pause.
#include "platform/host/windows_console/console_keys.h"

#include <windows.h>

#include "platform/base/pc_keys.h"

namespace platform {
namespace {

constexpr PhysicalKey kPause{0x46, true};

bool IsModifier(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SNAPSHOT:
      return true;
    default:
      return false;
  }
}

bool InTable(PhysicalKey key) {
  for (const PcKey& row : kPcKeys) {
    if (row.key == key) return true;
  }
  return false;
}

}  // namespace

char32_t ConsoleCharacters::Take(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
    return 0;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    const char16_t high = high_;
    high_ = 0;
    if (high == 0) return 0;
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
  }
  high_ = 0;
  return unit;
}

std::optional<KeyEvent> ConsoleKey(const ConsoleKeyRecord& record, char32_t character) {
  if (!record.down || IsModifier(record.virtual_key)) return std::nullopt;
  PhysicalKey key{static_cast<std::uint8_t>(record.scan & 0xFF),
                  (record.state & ENHANCED_KEY) != 0};
  if (record.virtual_key == VK_PAUSE || record.virtual_key == VK_CANCEL) key = kPause;
  KeyEvent event{key,
                 Modifiers{.shift = (record.state & SHIFT_PRESSED) != 0,
                           .ctrl = (record.state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
                           .alt = (record.state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0,
                           .caps_lock = (record.state & CAPSLOCK_ON) != 0,
                           .num_lock = (record.state & NUMLOCK_ON) != 0},
                 character >= 0x80 && character != 0x7F ? character : 0};
  // A character with no key of the table (typed through an input method) is
  // still the user's keystroke.
  if (!InTable(event.key) && event.character == 0) return std::nullopt;
  return event;
}

}  // namespace platform
