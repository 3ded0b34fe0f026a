// Driver file encoding: little-endian fields, then a CRC-32 of everything before it.
#include "platform/graphics/driver_file.h"

#include <array>
#include <cstring>

namespace platform {
namespace {

constexpr std::array<char, 8> kMagic{'T', 'S', 'V', 'G', 'A', 'D', 'R', 'V'};
// The parts before the check sum must add up to this offset: 8 bytes of magic, 2 of version, 10 of
// mode fields and 48 of palette make 68.
constexpr std::size_t kChecksumOffset = DriverFileSize - 4;

void Put16(std::vector<std::byte>& out, std::uint16_t v) {
  out.push_back(std::byte(v & 0xFF));
  out.push_back(std::byte(v >> 8));
}

std::uint16_t Get16(std::span<const std::byte> in, std::size_t at) {
  // Nothing here checks the length; DecodeDriver tests the whole size before its first read.
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(in[at]) |
                                    std::to_integer<unsigned>(in[at + 1]) << 8);
}

std::uint32_t Get32(std::span<const std::byte> in, std::size_t at) {
  return Get16(in, at) | static_cast<std::uint32_t>(Get16(in, at + 2)) << 16;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::byte> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::byte b : bytes) {
    crc ^= std::to_integer<std::uint32_t>(b);
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in only when a 1 is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<std::byte> EncodeDriver(const DriverInfo& info) {
  std::vector<std::byte> out;
  out.reserve(DriverFileSize);
  for (char c : kMagic) out.push_back(std::byte(c));
  Put16(out, DriverFormatVersion);
  for (std::uint16_t v : {info.width, info.height, info.colours, info.x_aspect, info.y_aspect}) {
    Put16(out, v);
  }
  for (const Rgb& c : info.palette) {
    for (std::uint8_t v : {c.r, c.g, c.b}) out.push_back(std::byte(v));
  }
  // Taken before its own bytes are appended, so it covers the first 68; the low half goes first,
  // as Get32 reads it.
  const std::uint32_t crc = Crc32(out);
  Put16(out, static_cast<std::uint16_t>(crc & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(crc >> 16));
  return out;
}

DecodedDriver DecodeDriver(std::span<const std::byte> in) {
  DecodedDriver result;
  auto fail = [&](DriverError e) {
    result.error = e;
    return result;
  };
  // With the size exactly 72, the fixed offsets below stay in bounds; 71 bytes are truncated and
  // 73 too long.
  if (in.size() < DriverFileSize) return fail(DriverError::kTruncated);
  if (in.size() > DriverFileSize) return fail(DriverError::kTooLong);
  if (std::memcmp(in.data(), kMagic.data(), kMagic.size()) != 0) {
    return fail(DriverError::kBadMagic);
  }
  // Tested before the check sum, so a file of another version is reported as that even if its sum
  // would fail too.
  if (Get16(in, 8) != DriverFormatVersion) return fail(DriverError::kBadVersion);
  if (Get32(in, kChecksumOffset) != Crc32(in.first(kChecksumOffset))) {
    return fail(DriverError::kBadChecksum);
  }

  DriverInfo& info = result.info;
  info.width = Get16(in, 10);
  info.height = Get16(in, 12);
  info.colours = Get16(in, 14);
  info.x_aspect = Get16(in, 16);
  info.y_aspect = Get16(in, 18);
  for (std::size_t i = 0; i < info.palette.size(); ++i) {
    // The last of the 16 entries starts at 20 + 3 * 15 = 65 and ends at 67, just before the check
    // sum.
    const std::size_t at = 20 + 3 * i;
    info.palette[i] = {std::to_integer<std::uint8_t>(in[at]),
                       std::to_integer<std::uint8_t>(in[at + 1]),
                       std::to_integer<std::uint8_t>(in[at + 2])};
  }
  auto aspect_ok = [](std::uint16_t a) { return a >= 1 && a <= 10000; };
  // An intact file can still fail here, and the info returned then holds its refused values, so
  // the error must be looked at first.
  if (info.width != 640 || info.height != 480 || info.colours != 16 || !aspect_ok(info.x_aspect) ||
      !aspect_ok(info.y_aspect)) {
    return fail(DriverError::kBadMode);
  }
  return result;
}

}  // namespace platform
