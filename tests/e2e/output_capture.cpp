/*
 * Turns the bytes of a captured output into pixels, looks among them for the signal head's
 * housing, and reads the screen around it back to one colour per screen pixel. ParsePpm makes the
 * image, FindScreen derives a Placement from the first dark grey corner whose sides fit, and
 * ScreenAt needs such a placement because it does no bounds check of its own. Nothing is kept
 * between calls: a refusal comes back as an empty optional with a reason, an uneven block as an
 * entry in the caller's Faults.
 */
#include "tests/e2e/output_capture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace e2e {
namespace {

// Both corners belong to the housing, hence the + 1: 358 - 203 + 1 = 156 wide and 353 - 7 + 1 =
// 347 high at scale 1.
constexpr int kHousingWidth = kHousingRight - kHousingLeft + 1;
constexpr int kHousingHeight = kHousingBottom - kHousingTop + 1;

std::string At(int x, int y) {
  return std::string("(")
      .append(std::to_string(x))
      .append(", ")
      .append(std::to_string(y))
      .append(")");
}

// The next whitespace-separated decimal field of a PPM header, comments skipped.
std::optional<int> HeaderNumber(std::string_view bytes, std::size_t& at) {
  // Loops because a comment may be followed by more blanks or by another comment.
  for (;;) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at >= bytes.size() || bytes[at] != '#') break;
    while (at < bytes.size() && bytes[at] != '\n') ++at;
  }
  int value = 0;
  const std::size_t start = at;
  // Six digits at most keep the value below a million, so it cannot overflow an int; a seventh
  // would be left for the next field.
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 6) {
    value = value * 10 + (bytes[at++] - '0');
  }
  if (at == start) return std::nullopt;
  return value;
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
  // A header that ends right after the maximum value is refused too, which keeps `at` within the
  // bytes when it is stepped and subtracted below.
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
      // Outside the capture counts as not dark, so an area touching the edge still has a corner
      // and both runs below end there.
      if (!dark(x, y) || dark(x - 1, y) || dark(x, y - 1)) continue;
      int width = 0;
      while (dark(x + width, y)) ++width;
      int height = 0;
      while (dark(x, y + height)) ++height;
      if (width > widest) {
        widest = width;
        widest_at = std::to_string(width) + "x" + std::to_string(height) + " at " + At(x, y);
      }
      // At a stretch of 1.5 the housing is 234 wide, which leaves 78 and is skipped; 312 gives
      // scale 2 and then needs a height of 694.
      if (width % kHousingWidth != 0) continue;
      const int scale = width / kHousingWidth;
      if (height != kHousingHeight * scale) continue;
      // Steps back from the housing to the screen's corner: a housing at (413, 47) at scale 2 puts
      // the screen at (413 - 406, 47 - 14) = (7, 33).
      const Placement at{scale, x - kHousingLeft * scale, y - kHousingTop * scale};
      if (at.left < 0 || at.top < 0 || at.left + kScreenWidth * scale > capture.width ||
          at.top + kScreenHeight * scale > capture.height) {
        search.note = "the housing at " + At(x, y) + " at scale " + std::to_string(scale) +
                      " has a screen around it that leaves the capture";
        // The search goes on, as a later corner may still fit; if none does, this note stands
        // instead of the general one below.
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
      // The block's first pixel is the reference, so at scale 1 there is nothing to compare and no
      // fault can arise.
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
