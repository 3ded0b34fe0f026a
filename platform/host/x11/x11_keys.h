// SDL's scan codes, as the X11 window gets its keys, to the PC keyboard's.
#pragma once

#include <cstdint>

#include "platform/base/pc_key.h"

namespace platform {

// The PC key for SDL scan code `code` (a USB HID usage on the keyboard page); scan
// 0 for modifiers, locks and keys the PC keyboard lacks.
PhysicalKey PhysicalKeyOfScancode(std::uint32_t code);

}  // namespace platform
