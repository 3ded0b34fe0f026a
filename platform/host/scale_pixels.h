// Screen memory to a host's pixels: each screen pixel becomes a solid block of
// scale x scale pixels of exactly its palette colour. Pure; no window system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/screen.h"

namespace platform {

// Where the screen's picture stands in a target: the largest whole scale that
// fits (at least 1) and the offset that centres it.
struct Placement {
  int scale = 1;
  int left = 0;
  int top = 0;
};
Placement FitScreen(int target_width, int target_height);

struct PixelTarget {
  std::byte* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next
  int bytes_per_pixel = 4;
  int width = 0;
  int height = 0;
};

// The 16 colours as the target stores them, in its byte order.
using TargetColours = std::array<std::uint32_t, 16>;

// Draws the screen's `rect` into `target` at `placement`, clipped to the target.
// Returns the target rectangle it wrote.
Rect ScaleScreen(const Screen& screen, const Rect& rect, const TargetColours& colours,
                 const Placement& placement, const PixelTarget& target);

}  // namespace platform
