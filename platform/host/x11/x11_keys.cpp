// SDL's scan codes to the PC keyboard's, by the table of the PC keys: SDL numbers
// its scan codes as the USB HID usages are numbered.
#include "platform/host/x11/x11_keys.h"

#include "platform/base/pc_keys.h"

namespace platform {

PhysicalKey PhysicalKeyOfScancode(std::uint32_t code) {
  static constexpr auto kByUsage = PcKeysBy<256>(&PcKey::usb);
  return code < kByUsage.size() ? kByUsage[code] : PhysicalKey{};
}

}  // namespace platform
