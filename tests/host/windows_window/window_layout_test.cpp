// The window's first place and least size from a monitor's work area and the
// frame Windows adds at its DPI.
#include "platform/host/windows_window/window_layout.h"

#include <gtest/gtest.h>

namespace {

using platform::FrameInsets;
using platform::PlaceWindow;
using platform::Rect;
using platform::Size;

// A frame at 96 DPI and at 192 DPI: borders, and the title bar on top.
constexpr FrameInsets kFrame96{8, 31, 8, 8};
constexpr FrameInsets kFrame192{16, 62, 16, 16};

struct PlaceCase {
  const char* name;
  Rect work;
  FrameInsets frame;
  Size inside;
  Rect outer;
};

const PlaceCase kPlaces[] = {
    // Full HD with a taskbar: twice the screen, the frame around it, centred.
    {"1920x1040",
     Rect::FromSize(0, 0, 1920, 1040),
     kFrame96,
     {1280, 960},
     Rect::FromSize(312, 20, 1296, 999)},
    // 1280 x 1024: twice the screen would fit the monitor, not with the frame.
    {"1280x984",
     Rect::FromSize(0, 0, 1280, 984),
     kFrame96,
     {640, 480},
     Rect::FromSize(312, 232, 656, 519)},
    // The frame is part of what must fit: exactly room for twice the screen.
    {"exact fit",
     Rect::FromSize(0, 0, 1296, 999),
     kFrame96,
     {1280, 960},
     Rect::FromSize(0, 0, 1296, 999)},
    {"one pixel short",
     Rect::FromSize(0, 0, 1296, 998),
     kFrame96,
     {640, 480},
     Rect::FromSize(320, 239, 656, 519)},
    // A monitor on its side: its width, less the borders, is what limits.
    {"portrait",
     Rect::FromSize(0, 0, 1290, 2000),
     kFrame96,
     {640, 480},
     Rect::FromSize(317, 740, 656, 519)},
    // A second monitor right of the first, its taskbar on top.
    {"second monitor",
     Rect::FromSize(1920, 40, 2560, 1400),
     kFrame96,
     {1280, 960},
     Rect::FromSize(1920 + 632, 40 + 200, 1296, 999)},
    // 4K at 200%: the frame is twice as large; four times the screen still fits.
    {"4K at 192 DPI",
     Rect::FromSize(0, 0, 3840, 2100),
     kFrame192,
     {2560, 1920},
     Rect::FromSize(624, 51, 2592, 1998)},
    // Smaller than the screen: the largest 4:3 picture that fits.
    {"600x400",
     Rect::FromSize(0, 0, 600, 400),
     kFrame96,
     {480, 360},
     Rect::FromSize(52, 0, 496, 399)},
    // A frame larger than the monitor: the title bar stays on it.
    {"tiny", Rect::FromSize(0, 0, 10, 20), kFrame96, {4, 3}, Rect::FromSize(0, 0, 20, 42)},
};

TEST(PlaceWindow, FitsTheLargestWholeScaleWithItsFrameInTheWorkArea) {
  for (const PlaceCase& c : kPlaces) {
    const platform::WindowPlace place = PlaceWindow(c.work, c.frame);
    EXPECT_EQ(place.inside, c.inside) << c.name;
    EXPECT_EQ(place.outer, c.outer) << c.name;
  }
}

// Moved from a 96 DPI monitor to one at 144 DPI, a window whose inside was 640 x
// 480 is suggested at one and a half times its size: 960 x 720 holds the screen
// once, so the inside stays 640 x 480 and the frame is the new monitor's.
TEST(RefitWindow, KeepsWholeMultiplesAtTheSuggestedPlace) {
  constexpr FrameInsets kFrame144{12, 46, 12, 12};
  const platform::WindowPlace up =
      platform::RefitWindow(Rect::FromSize(2000, 100, 984, 778), kFrame144);
  EXPECT_EQ(up.inside, (Size{640, 480}));
  EXPECT_EQ(up.outer, Rect::FromSize(2000, 100, 664, 538));
  // Back to 96 DPI from a window four times the screen at 192 DPI: exactly room
  // for twice the screen with the frame, and a pixel short of it.
  const platform::WindowPlace exact =
      platform::RefitWindow(Rect::FromSize(0, 0, 1296, 999), kFrame96);
  EXPECT_EQ(exact.inside, (Size{1280, 960}));
  EXPECT_EQ(exact.outer, Rect::FromSize(0, 0, 1296, 999));
  const platform::WindowPlace short_by_one =
      platform::RefitWindow(Rect::FromSize(0, 0, 1295, 999), kFrame96);
  EXPECT_EQ(short_by_one.inside, (Size{640, 480}));
  EXPECT_EQ(short_by_one.outer, Rect::FromSize(0, 0, 656, 519));
}

TEST(SmallestInside, IsTheScreenOrTheFirstInsideWhereTheScreenDidNotFit) {
  EXPECT_EQ(platform::SmallestInside({1280, 960}), (Size{640, 480}));
  EXPECT_EQ(platform::SmallestInside({640, 480}), (Size{640, 480}));
  EXPECT_EQ(platform::SmallestInside({480, 360}), (Size{480, 360}));
}

}  // namespace
