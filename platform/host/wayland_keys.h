// Wayland keyboard codes (Linux evdev) to the PC keyboard's scan codes. Pure.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace platform {

// The PC key for evdev code `code`; scan 0 for keys the PC keyboard lacks.
PhysicalKey PhysicalKeyOfEvdev(std::uint32_t code);

}  // namespace platform
