#include "tests/e2e/output_capture.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace e2e {
namespace {

constexpr int kHousingWidth = kHousingRight - kHousingLeft + 1;
constexpr int kHousingHeight = kHousingBottom - kHousingTop + 1;

std::string At(int x, int y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// The next whitespace-separated decimal field of a PPM header, comments skipped.
std::optional<int> HeaderNumber(std::string_view bytes, std::size_t& at) {
  for (;;) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at >= bytes.size() || bytes[at] != '#') break;
    while (at < bytes.size() && bytes[at] != '\n') ++at;
  }
  int value = 0;
  const std::size_t start = at;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 6) {
    value = value * 10 + (bytes[at++] - '0');
  }
  if (at == start) return std::nullopt;
  return value;
}

std::uint32_t Big32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

int Paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

// Undoes the row filters of `raw` (each row a filter byte then `stride` bytes) in
// place; false on an unknown filter.
bool Unfilter(std::vector<std::uint8_t>& raw, int height, std::size_t stride, int channels) {
  const std::size_t c = static_cast<std::size_t>(channels);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    const std::uint8_t filter = row[0];
    std::uint8_t* bytes = row + 1;
    const std::uint8_t* up = y > 0 ? bytes - (stride + 1) : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= c ? bytes[i - c] : 0;
      const int b = up != nullptr ? up[i] : 0;
      const int d = up != nullptr && i >= c ? up[i - c] : 0;
      int predicted;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, d);
          break;
        default:
          return false;
      }
      bytes[i] = static_cast<std::uint8_t>(bytes[i] + predicted);
    }
  }
  return true;
}

}  // namespace

std::optional<RgbImage> ParsePpm(std::string_view bytes, std::string& error) {
  if (bytes.substr(0, 2) != "P6") {
    error = "not a binary PPM (it starts with \"" + std::string(bytes.substr(0, 2)) + "\")";
    return std::nullopt;
  }
  std::size_t at = 2;
  const std::optional<int> width = HeaderNumber(bytes, at);
  const std::optional<int> height = HeaderNumber(bytes, at);
  const std::optional<int> max = HeaderNumber(bytes, at);
  if (!width || !height || !max || *width <= 0 || *height <= 0 || at >= bytes.size()) {
    error = "a PPM header without a size";
    return std::nullopt;
  }
  if (*max != 255) {
    error = "a PPM of maximum value " + std::to_string(*max) + ", not 255";
    return std::nullopt;
  }
  ++at;  // the one whitespace byte before the pixels
  const std::size_t count = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height);
  if (bytes.size() - at < 3 * count) {
    error = "a PPM of " + std::to_string(*width) + "x" + std::to_string(*height) + " cut short";
    return std::nullopt;
  }
  RgbImage image{*width, *height, std::vector<std::uint32_t>(count)};
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 3 * i);
    image.pixels[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
  return image;
}

std::optional<RgbImage> DecodePng(std::span<const std::uint8_t> bytes, std::string& error) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) {
    error = "not a PNG";
    return std::nullopt;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> packed;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = Big32(bytes, at);
    if (length > bytes.size() - at - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    const auto data = bytes.subspan(at + 8, length);
    if (type == "IHDR" && length == 13) {
      width = static_cast<int>(Big32(data, 0));
      height = static_cast<int>(Big32(data, 4));
      const int depth = data[8];
      const int colour = data[9];
      if (depth != 8 || (colour != 2 && colour != 6) || data[12] != 0 || width <= 0 ||
          height <= 0 || width > 1 << 14 || height > 1 << 14) {
        error = "an unsupported PNG: depth " + std::to_string(depth) + ", colour type " +
                std::to_string(colour) + ", interlace " + std::to_string(data[12]);
        return std::nullopt;
      }
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (channels == 0 || packed.empty()) {
    error = "a PNG without a header or pixels";
    return std::nullopt;
  }
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (stride + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_size != raw.size()) {
    error = "a PNG whose pixels do not inflate to " + std::to_string(width) + "x" +
            std::to_string(height);
    return std::nullopt;
  }
  if (!Unfilter(raw, height, stride, channels)) {
    error = "a PNG with an unknown row filter";
    return std::nullopt;
  }
  RgbImage image{width, height, {}};
  image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * (stride + 1) + 1;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x * channels);
      image.pixels.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return image;
}

ScreenSearch FindScreen(const RgbImage& capture) {
  auto dark = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < capture.width && y < capture.height &&
           capture.At(x, y) == kDarkGray;
  };
  ScreenSearch search;
  int widest = 0;
  std::string widest_at;
  // Every top left corner of a dark grey area: its top row and left column must be
  // the housing's at one whole scale.
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      if (!dark(x, y) || dark(x - 1, y) || dark(x, y - 1)) continue;
      int width = 0;
      while (dark(x + width, y)) ++width;
      int height = 0;
      while (dark(x, y + height)) ++height;
      if (width > widest) {
        widest = width;
        widest_at = std::to_string(width) + "x" + std::to_string(height) + " at " + At(x, y);
      }
      if (width % kHousingWidth != 0) continue;
      const int scale = width / kHousingWidth;
      if (height != kHousingHeight * scale) continue;
      const Placement at{scale, x - kHousingLeft * scale, y - kHousingTop * scale};
      if (at.left < 0 || at.top < 0 || at.left + kScreenWidth * scale > capture.width ||
          at.top + kScreenHeight * scale > capture.height) {
        search.note = "the housing at " + At(x, y) + " at scale " + std::to_string(scale) +
                      " has a screen around it that leaves the capture";
        continue;
      }
      search.at = at;
      return search;
    }
  }
  if (search.note.empty()) {
    search.note = "no housing at a whole scale in the " + std::to_string(capture.width) + "x" +
                  std::to_string(capture.height) + " capture; the widest dark grey corner: " +
                  (widest_at.empty() ? std::string("none") : widest_at);
  }
  return search;
}

RgbImage ScreenAt(const RgbImage& capture, const Placement& at, Faults& faults) {
  RgbImage screen{kScreenWidth, kScreenHeight,
                  std::vector<std::uint32_t>(kScreenWidth * kScreenHeight)};
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    for (int sx = 0; sx < kScreenWidth; ++sx) {
      const int left = at.left + sx * at.scale;
      const int top = at.top + sy * at.scale;
      const std::uint32_t block = capture.At(left, top);
      for (int y = top; y < top + at.scale; ++y) {
        for (int x = left; x < left + at.scale; ++x) {
          if (capture.At(x, y) != block) {
            faults.Add("capture pixel " + At(x, y) + " is " + Hex(capture.At(x, y)) +
                       " in the block of screen pixel " + At(sx, sy) + ", which is " + Hex(block));
          }
        }
      }
      screen.pixels[static_cast<std::size_t>(sy * kScreenWidth + sx)] = block;
    }
  }
  return screen;
}

}  // namespace e2e
