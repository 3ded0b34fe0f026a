// A key of the PC keyboard as it goes down, and the shift states that go with it:
// what every host turns its own key events into.
#pragma once

#include <cstdint>

namespace platform {

// A key going down on the PC keyboard, named by its scan code (set 1), with
// `extended` for the keys that send an E0 prefix (grey cursor keys, right Ctrl...).
struct PhysicalKey {
  std::uint8_t scan = 0;
  bool extended = false;
  friend constexpr bool operator==(const PhysicalKey&, const PhysicalKey&) = default;
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
  friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};

}  // namespace platform
