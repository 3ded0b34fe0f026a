// Pictures as PNG data: one IHDR, one zlib-compressed IDAT, IEND. Pure. The
// terminal host sends indexed ones as iTerm2 images; the snapshot tool writes RGB
// ones to files, and animated indexed ones (APNG) of the lamps' cycle.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/palette.h"

namespace platform {

// `rgb` holds width x height pixels, three bytes each, rows top to bottom.
std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb);

// `rgba` holds width x height pixels, four bytes each (the alpha last, not
// premultiplied), rows top to bottom.
std::vector<std::uint8_t> EncodeRgbaPng(int width, int height, std::span<const std::uint8_t> rgba);

// `indices` holds width x height pixels, an index into `colours` each (at most
// 256 colours), rows top to bottom: the colours stay exact and a pixel is a byte.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           std::span<const Rgb> colours);

// One picture of an animation: width x height colour indices, rows top to bottom,
// and how long it stays on the screen (0 to 65535 ms).
struct AnimationFrame {
  std::span<const std::uint8_t> indices;
  int milliseconds = 0;
};

// The frames, in order and looping for ever, as an animated PNG whose first frame
// is also its still picture, for readers that know no animation. Each later frame
// holds only the rectangle where it differs from the one before.
std::vector<std::uint8_t> EncodeAnimatedIndexedPng(int width, int height,
                                                   std::span<const AnimationFrame> frames,
                                                   std::span<const Rgb> colours);

}  // namespace platform
