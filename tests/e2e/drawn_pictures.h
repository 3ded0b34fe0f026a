// Pictures drawn by the tests themselves, for checking the checks without a
// display: the signal head from its description, and the pixel helpers that draw it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/e2e/picture_check.h"

namespace e2e {

inline void Set(RgbImage& image, int x, int y, std::uint32_t colour) {
  image.pixels[static_cast<std::size_t>(y * image.width + x)] = colour;
}

inline void Fill(RgbImage& image, int left, int top, int width, int height, std::uint32_t colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) Set(image, x, y, colour);
  }
}

// The signal head with the yellow lamp lit: a rim is every pixel whose distance
// from the centre rounds to the rim radius.
inline RgbImage DrawnSignalHead() {
  RgbImage screen{kScreenWidth, kScreenHeight,
                  std::vector<std::uint32_t>(kScreenWidth * kScreenHeight, kBlack)};
  Fill(screen, kHousingLeft, kHousingTop, kHousingRight - kHousingLeft + 1,
       kHousingBottom - kHousingTop + 1, kDarkGray);
  for (const LampPlace& lamp : kLamps) {
    for (int y = lamp.y - 60; y <= lamp.y + 60; ++y) {
      for (int x = lamp.x - 60; x <= lamp.x + 60; ++x) {
        const double d = std::hypot(x - lamp.x, y - lamp.y);
        if (d < kRimRadius - 0.5) Set(screen, x, y, lamp.lit == kYellow ? kYellow : kBlack);
        if (d >= kRimRadius - 0.5 && d < kRimRadius + 0.5) Set(screen, x, y, kLightGray);
      }
    }
  }
  return screen;
}

}  // namespace e2e
