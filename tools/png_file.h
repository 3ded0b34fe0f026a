// Writing an 8-bit RGB image as a PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tools {

// `rgb` holds width x height pixels, three bytes each, rows top to bottom.
bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace tools
