// Pictures as PNG data: one IHDR, one zlib-compressed IDAT, IEND. Pure. The
// terminal host sends indexed ones as iTerm2 images; the snapshot tool writes RGB
// ones to files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/palette.h"

namespace platform {

// `rgb` holds width x height pixels, three bytes each, rows top to bottom.
std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb);

// `indices` holds width x height pixels, an index into `colours` each (at most
// 256 colours), rows top to bottom: the colours stay exact and a pixel is a byte.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           std::span<const Rgb> colours);

}  // namespace platform
