// What the window must show, checked on a capture of it: the 640 x 480 screen at
// the largest whole scale that fits, centred on black, every screen pixel a solid
// block; and on that screen the signal head, region by region, in exact colours.
// Pure: works on captured pixels only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/rgb_image.h"

namespace e2e {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kDarkGray = 0x555555;
inline constexpr std::uint32_t kLightGray = 0xAAAAAA;
inline constexpr std::uint32_t kRed = 0xAA0000;
inline constexpr std::uint32_t kYellow = 0xFFFF55;
inline constexpr std::uint32_t kGreen = 0x00AA00;

struct LampPlace {
  int x;
  int y;
  std::uint32_t lit;
  const char* name;
};
inline constexpr std::array<LampPlace, 3> kLamps = {{
    {282, 70, kRed, "red"},
    {282, 180, kYellow, "yellow"},
    {282, 290, kGreen, "green"},
}};
inline constexpr int kRimRadius = 50;

// The housing, both corners included.
inline constexpr int kHousingLeft = 203;
inline constexpr int kHousingTop = 7;
inline constexpr int kHousingRight = 358;
inline constexpr int kHousingBottom = 353;

// Where a window of the given size must show the screen.
// Below 640 x 480, the whole screen shrunk to the largest 4:3 picture that fits
// (scale 1, `width` and `height` smaller than the screen), nearest pixels.
struct Placement {
  int scale = 1;
  int left = 0;
  int top = 0;
  int width = kScreenWidth * scale;
  int height = kScreenHeight * scale;

  // The first window pixel that shows screen pixel `sx` or row `sy`.
  int X(int sx) const { return left + (sx * width + kScreenWidth - 1) / kScreenWidth; }
  int Y(int sy) const { return top + (sy * height + kScreenHeight - 1) / kScreenHeight; }
};
Placement ExpectedPlacement(int window_width, int window_height);

// Faults found, the first few in full.
class Faults {
 public:
  void Add(std::string fault);
  bool Empty() const { return count_ == 0; }
  std::string Report() const;

 private:
  std::vector<std::string> shown_;
  int count_ = 0;
};

// The screen recovered from a whole-window capture: one colour per screen pixel.
// Blocks that are not solid and a border that is not black are faults.
RgbImage RecoverScreen(const RgbImage& window, Faults& faults);

// The signal head: black around the housing, dark grey housing, light grey rims
// closed around each centre at the rim radius, each inside all one colour, dark or
// that lamp's lit colour.
void CheckSignalHead(const RgbImage& screen, Faults& faults);

// The colour at each lamp's centre, top to bottom.
std::array<std::uint32_t, 3> LampColours(const RgbImage& screen);

// "dark", a lamp name, or "several" for what the centres show; "odd" for colours
// that do not belong there.
std::string LitLampName(const std::array<std::uint32_t, 3>& centres);

std::string Hex(std::uint32_t rgb);

}  // namespace e2e
