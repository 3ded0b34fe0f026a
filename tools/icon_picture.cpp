/*
 * Cuts the icon out of a screen by supersampling. One pass finds the smallest rectangle round the
 * pixels that are not black, then a square as wide as its longer side is laid over its centre.
 * Each icon pixel averages a grid of sample points in that square, reading colours through the
 * same palette as the first pass. The square may reach past the screen, so every sample is checked
 * against the rectangle before the screen is read.
 */
#include "tools/icon_picture.h"

#include <algorithm>
#include <cmath>

namespace tools {
namespace {

// Edges are inclusive. The box starts inside out, so the first pixel found sets all four edges
// through min and max, and a box that never met a pixel still reads as empty.
struct Box {
  int left = platform::ScreenWidth, top = platform::ScreenHeight, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
  bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

Box NotBlack(const platform::Screen& screen, const platform::Palette& palette) {
  Box box;
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    for (int x = 0; x < platform::ScreenWidth; ++x) {
      // The colour is compared, not the index, so an index that the palette maps to black counts
      // as background too.
      if (palette[screen.At(x, y) & 0x0F] == platform::Rgb{0, 0, 0}) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Samples across each icon pixel, each way: enough for the largest step there is
// (a whole screen's height into 16 pixels is 30 screen pixels).
constexpr int kSamples = 32;

}  // namespace

std::vector<std::uint8_t> IconPixels(const platform::Screen& screen, int size,
                                     const platform::Palette& palette) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) *
                                 4);
  Box box = NotBlack(screen, palette);
  // An all-black screen has no rectangle to cut, so the whole screen is taken, which also keeps
  // the side above zero.
  if (box.Empty()) box = {0, 0, platform::ScreenWidth - 1, platform::ScreenHeight - 1};
  const double side = std::max(box.right - box.left + 1, box.bottom - box.top + 1);
  // The + 1 turns inclusive edges into a width. Columns 10 to 19 and rows 0 to 39 give a side of
  // 40, a left of 15 - 20 = -5 and a top of 0.
  const double left = (box.left + box.right + 1) / 2.0 - side / 2;
  const double top = (box.top + box.bottom + 1) / 2.0 - side / 2;
  const double step = side / size / kSamples;
  for (int iy = 0; iy < size; ++iy) {
    for (int ix = 0; ix < size; ++ix) {
      // Premultiplied sums: transparent samples add nothing to the colour.
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        // The 0.5 samples the middle of each step. Floor matters left of and above zero: a bare
        // cast would turn -0.5 into 0 and count it as inside a box that starts at 0.
        const int y = static_cast<int>(std::floor(top + ((iy * kSamples + sy) + 0.5) * step));
        for (int sx = 0; sx < kSamples; ++sx) {
          const int x = static_cast<int>(std::floor(left + ((ix * kSamples + sx) + 0.5) * step));
          if (!box.Holds(x, y)) continue;
          const platform::Rgb c = palette[screen.At(x, y) & 0x0F];
          r += c.r;
          g += c.g;
          b += c.b;
          covered += 1;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(iy) * size + ix) * 4];
      if (covered == 0) continue;  // transparent black
      out[0] = static_cast<std::uint8_t>(std::lround(r / covered));
      out[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      out[2] = static_cast<std::uint8_t>(std::lround(b / covered));
      // Colour is divided by the samples that hit, alpha by all 1024, so an edge pixel keeps its
      // full colour: 512 hits give alpha 128.
      out[3] = static_cast<std::uint8_t>(std::lround(255 * covered / (kSamples * kSamples)));
    }
  }
  return rgba;
}

}  // namespace tools
