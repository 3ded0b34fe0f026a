// kitty and sixel images read back as a terminal reads them, as far as the
// commands the program sends go: what they leave in a terminal's memory of
// images, or on its pixels. Anything else fails the test that fed it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

std::vector<std::uint8_t> FromBase64(std::string_view text);
// `data` inflated; it must come to exactly `size` bytes.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& data, std::size_t size);

// An image and where it is placed: at a cell, at a height among the others.
struct KittyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  int column = 0;
  int row = 0;
  int z = 0;
};

// A kitty terminal's images, as the graphics commands leave them: each sent
// whole and placed at the cursor (a=T), or deleted (a=d) by id or all at once.
class KittyImages {
 public:
  std::map<std::uint32_t, KittyImage> images;

  // Graphics commands back to back, and nothing else, with the cursor at
  // `column`, `row`.
  void Feed(std::string_view bytes, int column = 0, int row = 0);

  // One command's body, between "ESC _ G" and "ESC \", with the cursor at
  // `column`, `row`.
  void Command(std::string_view body, int column, int row);

  // Whether a command sent in parts still waits for its last.
  bool Unfinished() const { return !keys_.empty(); }

  // The images from the lowest to the highest.
  std::vector<const KittyImage*> ByHeight() const;

 private:
  void Run(std::map<std::string, std::string> keys, const std::string& payload, int column,
           int row);

  std::map<std::string, std::string> keys_;
  std::string payload_;
};

// ---- Sixel pixels: colours in percent, or not painted.

inline constexpr std::uint32_t kUnpainted = 0xFFFFFFFF;

inline std::uint32_t Percent(int r, int g, int b) {
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// The colour a sixel register shows for an 8-bit colour: the nearest percent.
std::uint32_t PercentOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);
inline std::uint32_t PercentOf(std::uint32_t rgb) {
  return PercentOf(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                   static_cast<std::uint8_t>(rgb));
}

// A colour in percent as a terminal shows it in 8 bits.
inline std::uint32_t FromPercent(std::uint32_t percent) {
  auto c = [&](int shift) {
    return static_cast<std::uint32_t>(((percent >> shift & 0xFF) * 255 + 50) / 100);
  };
  return c(16) << 16 | c(8) << 8 | c(0);
}

// Pixels that images paint (a sixel's in percent, others' as RGB).
struct SixelCanvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // kUnpainted where nothing was painted
};

// Paints one sixel image, "ESC P ... ESC \", onto `canvas` with its top left at
// `left`, `top`. It must leave unpainted pixels alone, state its size, and paint
// nothing outside it. Returns its size in pixels as stated.
std::pair<int, int> PaintSixel(std::string_view s, SixelCanvas& canvas, int left, int top);

// Paints one iTerm2 image, "ESC ] 1337 ; File=inline=1;... : PNG BEL", onto
// `canvas` (as RGB) with its top left at `left`, `top`. It must fill exactly the
// cells it names, of `cell_width` x `cell_height` pixels, unstretched. Returns
// its size in cells as named.
std::pair<int, int> PaintIterm2(std::string_view s, SixelCanvas& canvas, int left, int top,
                                int cell_width, int cell_height);

}  // namespace testing_support
