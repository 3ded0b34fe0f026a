#include "tools/png_file.h"

#include <fstream>

#include "platform/host/png_encoding.h"

namespace tools {

bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb) {
  const std::vector<std::uint8_t> file = platform::EncodeRgbPng(width, height, rgb);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace tools
