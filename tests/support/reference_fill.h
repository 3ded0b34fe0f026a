// A plain breadth-first fill over screen memory, written independently of the
// library's scanline fill so that tests can check it and the pictures built on it.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "platform/base/screen.h"

namespace testing_support {

// One flag per screen pixel.
using Mask = std::vector<bool>;

inline std::size_t Index(int x, int y) {
  return static_cast<std::size_t>(y * platform::ScreenWidth + x);
}

// The pixels reachable from (x, y) through pixels that share an edge, stay inside
// `clip` and are not of colour `border`; none when the seed itself is not.
inline Mask Reach4(const platform::Screen& screen, const platform::Rect& clip, int x, int y,
                   std::uint8_t border) {
  Mask reached(platform::ScreenWidth * platform::ScreenHeight);
  if (!clip.Contains(x, y) || screen.At(x, y) == border) return reached;
  std::deque<std::pair<int, int>> queue{{x, y}};
  reached[Index(x, y)] = true;
  while (!queue.empty()) {
    const auto [px, py] = queue.front();
    queue.pop_front();
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = px + dx;
      const int ny = py + dy;
      if (!clip.Contains(nx, ny) || reached[Index(nx, ny)] || screen.At(nx, ny) == border) continue;
      reached[Index(nx, ny)] = true;
      queue.emplace_back(nx, ny);
    }
  }
  return reached;
}

}  // namespace testing_support
