// Screen memory: one colour index per pixel, rows top to bottom, and the
// rectangles the raster operations clip to and report as changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;

// Inclusive pixel rectangle; empty when right < left or bottom < top.
struct Rect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;

  constexpr bool Empty() const { return right < left || bottom < top; }
  constexpr int Width() const { return Empty() ? 0 : right - left + 1; }
  constexpr int Height() const { return Empty() ? 0 : bottom - top + 1; }
  constexpr bool Contains(int x, int y) const {
    return x >= left && x <= right && y >= top && y <= bottom;
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

constexpr Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

constexpr Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

inline constexpr Rect WholeScreen{0, 0, ScreenWidth - 1, ScreenHeight - 1};

struct Screen {
  std::array<std::uint8_t, ScreenWidth * ScreenHeight> pixels{};

  std::uint8_t At(int x, int y) const { return pixels[y * ScreenWidth + x]; }
  std::uint8_t& At(int x, int y) { return pixels[y * ScreenWidth + x]; }
  std::uint8_t* Row(int y) { return pixels.data() + y * ScreenWidth; }
  const std::uint8_t* Row(int y) const { return pixels.data() + y * ScreenWidth; }
};

}  // namespace platform
