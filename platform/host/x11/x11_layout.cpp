// The window's place and pixel values, decided from facts the window system gave.
#include "platform/host/x11/x11_layout.h"

#include <algorithm>
#include <bit>

#include "platform/host/desktop/scale_pixels.h"

namespace platform {
namespace {

bool Holds(const Area& area, int x, int y) {
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

std::uint32_t Channel(std::uint8_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;  // all ones: the channel's largest value
  return ((value * top + 127) / 255) << shift;
}

}  // namespace

std::optional<Area> ChooseMonitor(std::span<const Monitor> monitors, int pointer_x, int pointer_y) {
  // Monitors may overlap (a screen split by hand keeps its whole-screen monitor
  // too): the smallest one under the pointer is the one the user looks at.
  const Monitor* chosen = nullptr;
  for (const Monitor& m : monitors) {
    if (!Holds(m.area, pointer_x, pointer_y)) continue;
    if (chosen == nullptr || static_cast<long>(m.area.width) * m.area.height <
                                 static_cast<long>(chosen->area.width) * chosen->area.height) {
      chosen = &m;
    }
  }
  for (const Monitor& m : monitors) {
    if (chosen == nullptr && m.primary) chosen = &m;
  }
  if (chosen == nullptr && !monitors.empty()) chosen = &monitors.front();
  if (chosen == nullptr) return std::nullopt;
  return chosen->area;
}

Area UsableArea(const Area& monitor, const std::optional<Area>& work_area) {
  if (!work_area) return monitor;
  const int left = std::max(monitor.x, work_area->x);
  const int top = std::max(monitor.y, work_area->y);
  const int right = std::min(monitor.x + monitor.width, work_area->x + work_area->width);
  const int bottom = std::min(monitor.y + monitor.height, work_area->y + work_area->height);
  if (right <= left || bottom <= top) return monitor;
  return {left, top, right - left, bottom - top};
}

Area PlaceWindow(const Area& usable, const FrameExtents& frame) {
  const int room_width = usable.width - frame.left - frame.right;
  const int room_height = usable.height - frame.top - frame.bottom;
  const Placement size = FitWindow(room_width, room_height);
  return {usable.x + frame.left + (room_width - size.width) / 2,
          usable.y + frame.top + (room_height - size.height) / 2, size.width, size.height};
}

std::uint32_t PixelValue(const Rgb& rgb, const ChannelMasks& masks) {
  return Channel(rgb.r, masks.red) | Channel(rgb.g, masks.green) | Channel(rgb.b, masks.blue);
}

}  // namespace platform
