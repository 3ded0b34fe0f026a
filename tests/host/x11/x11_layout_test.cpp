// Where the window opens and the pixel values it draws with, from the facts a
// window system gives: monitors, the pointer, the work area, the frame, masks.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/host/x11/x11_layout.h"

namespace platform {

// Rectangles and requests in failure messages as a window system's geometry.
void PrintTo(const Rect& r, std::ostream* out) {
  *out << r.Width() << "x" << r.Height() << "+" << r.left << "+" << r.top;
}
void PrintTo(const WindowRequest& r, std::ostream* out) {
  *out << r.size.width << "x" << r.size.height << "+" << r.x << "+" << r.y;
}

}  // namespace platform

namespace {

using platform::ChannelMasks;
using platform::FrameExtents;
using platform::Monitor;
using platform::Rect;
using platform::WindowRequest;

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
  friend void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
};

class PlaceWindow : public testing::TestWithParam<PlaceCase> {};

// The inside as expected, and the whole frame in the usable area with as much room
// on each side as on the other, to within a pixel.
TEST_P(PlaceWindow, FitsTheScreenAndItsFrameInTheUsableAreaCentred) {
  const PlaceCase& c = GetParam();
  const Rect inside = platform::PlaceWindow(c.usable, c.frame);
  EXPECT_EQ(inside, c.expected);
  const Rect framed = platform::Framed(inside, c.frame);
  EXPECT_EQ(platform::Intersect(framed, c.usable), framed);
  const int left = framed.left - c.usable.left;
  const int right = c.usable.right - framed.right;
  const int top = framed.top - c.usable.top;
  const int bottom = c.usable.bottom - framed.bottom;
  EXPECT_LE(std::abs(left - right), 1) << left << " left of the frame, " << right << " right";
  EXPECT_LE(std::abs(top - bottom), 1) << top << " above the frame, " << bottom << " below";
}

constexpr FrameExtents kTitleBar{1, 1, 20, 5};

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
        // Panels on the left and at the top: the work area does not start at 0.
        PlaceCase{"PanelsLeftAndTop",
                  Rect::FromSize(48, 30, 1232, 994),
                  {5, 5, 24, 5},
                  Rect::FromSize(344, 296, 640, 480)},
        // Twice the screen and the frame fill the area exactly, and one pixel less
        // of height or width leaves room for the screen at its own size only.
        PlaceCase{"ExactFit", Rect::FromSize(0, 0, 1282, 985), kTitleBar,
                  Rect::FromSize(1, 20, 1280, 960)},
        PlaceCase{"OneRowShort", Rect::FromSize(0, 0, 1282, 984), kTitleBar,
                  Rect::FromSize(321, 259, 640, 480)},
        PlaceCase{"OneColumnShort", Rect::FromSize(0, 0, 1281, 985), kTitleBar,
                  Rect::FromSize(320, 260, 640, 480)},
        // Too small for the screen with its frame: the picture shrinks to fit.
        PlaceCase{"ScreenAndFrameExactFit", Rect::FromSize(0, 0, 642, 505), kTitleBar,
                  Rect::FromSize(1, 20, 640, 480)},
        PlaceCase{"ScreenAndFrameOneRowShort", Rect::FromSize(0, 0, 642, 504), kTitleBar,
                  Rect::FromSize(3, 21, 636, 477)},
        PlaceCase{"SmallerThanTheScreen",
                  Rect::FromSize(0, 0, 640, 400),
                  {},
                  Rect::FromSize(54, 0, 532, 399)},
        PlaceCase{
            "JustTheScreen", Rect::FromSize(0, 0, 640, 480), {}, Rect::FromSize(0, 0, 640, 480)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FrameBetween, IsWhatTheOutermostWindowAddsAroundTheInside) {
  const Rect inside = Rect::FromSize(321, 299, 640, 480);
  const FrameExtents frame = platform::FrameBetween(inside, Rect::FromSize(320, 279, 642, 505));
  EXPECT_EQ((std::array{frame.left, frame.right, frame.top, frame.bottom}),
            (std::array{1, 1, 20, 5}));
  // Not reparented, or an outer window that does not hold the inside: no frame.
  for (const Rect& outer : {inside, Rect::FromSize(330, 279, 642, 505), Rect{}}) {
    const FrameExtents none = platform::FrameBetween(inside, outer);
    EXPECT_EQ((std::array{none.left, none.right, none.top, none.bottom}), (std::array{0, 0, 0, 0}));
  }
}

TEST(FirstRequest, AsksForTheFramesCorner) {
  EXPECT_EQ(platform::FirstRequest(Rect::FromSize(320, 279, 640, 480), kTitleBar),
            (WindowRequest{319, 259, {640, 480}}));
  EXPECT_EQ(platform::FirstRequest(Rect::FromSize(0, 32, 1280, 960), {}),
            (WindowRequest{0, 32, {1280, 960}}));
}

struct AskAgainCase {
  const char* name;
  WindowRequest asked;
  Rect landed;
  Rect wanted;
  FrameExtents frame;
  std::optional<WindowRequest> expected;
  friend void PrintTo(const AskAgainCase& c, std::ostream* out) { *out << c.name; }
};

class AskAgain : public testing::TestWithParam<AskAgainCase> {};

TEST_P(AskAgain, MovesOnceAsTheWindowManagerReadsPositions) {
  const AskAgainCase& c = GetParam();
  EXPECT_EQ(platform::AskAgain(c.asked, c.landed, c.wanted, c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskAgain,
    testing::Values(
        AskAgainCase{"WhereItShouldBe", WindowRequest{319, 259, {640, 480}},
                     Rect::FromSize(320, 279, 640, 480), Rect::FromSize(320, 279, 640, 480),
                     kTitleBar, std::nullopt},
        // A window manager that put the inside where the frame's corner was asked.
        AskAgainCase{"InsideAtTheAskedCorner", WindowRequest{319, 259, {640, 480}},
                     Rect::FromSize(319, 259, 640, 480), Rect::FromSize(320, 279, 640, 480),
                     kTitleBar, WindowRequest{320, 279, {640, 480}}},
        // Room was kept for a frame that never came: larger, and centred.
        AskAgainCase{"NoFrameAfterAll",
                     WindowRequest{312, 248, {640, 480}},
                     Rect::FromSize(312, 248, 640, 480),
                     Rect::FromSize(0, 32, 1280, 960),
                     {},
                     WindowRequest{0, 32, {1280, 960}}},
        // A smaller frame than the room kept for one: larger, at the frame's corner.
        AskAgainCase{"SmallerFrame", WindowRequest{312, 238, {640, 480}},
                     Rect::FromSize(313, 258, 640, 480), Rect::FromSize(1, 20, 1280, 960),
                     FrameExtents{1, 1, 20, 4}, WindowRequest{0, 0, {1280, 960}}},
        // A frame larger than announced: smaller, at the frame's corner.
        AskAgainCase{"LargerFrame", WindowRequest{0, 0, {1280, 960}},
                     Rect::FromSize(5, 24, 1280, 960), Rect::FromSize(325, 292, 640, 480),
                     FrameExtents{5, 5, 24, 5}, WindowRequest{320, 268, {640, 480}}},
        // Framed where it stood by a window manager that started after it: moved
        // as the conventions say, the frame's corner where it is asked.
        AskAgainCase{"FramedWhereItStood", WindowRequest{10, 20, {1280, 960}},
                     Rect::FromSize(15, 35, 1280, 960), Rect::FromSize(10, 32, 1280, 960),
                     FrameExtents{5, 5, 29, 5}, WindowRequest{5, 3, {1280, 960}}}),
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
