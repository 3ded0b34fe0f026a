// Drawing the benchmark pictures and copying them between screen and image.
#include "bench/pictures.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/raster.h"

namespace bench {
namespace {

// Draws test pictures into a Screen with the raster operations, copies them into OpenCV images,
// and compares or counts the pixels. In both forms a pixel is one byte holding a colour index, so
// whole rows can be copied and compared as raw bytes.
void DrawRim(platform::Screen& screen, int x, int y, int radius) {
  platform::DrawArc(screen, platform::WholeScreen, x, y, 0, 360, radius, radius, kLightGray);
}

}  // namespace

platform::Screen HousingWithRims() {
  platform::Screen screen;
  platform::FillStyle housing;
  housing.colour = kDarkGray;
  platform::FillBar(screen, platform::WholeScreen, 203, 7, 358, 353, housing);
  // The rims come after the bar, which would otherwise paint over them.
  for (const int y : {70, 180, 290}) DrawRim(screen, 282, y, 50);
  return screen;
}

platform::Screen RimOnEmptyScreen(int radius) {
  platform::Screen screen;
  if (radius > 0) DrawRim(screen, 320, 240, radius);
  return screen;
}

cv::Mat ToMat(const platform::Screen& screen) {
  cv::Mat image(platform::ScreenHeight, platform::ScreenWidth, CV_8UC1);
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    // Copied row by row, so neither side needs its rows to be adjacent in memory.
    std::memcpy(image.ptr(y), screen.Row(y), platform::ScreenWidth);
  }
  return image;
}

bool SamePixels(const platform::Screen& screen, const cv::Mat& image) {
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    if (std::memcmp(image.ptr(y), screen.Row(y), platform::ScreenWidth) != 0) return false;
  }
  return true;
}

Count CountColour(const platform::Screen& screen, std::uint8_t colour) {
  Count count;
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    const std::uint8_t* row = screen.Row(y);
    const long n = std::count(row, row + platform::ScreenWidth, colour);
    count.pixels += n;
    // A row counts once however many matches it has: rows with 3 and 0 matches add 3 pixels and 1
    // row.
    count.rows += n > 0 ? 1 : 0;
  }
  return count;
}

}  // namespace bench
