// Screen memory: one colour index per pixel, rows top to bottom, and the whole
// screen as the rectangle the raster operations clip to.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/rect.h"

namespace platform {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;

inline constexpr Rect WholeScreen{0, 0, ScreenWidth - 1, ScreenHeight - 1};

struct Screen {
  std::array<std::uint8_t, ScreenWidth * ScreenHeight> pixels{};

  std::uint8_t At(int x, int y) const { return pixels[y * ScreenWidth + x]; }
  std::uint8_t& At(int x, int y) { return pixels[y * ScreenWidth + x]; }
  std::uint8_t* Row(int y) { return pixels.data() + y * ScreenWidth; }
  const std::uint8_t* Row(int y) const { return pixels.data() + y * ScreenWidth; }
};

}  // namespace platform
