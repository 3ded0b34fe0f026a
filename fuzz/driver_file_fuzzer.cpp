// Fuzz target for the driver file's decoder. Beyond not crashing: a file that
// decodes is exactly the file that encoding its contents writes, so no two files
// are read as the same driver; and the contents read from any 72 bytes, encoded,
// decode back to themselves whenever they describe a mode the screen can hold.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/graphics/driver_file.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "driver_file_fuzzer: %s\n", what);
  std::abort();
}

// The fields as they lie in a file, whatever the magic, version and check sum say.
platform::DriverInfo FieldsOf(std::span<const std::byte> in) {
  auto get16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(in[at]) |
                                      std::to_integer<unsigned>(in[at + 1]) << 8);
  };
  platform::DriverInfo info;
  info.width = get16(10);
  info.height = get16(12);
  info.colours = get16(14);
  info.x_aspect = get16(16);
  info.y_aspect = get16(18);
  for (std::size_t i = 0; i < info.palette.size(); ++i) {
    const std::size_t at = 20 + 3 * i;
    info.palette[i] = {std::to_integer<std::uint8_t>(in[at]),
                       std::to_integer<std::uint8_t>(in[at + 1]),
                       std::to_integer<std::uint8_t>(in[at + 2])};
  }
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const platform::DecodedDriver decoded = platform::DecodeDriver(bytes);
  if (size < platform::DriverFileSize) {
    Require(decoded.error == platform::DriverError::kTruncated, "a short file not truncated");
  } else if (size > platform::DriverFileSize) {
    Require(decoded.error == platform::DriverError::kTooLong, "a long file not too long");
  }
  if (decoded.error == platform::DriverError::kNone) {
    const std::vector<std::byte> again = platform::EncodeDriver(decoded.info);
    Require(std::ranges::equal(again, bytes), "a decoded file encodes to other bytes");
  }

  if (size == platform::DriverFileSize) {
    const platform::DriverInfo info = FieldsOf(bytes);
    const platform::DecodedDriver round = platform::DecodeDriver(platform::EncodeDriver(info));
    Require(round.error == platform::DriverError::kNone ||
                round.error == platform::DriverError::kBadMode,
            "an encoded file refused for more than its mode");
    if (round.error == platform::DriverError::kNone) {
      Require(round.info == info, "an encoded file decodes to other contents");
    }
  }
  return 0;
}
