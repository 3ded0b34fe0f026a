// Keystrokes as the PC keyboard service delivers them for a US keyboard: a
// character and a scan code. Translation from a key going down is pure.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace platform {

struct Keystroke {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  friend constexpr bool operator==(const Keystroke&, const Keystroke&) = default;
};

struct Translation {
  enum class Kind { kNothing, kKeystroke, kBreak };
  Kind kind = Kind::kNothing;
  Keystroke keystroke;
  friend constexpr bool operator==(const Translation&, const Translation&) = default;
};

// What pressing `key` with `modifiers` queues: a keystroke, Ctrl-Break, or nothing
// (modifier and lock keys, and combinations the keyboard service has no code for).
Translation TranslateKey(PhysicalKey key, Modifiers modifiers);
// What a host's key event queues: its character's keystroke when it carries one,
// else its key's.
Translation TranslateKey(const KeyEvent& event);

}  // namespace platform
