// Rectangles and sizes on any grid (screen pixels, window pixels, character
// cells): the one way the program says where something is and how large it is.
#pragma once

#include <algorithm>

namespace platform {

// A width x height.
struct Size {
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Inclusive rectangle; empty when right < left or bottom < top.
struct Rect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;

  // The `width` x `height` rectangle whose top left is (left, top).
  static constexpr Rect FromSize(int left, int top, int width, int height) {
    return {left, top, left + width - 1, top + height - 1};
  }
  static constexpr Rect FromSize(int left, int top, Size size) {
    return FromSize(left, top, size.width, size.height);
  }

  constexpr bool Empty() const { return right < left || bottom < top; }
  constexpr int Width() const { return Empty() ? 0 : right - left + 1; }
  constexpr int Height() const { return Empty() ? 0 : bottom - top + 1; }
  constexpr Size Extent() const { return {Width(), Height()}; }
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

}  // namespace platform
