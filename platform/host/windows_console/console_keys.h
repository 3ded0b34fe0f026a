// The console's key records as the PC keys: pure, so that the quirks of each
// console (which keys carry the enhanced flag, what Ctrl+Pause and Num Lock
// report) are tested without one.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/host.h"

namespace platform {

// What the console's key event says, in the console's own terms.
struct ConsoleKeyRecord {
  bool down = true;
  std::uint16_t virtual_key = 0;  // VK_...
  std::uint16_t scan = 0;         // set 1, without the E0 prefix
  char16_t character = 0;         // UTF-16 unit, 0 for none
  std::uint32_t state = 0;        // dwControlKeyState: ENHANCED_KEY, SHIFT_PRESSED, ...
};

// Joins the two halves of a character beyond the first 64K that arrive as two
// records; keeps nothing else.
class ConsoleCharacters {
 public:
  // The whole character `unit` completes: `unit` itself outside the surrogates, 0
  // for a first half (kept) or a second half without one.
  char32_t Take(char16_t unit);

 private:
  char16_t high_ = 0;
};

// The key event `record` stands for; nothing for a key going up, a modifier or
// lock key (followed as a modifier), Print Screen, or a key the PC keyboard has
// not. `character` is the record's whole character (ConsoleCharacters): given
// in the event when no key of the US keyboard types it (outside ASCII).
std::optional<KeyEvent> ConsoleKey(const ConsoleKeyRecord& record, char32_t character);

}  // namespace platform
