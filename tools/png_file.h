// Writing an 8-bit RGB or RGBA image, or an animation of indexed ones, as a PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/host/png/png_encoding.h"

namespace tools {

// `rgb` holds width x height pixels, three bytes each, rows top to bottom.
bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

// `rgba` holds width x height pixels, four bytes each, the alpha last.
bool WriteRgbaPng(const std::string& path, int width, int height,
                  std::span<const std::uint8_t> rgba);

// Each frame holds width x height indices into `colours`.
bool WriteAnimatedPng(const std::string& path, int width, int height,
                      std::span<const platform::AnimationFrame> frames,
                      std::span<const platform::Rgb> colours);

}  // namespace tools
