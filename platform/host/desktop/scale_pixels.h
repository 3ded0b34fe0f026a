// Screen memory to a host's pixels: each screen pixel becomes a solid block of
// scale x scale pixels of exactly its palette colour; a target smaller than the
// screen gets the whole picture shrunk to the nearest pixels. Pure; no window
// system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/base/screen.h"

namespace platform {

// Where the screen's picture stands in a target, and how large it is: `scale`
// times the screen, or smaller than the screen (then `scale` is 1 and each
// target pixel shows the screen pixel nearest to it).
struct Placement {
  // Constructors rather than bare fields: braces of a scale and a corner alone,
  // {2, 7, 33}, would quietly make a placement whose picture is empty.
  constexpr Placement() = default;
  constexpr Placement(int times, const Rect& in_target) : scale(times), picture(in_target) {}
  // The screen at `times` its size, its top left at (left, top).
  static constexpr Placement Scaled(int times, int left = 0, int top = 0) {
    return {times, Rect::FromSize(left, top, ScreenWidth * times, ScreenHeight * times)};
  }

  constexpr bool Shrunk() const { return picture.Width() < ScreenWidth; }

  int scale = 1;
  Rect picture = Rect::FromSize(0, 0, ScreenWidth, ScreenHeight);  // in the target's pixels
};
// The largest scale any host draws at, 5760 x 4320, as large as fits an 8K
// display: however large a window grows, the picture and the memory drawn for it
// stay bounded, and the rest of the window is black.
inline constexpr int kMaxScale = 9;

// The largest whole scale that fits, up to `max_scale`, centred; in a target
// smaller than the screen, the largest picture of the screen's 4:3 shape that fits.
Placement FitScreen(int target_width, int target_height, int max_scale = kMaxScale);
// The size of a window that shows the screen as large as `width` x `height`
// allows: a whole multiple of the screen, up to `max_scale`, or the shrunk
// picture's size.
Placement FitWindow(int width, int height, int max_scale = kMaxScale);

struct PixelTarget {
  std::byte* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next
  int bytes_per_pixel = 4;
  Size size;
};

// The 16 colours as the target stores them, in its byte order.
using TargetColours = std::array<std::uint32_t, 16>;

// Draws the screen's `rect` into `target` at `placement`, clipped to the target.
// Returns the target rectangle it wrote.
Rect ScaleScreen(const Screen& screen, const Rect& rect, const TargetColours& colours,
                 const Placement& placement, const PixelTarget& target);

}  // namespace platform
