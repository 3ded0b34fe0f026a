// Where the window opens and the pixel values it draws with, from the facts a
// window system gives: monitors, the pointer, the work area, the frame, masks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/x11/x11_layout.h"

namespace {

using platform::ChannelMasks;
using platform::FrameExtents;
using platform::Monitor;
using platform::Rect;

const std::vector<Monitor> kSideBySide = {{Rect::FromSize(0, 0, 1920, 1080), false},
                                          {Rect::FromSize(1920, 0, 1280, 1024), true}};

TEST(ChooseMonitor, TakesTheOneUnderThePointerElseThePrimaryElseTheFirst) {
  EXPECT_EQ(platform::ChooseMonitor(kSideBySide, 100, 100), kSideBySide[0].area);
  EXPECT_EQ(platform::ChooseMonitor(kSideBySide, 1920, 0), kSideBySide[1].area);
  EXPECT_EQ(platform::ChooseMonitor(kSideBySide, -1, -1), kSideBySide[1].area);
  const std::vector<Monitor> none_primary = {{Rect::FromSize(0, 0, 800, 600), false},
                                             {Rect::FromSize(800, 0, 800, 600), false}};
  EXPECT_EQ(platform::ChooseMonitor(none_primary, 5000, 0), none_primary[0].area);
  EXPECT_FALSE(platform::ChooseMonitor({}, 0, 0).has_value());
}

TEST(ChooseMonitor, TakesTheSmallestOfOverlappingMonitors) {
  // A wide screen split by hand keeps its whole-screen monitor as well.
  const std::vector<Monitor> split = {{Rect::FromSize(0, 0, 2560, 1024), true},
                                      {Rect::FromSize(0, 0, 1280, 1024), false},
                                      {Rect::FromSize(1280, 0, 1280, 1024), false}};
  EXPECT_EQ(platform::ChooseMonitor(split, 1300, 500), split[2].area);
  EXPECT_EQ(platform::ChooseMonitor(split, 10, 10), split[1].area);
}

TEST(UsableArea, IsTheMonitorsOverlapWithTheWorkArea) {
  const Rect monitor = Rect::FromSize(1920, 0, 1280, 1024);
  // A desktop-wide work area with a 40-pixel panel along the top.
  EXPECT_EQ(platform::UsableArea(monitor, Rect::FromSize(0, 40, 3200, 1040)),
            Rect::FromSize(1920, 40, 1280, 984));
  EXPECT_EQ(platform::UsableArea(monitor, std::nullopt), monitor);
  // A work area elsewhere (stale, or another screen's) says nothing of this one.
  EXPECT_EQ(platform::UsableArea(monitor, Rect::FromSize(0, 0, 1920, 1080)), monitor);
}

struct PlaceCase {
  const char* name;
  Rect usable;
  FrameExtents frame;
  Rect expected;
};

class PlaceWindow : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceWindow, FitsTheScreenAndItsFrameInTheUsableAreaCentred) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(platform::PlaceWindow(c.usable, c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceWindow,
    testing::Values(
        PlaceCase{
            "NoFrame", Rect::FromSize(0, 0, 1280, 1024), {}, Rect::FromSize(0, 32, 1280, 960)},
        // The frame's title bar would push a double-size window under the panel.
        PlaceCase{"PanelAndTitleBar",
                  Rect::FromSize(0, 40, 1280, 984),
                  {1, 1, 21, 5},
                  Rect::FromSize(320, 300, 640, 480)},
        // A title bar leaves too little height for three times the screen.
        PlaceCase{"SecondMonitor",
                  Rect::FromSize(1920, 0, 2560, 1440),
                  {4, 4, 30, 4},
                  Rect::FromSize(2560, 253, 1280, 960)},
        PlaceCase{"SmallerThanTheScreen",
                  Rect::FromSize(0, 0, 640, 400),
                  {},
                  Rect::FromSize(54, 0, 532, 399)},
        PlaceCase{
            "JustTheScreen", Rect::FromSize(0, 0, 640, 480), {}, Rect::FromSize(0, 0, 640, 480)}),
    [](const auto& test) { return std::string(test.param.name); });

struct PixelCase {
  const char* name;
  ChannelMasks masks;
  platform::Rgb rgb;
  std::uint32_t expected;
};

class PixelValue : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelValue, HoldsEachChannelAtTheNearestValueOfItsBits) {
  const PixelCase& c = GetParam();
  EXPECT_EQ(platform::PixelValue(c.rgb, c.masks), c.expected);
}

constexpr ChannelMasks k888{0xFF0000, 0x00FF00, 0x0000FF};
constexpr ChannelMasks k101010{0x3FF00000, 0x000FFC00, 0x000003FF};
constexpr ChannelMasks k565{0xF800, 0x07E0, 0x001F};
constexpr ChannelMasks kBgr888{0x0000FF, 0x00FF00, 0xFF0000};

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelValue,
    testing::Values(
        PixelCase{"TrueColour", k888, {0xAA, 0x55, 0xFF}, 0xAA55FF},
        PixelCase{"OtherOrder", kBgr888, {0xAA, 0x55, 0x00}, 0x0055AA},
        // 10 bits a channel: the palette's steps are exact there.
        PixelCase{"DeepGrey", k101010, {0xAA, 0xAA, 0xAA}, 682u << 20 | 682u << 10 | 682u},
        PixelCase{"DeepYellow", k101010, {0xFF, 0xFF, 0x55}, 1023u << 20 | 1023u << 10 | 341u},
        // 5-6-5: the nearest of 32 or 64 steps.
        PixelCase{"HighColourGrey", k565, {0xAA, 0xAA, 0xAA}, 21u << 11 | 42u << 5 | 21u},
        PixelCase{"HighColourWhite", k565, {0xFF, 0xFF, 0xFF}, 0xFFFF},
        PixelCase{"Black", k565, {0, 0, 0}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
