// The checks of the picture. The rims are judged by what they must do rather than
// by which pixels they are made of: no light grey pixel lies off the circle of
// the rim radius, the four extreme pixels are light grey, and a fill from the
// centre that spreads through edges never gets out of the circle.
#include "tests/e2e/picture_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace e2e {
namespace {

// Limits the text, not the count: one misplaced picture can produce a fault for thousands of
// pixels.
constexpr int kShownFaults = 8;

std::string At(int x, int y) {
  return std::string("(")
      .append(std::to_string(x))
      .append(", ")
      .append(std::to_string(y))
      .append(")");
}

bool InHousing(int x, int y) {
  return x >= kHousingLeft && x <= kHousingRight && y >= kHousingTop && y <= kHousingBottom;
}

double DistanceFromCentre(const LampPlace& lamp, int x, int y) {
  return std::hypot(x - lamp.x, y - lamp.y);
}

// Marks the inside of `lamp`'s rim in `inside`; a fault if the spread leaves the
// rim's circle. Returns false when the rim is open.
bool MarkInside(const RgbImage& screen, const LampPlace& lamp, int index, std::vector<int>& inside,
                Faults& faults) {
  // An explicit stack of pixels still to spread from. Each is marked when pushed, so none is
  // pushed twice.
  std::vector<std::pair<int, int>> todo{{lamp.x, lamp.y}};
  inside[static_cast<std::size_t>(lamp.y * kScreenWidth + lamp.x)] = index;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    // Checked before the neighbours are read, so the fill stops just past the circle. The lamps
    // lie far enough from the screen's edges, and 110 apart from each other, that it needs no
    // bounds check and cannot run into another lamp's marks.
    if (DistanceFromCentre(lamp, x, y) > kRimRadius) {
      faults.Add(std::string("the ") + lamp.name + " lamp's rim is open: its inside reaches " +
                 At(x, y));
      return false;
    }
    // Four neighbours, no diagonals: a rim whose pixels touch only at their corners still holds
    // the fill in.
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx;
      const int ny = y + dy;
      const std::size_t n = static_cast<std::size_t>(ny * kScreenWidth + nx);
      // Any colour but light grey lets the fill through, so a wrong pixel inside a lamp is marked
      // and later compared with the centre.
      if (inside[n] != -1 || screen.At(nx, ny) == kLightGray) continue;
      inside[n] = index;
      todo.emplace_back(nx, ny);
    }
  }
  return true;
}

}  // namespace

Placement ExpectedPlacement(int window_width, int window_height) {
  // The tighter direction decides: 1300 x 980 gives min(2, 2) = 2, and the 1280 x 960 picture then
  // starts at (10, 10).
  const int scale = std::min(window_width / kScreenWidth, window_height / kScreenHeight);
  if (scale >= 1) {
    return {scale, (window_width - kScreenWidth * scale) / 2,
            (window_height - kScreenHeight * scale) / 2};
  }
  // Whole steps of 4 x 3 keep the proportions exact: 320 x 200 gives min(80, 66) = 66, a picture
  // of 264 x 198 at (28, 1). At least one step keeps the size above zero.
  const int step = std::max(1, std::min(window_width / 4, window_height / 3));
  return {1, (window_width - 4 * step) / 2, (window_height - 3 * step) / 2, 4 * step, 3 * step};
}

void Faults::Add(std::string fault) {
  // Counts every fault but keeps the first eight, so ten faults end in "... and 2 more". Whoever
  // searches the report for a text finds it only among those eight.
  if (count_++ < kShownFaults) shown_.push_back(std::move(fault));
}

std::string Faults::Report() const {
  std::string text;
  for (const std::string& fault : shown_) text += fault + "\n";
  if (count_ > kShownFaults) text += "... and " + std::to_string(count_ - kShownFaults) + " more\n";
  return text;
}

