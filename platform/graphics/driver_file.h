// The driver file "EGAVGA.BGI": the mode's geometry, aspect and palette, with a
// check sum. Encoding and decoding are pure; docs/driver-file.md gives the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/palette.h"

namespace platform {

struct DriverInfo {
  std::uint16_t width = 640;
  std::uint16_t height = 480;
  std::uint16_t colours = 16;
  std::uint16_t x_aspect = 10000;
  std::uint16_t y_aspect = 10000;
  Palette palette = DefaultPalette;
  friend bool operator==(const DriverInfo&, const DriverInfo&) = default;
};

inline constexpr char DriverFileName[] = "EGAVGA.BGI";
inline constexpr std::uint16_t DriverFormatVersion = 1;
inline constexpr std::size_t DriverFileSize = 72;
// Reading stops here: anything longer is not a driver file.
inline constexpr std::size_t DriverFileReadLimit = 4096;

enum class DriverError {
  kNone,
  kTruncated,
  kTooLong,
  kBadMagic,
  kBadVersion,
  kBadChecksum,
  kBadMode
};

std::vector<std::byte> EncodeDriver(const DriverInfo& info);

struct DecodedDriver {
  DriverError error = DriverError::kNone;
  DriverInfo info;
};
// Accepts only a whole, intact file of this version describing a mode the screen
// memory can hold (640 x 480, 16 colours, aspects from 1 to 10000).
DecodedDriver DecodeDriver(std::span<const std::byte> bytes);

std::uint32_t Crc32(std::span<const std::byte> bytes);

}  // namespace platform
