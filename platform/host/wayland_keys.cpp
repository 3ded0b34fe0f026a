// Linux evdev codes to the PC keyboard's scan codes (placeholder).
#include "platform/host/wayland_keys.h"

namespace platform {

PhysicalKey PhysicalKeyOfEvdev(std::uint32_t) {
  return {};
}

}  // namespace platform