std::string Hex(std::uint32_t rgb) {
  // Six digits and the terminating zero fit for a 24-bit colour; leading zeros stay, so green
  // reads 00AA00.
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

RgbImage RecoverScreen(const RgbImage& window, Faults& faults) {
  const Placement at = ExpectedPlacement(window.width, window.height);
  RgbImage screen{kScreenWidth, kScreenHeight,
                  std::vector<std::uint32_t>(kScreenWidth * kScreenHeight)};
  // Whole blocks do not exist below full size, so this is one fault and an all-black screen rather
  // than a comparison.
  if (window.width < kScreenWidth || window.height < kScreenHeight) {
    faults.Add("the window is smaller than the screen: " + std::to_string(window.width) + "x" +
               std::to_string(window.height));
    return screen;
  }
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const int sx = (x - at.left) / at.scale;
      const int sy = (y - at.top) / at.scale;
      // The tests on x and y are needed besides those on sx and sy, because division rounds
      // towards zero: with left 10 and scale 2, x = 9 also gives sx = 0.
      const bool on_screen = x >= at.left && y >= at.top && sx < kScreenWidth && sy < kScreenHeight;
      const std::uint32_t colour = window.At(x, y);
      if (!on_screen) {
        if (colour != kBlack) faults.Add("border pixel " + At(x, y) + " is " + Hex(colour));
        continue;
      }
      const std::uint32_t block = window.At(at.left + sx * at.scale, at.top + sy * at.scale);
      if (colour != block) {
        faults.Add("window pixel " + At(x, y) + " is " + Hex(colour) + " in the block of screen " +
                   "pixel " + At(sx, sy) + ", which is " + Hex(block));
      }
      screen.pixels[static_cast<std::size_t>(sy * kScreenWidth + sx)] = block;
    }
  }
  return screen;
}

void CheckSignalHead(const RgbImage& screen, Faults& faults) {
  // Holds the index of the lamp whose fill reached each pixel, or -1. All three fills must be done
  // before the pass over the screen reads it.
  std::vector<int> inside(kScreenWidth * kScreenHeight, -1);
  for (int i = 0; i < 3; ++i) {
    const LampPlace& lamp = kLamps[static_cast<std::size_t>(i)];
    for (const auto& [dx, dy] :
         {std::pair{kRimRadius, 0}, {-kRimRadius, 0}, {0, kRimRadius}, {0, -kRimRadius}}) {
      if (screen.At(lamp.x + dx, lamp.y + dy) != kLightGray) {
        faults.Add(std::string("the ") + lamp.name + " lamp's rim misses its extreme pixel " +
                   At(lamp.x + dx, lamp.y + dy));
      }
    }
    // With an open rim the centre's colour is not judged, but the marks made so far stay and are
    // still compared below.
    if (!MarkInside(screen, lamp, i, inside, faults)) continue;
    const std::uint32_t centre = screen.At(lamp.x, lamp.y);
    if (centre != kBlack && centre != lamp.lit) {
      faults.Add(std::string("the ") + lamp.name + " lamp shows " + Hex(centre));
    }
  }

  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint32_t colour = screen.At(x, y);
      const int lamp = inside[static_cast<std::size_t>(y * kScreenWidth + x)];
      std::uint32_t expected;
      if (lamp >= 0) {
        const LampPlace& place = kLamps[static_cast<std::size_t>(lamp)];
        // Comparing with the centre makes a lamp filled evenly in a wrong colour one fault,
        // reported above, instead of thousands here.
        expected = screen.At(place.x, place.y);  // all one colour
      } else if (!InHousing(x, y)) {
        expected = kBlack;
      } else if (colour == kLightGray) {
        // One pixel either way allows for rounding when a circle is drawn on whole pixels. Light
        // grey outside the housing never gets here; it was expected to be black.
        const bool on_a_rim = std::any_of(kLamps.begin(), kLamps.end(), [&](const LampPlace& l) {
          return std::abs(DistanceFromCentre(l, x, y) - kRimRadius) <= 1.0;
        });
        if (!on_a_rim) faults.Add("light grey off every rim at " + At(x, y));
        continue;
      } else {
        expected = kDarkGray;
      }
      if (colour != expected) {
        faults.Add("screen pixel " + At(x, y) + " is " + Hex(colour) + ", not " + Hex(expected));
      }
    }
  }
}

std::array<std::uint32_t, 3> LampColours(const RgbImage& screen) {
  return {screen.At(kLamps[0].x, kLamps[0].y), screen.At(kLamps[1].x, kLamps[1].y),
          screen.At(kLamps[2].x, kLamps[2].y)};
}

std::string LitLampName(const std::array<std::uint32_t, 3>& centres) {
  std::string name = "dark";
  int lit = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (centres[i] == kLamps[i].lit) {
      name = kLamps[i].name;
      ++lit;
    } else if (centres[i] != kBlack) {
      // One foreign colour outweighs any lit lamp. Colours are tied to their place, so red at the
      // green lamp's centre is odd too.
      return "odd";
    }
  }
  return lit > 1 ? "several" : name;
}

}  // namespace e2e
