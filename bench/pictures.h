// The pictures the benchmarks work on, drawn with the library's own raster
// operations, and the same pixels as an OpenCV image for the peers.
#pragma once

#include <opencv2/core.hpp>

#include "platform/base/screen.h"

namespace bench {

inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kRed = 4;
inline constexpr std::uint8_t kLightGray = 7;
inline constexpr std::uint8_t kDarkGray = 8;

// The housing with its three rims and the lamps' insides still dark grey: the
// screen as the first lamp fill finds it.
platform::Screen HousingWithRims();
// One light grey rim of `radius` centred on the screen, black around and inside;
// radius 0 is the empty screen.
platform::Screen RimOnEmptyScreen(int radius);

// A copy of the screen as an 8-bit, one-channel image.
cv::Mat ToMat(const platform::Screen& screen);
// Whether the image holds exactly the screen's pixels.
bool SamePixels(const platform::Screen& screen, const cv::Mat& image);
// Pixels of `colour` on the screen, and the rows that hold any.
struct Count {
  long pixels = 0;
  long rows = 0;
};
Count CountColour(const platform::Screen& screen, std::uint8_t colour);

}  // namespace bench
