// The window's place and pixel values, decided from facts the window system gave.
#include "platform/host/x11/x11_layout.h"

#include <bit>

#include "platform/host/desktop/scale_pixels.h"

namespace platform {
namespace {

std::uint32_t Channel(std::uint8_t value, std::uint32_t mask) {
  // Must come before the shift: countr_zero of 0 is 32, and shifting a 32-bit value by 32 is
  // undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;  // all ones: the channel's largest value
  // Adding 127 before dividing rounds to the nearest. With mask 0xF800, shift is 11 and top 31, so
  // value 128 gives (3968 + 127) / 255 = 16, stored as 0x8000. The mask's bits must be contiguous,
  // and at most 24 of them, or the product overflows 32 bits.
  return ((value * top + 127) / 255) << shift;
}

}  // namespace

std::optional<Rect> ChooseMonitor(std::span<const Monitor> monitors, int pointer_x, int pointer_y) {
  // Monitors may overlap (a screen split by hand keeps its whole-screen monitor
  // too): the smallest one under the pointer is the one the user looks at.
  const Monitor* chosen = nullptr;
  for (const Monitor& m : monitors) {
    if (!m.area.Contains(pointer_x, pointer_y)) continue;
    // Strictly smaller, so of equal areas the first listed stays chosen.
    if (chosen == nullptr || static_cast<long>(m.area.Width()) * m.area.Height() <
                                 static_cast<long>(chosen->area.Width()) * chosen->area.Height()) {
      chosen = &m;
    }
  }
  for (const Monitor& m : monitors) {
    // The null test inside the loop keeps a monitor found under the pointer, and otherwise the
    // first primary one.
    if (chosen == nullptr && m.primary) chosen = &m;
  }
  if (chosen == nullptr && !monitors.empty()) chosen = &monitors.front();
  if (chosen == nullptr) return std::nullopt;
  return chosen->area;
}

Rect UsableArea(const Rect& monitor, const std::optional<Rect>& work_area) {
  if (!work_area) return monitor;
  const Rect usable = Intersect(monitor, *work_area);
  return usable.Empty() ? monitor : usable;
}

Rect PlaceWindow(const Rect& usable, const FrameExtents& frame) {
  const int room_width = usable.Width() - frame.left - frame.right;
  const int room_height = usable.Height() - frame.top - frame.bottom;
  const Size size = FitWindow(room_width, room_height).picture.Extent();
  // Halving what is left of the room centres the frame as well. With a usable width of 1920, 2
  // pixels of frame each side and a picture 1280 wide, the inside starts at 2 + 636 / 2 = 320,
  // leaving 318 outside the frame on both sides.
  return Rect::FromSize(usable.left + frame.left + (room_width - size.width) / 2,
                        usable.top + frame.top + (room_height - size.height) / 2, size);
}

Rect Framed(const Rect& inside, const FrameExtents& frame) {
  return {inside.left - frame.left, inside.top - frame.top, inside.right + frame.right,
          inside.bottom + frame.bottom};
}

FrameExtents FrameBetween(const Rect& inside, const Rect& outer) {
  // Requiring the inside to lie whole in `outer` keeps the four differences from going negative.
  if (inside.Empty() || Intersect(inside, outer) != inside) return {};
  return {inside.left - outer.left, outer.right - inside.right, inside.top - outer.top,
          outer.bottom - inside.bottom};
}

WindowRequest FirstRequest(const Rect& inside, const FrameExtents& frame) {
  return {inside.left - frame.left, inside.top - frame.top, inside.Extent()};
}

std::optional<WindowRequest> AskAgain(const WindowRequest& asked, const Rect& landed,
                                      const Rect& wanted, const FrameExtents& frame) {
  if (landed == wanted) return std::nullopt;
  // With a frame of 5 left and 30 top, an inside wanted at (100, 100) is first asked at (95, 70).
  // Landing at exactly (95, 70) means the request placed the inside, so the next one asks for
  // (100, 100) itself.
  const bool reads_the_inside = landed.left == asked.x && landed.top == asked.y;
  if (reads_the_inside) return WindowRequest{wanted.left, wanted.top, wanted.Extent()};
  return FirstRequest(wanted, frame);
}

std::uint32_t PixelValue(const Rgb& rgb, const ChannelMasks& masks) {
  // The OR relies on masks that share no bits; bits outside all three stay 0.
  return Channel(rgb.r, masks.red) | Channel(rgb.g, masks.green) | Channel(rgb.b, masks.blue);
}

}  // namespace platform
