/*
 * Has the platform's encoders build each PNG whole in memory, then hands the bytes to one shared
 * writer that replaces the file at the path.
 */
#include "tools/png_file.h"

#include <fstream>

#include "platform/host/png/png_encoding.h"

namespace tools {

namespace {

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& file) {
  // Binary mode matters on Windows, where text mode would put a 0D before each 0A byte and spoil
  // the PNG. If the file cannot be opened, the write does nothing and the result is false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb) {
  return WriteBytes(path, platform::EncodeRgbPng(width, height, rgb));
}

bool WriteRgbaPng(const std::string& path, int width, int height,
                  std::span<const std::uint8_t> rgba) {
  return WriteBytes(path, platform::EncodeRgbaPng(width, height, rgba));
}

bool WriteAnimatedPng(const std::string& path, int width, int height,
                      std::span<const platform::AnimationFrame> frames,
                      std::span<const platform::Rgb> colours) {
  return WriteBytes(path, platform::EncodeAnimatedIndexedPng(width, height, frames, colours));
}

}  // namespace tools
