/*
 * Makes the expected picture by running the program on the memory host and turning the palette
 * indices it shows into packed RGB. That screen is then placed in a black window by the same
 * ExpectedPlacement that WineSession uses to find the lamps. The comparison adds its findings to
 * the caller's Faults and does not throw on a difference.
 */
#include "tests/wine/reference_screens.h"

#include <chrono>
#include <stdexcept>

#include "platform/base/palette.h"
#include "tools/memory_session.h"

namespace e2e {

RgbImage ReferenceScreen(const std::string& lit) {
  // The middle of the pass that lights each lamp: the first lights yellow, the
  // second green, the fourth red.
  const int pass = lit == "yellow" ? 0 : lit == "green" ? 1 : lit == "red" ? 3 : -1;
  if (pass < 0) throw std::invalid_argument("no lamp " + lit);
  tools::MemorySession session;
  // The key has to be scheduled before Run. With 800 ms a pass, red's falls at 3 * 800 + 400 =
  // 2800 ms.
  session.host.Press(std::chrono::milliseconds{pass * 800 + 400}, {0x39});
  if (session.Run().status != 0) throw std::runtime_error("the memory host's run failed");
  const platform::Screen& shown = session.host.Shown();
  RgbImage screen{kScreenWidth, kScreenHeight,
                  std::vector<std::uint32_t>(kScreenWidth * kScreenHeight)};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // The mask keeps the palette index within 0 to 15.
      const platform::Rgb c = platform::DefaultPalette[shown.At(x, y) & 0x0F];
      screen.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
  }
  return screen;
}

RgbImage ExpectedWindow(const RgbImage& screen, int width, int height) {
  const Placement at = ExpectedPlacement(width, height);
  RgbImage window{width, height,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), kBlack)};
  for (int y = at.top; y < at.top + at.height; ++y) {
    for (int x = at.left; x < at.left + at.width; ++x) {
      // Multiplying before dividing keeps the fraction: in a picture twice the screen's width,
      // columns 0 and 1 both give 0. As x - at.left stays below at.width, the result stays below
      // kScreenWidth.
      const int sx = (x - at.left) * kScreenWidth / at.width;
      const int sy = (y - at.top) * kScreenHeight / at.height;
      window.pixels[static_cast<std::size_t>(y * width + x)] = screen.At(sx, sy);
    }
  }
  return window;
}

void ComparePixels(const RgbImage& window, const RgbImage& expected, Faults& faults) {
  if (window.width != expected.width || window.height != expected.height) {
    faults.Add("the window is " + std::to_string(window.width) + "x" +
               std::to_string(window.height) + ", not " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height));
    // Pixels at the same position could not be compared, and might lie outside the smaller image.
    return;
  }
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      if (window.At(x, y) != expected.At(x, y)) {
        faults.Add("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                   Hex(window.At(x, y)) + ", not " + Hex(expected.At(x, y)));
      }
    }
  }
}

}  // namespace e2e
