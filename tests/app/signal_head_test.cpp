// The picture of the signal head to the pixel, region by region, and the lamp
// painting that changes only the inside of one rim.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>

#include "app/signal_head.h"
#include "platform/graphics.h"
#include "platform/graphics/graphics_state.h"
#include "tests/support/open_screen.h"
#include "tests/support/reference_fill.h"

namespace {

using platform::LiveScreen;
using platform::Rect;
using platform::Screen;
using platform::ScreenHeight;
using platform::ScreenWidth;
using testing_support::Index;
using testing_support::Mask;

// Checks the drawn signal head by reading pixels back from the live screen. The fixture opens a
// screen and draws the head before each of its tests, and the tests then compare pixels with two
// masks: the rim, found by its colour, and the inside, found by spreading out from the lamp's
// centre. Painting tests take the inside mask and a copy of the screen first, then paint and
// compare, since the live screen changes in place. The last test uses no open screen and expects
// drawing to end the run.
constexpr Rect kHousing{203, 7, 358, 353};
constexpr int kCentreX = 282;
constexpr int kCentreY[] = {70, 180, 290};
constexpr std::uint8_t kLit[] = {Red, Yellow, Green};

// A square of 101 by 101 pixels with both edges included. For lamp 0 it runs from 232,20 to
// 332,120; lamp 1 starts at row 130, so the boxes do not overlap and a rim mask holds one lamp
// only.
Rect RimBox(int lamp) {
  return {kCentreX - 50, kCentreY[lamp] - 50, kCentreX + 50, kCentreY[lamp] + 50};
}

// The light grey pixels of one lamp's rim.
Mask Rim(const Screen& screen, int lamp) {
  // Light grey anywhere in the box counts, so a stray mark inside or outside the circle gets into
  // the mask and fails the radius check later.
  Mask rim(ScreenWidth * ScreenHeight);
  const Rect box = RimBox(lamp);
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) rim[Index(x, y)] = screen.At(x, y) == LightGray;
  return rim;
}

// What a boundary fill from the lamp's centre must reach: its inside.
Mask Inside(const Screen& screen, int lamp) {
  // Only light grey stops the spread, whatever colour the lamp has. A gap in the rim would let the
  // mask run out into the housing, which the closed-circle test detects by distance.
  return testing_support::Reach4(screen, platform::WholeScreen, kCentreX, kCentreY[lamp],
                                 LightGray);
}

class SignalHead : public testing_support::OpenScreen {
 protected:
  void SetUp() override {
    OpenScreen::SetUp();
    DrawSignalHead();
  }
};

TEST_F(SignalHead, OutsideTheHousingIsBlack) {
  const Screen& screen = LiveScreen();
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      if (!kHousing.Contains(x, y)) {
        ASSERT_EQ(screen.At(x, y), Black) << x << "," << y;
      }
    }
  }
}

TEST_F(SignalHead, HousingRimsAndDarkInsides) {
  const Screen& screen = LiveScreen();
  // The three lamps are merged into two masks, so that one pass over the housing can decide the
  // colour wanted at every pixel.
  Mask rims(ScreenWidth * ScreenHeight);
  Mask insides(ScreenWidth * ScreenHeight);
  for (int lamp = 0; lamp < 3; ++lamp) {
    const Mask rim = Rim(screen, lamp);
    const Mask inside = Inside(screen, lamp);
    for (std::size_t i = 0; i < rim.size(); ++i) {
      if (rim[i]) rims[i] = true;
      if (inside[i]) insides[i] = true;
    }
  }
  for (int y = kHousing.top; y <= kHousing.bottom; ++y) {
    for (int x = kHousing.left; x <= kHousing.right; ++x) {
      // A pixel in neither mask must be dark grey, so the housing's own edge and the space between
      // the lamps are checked as well.
      const std::uint8_t want = rims[Index(x, y)]      ? LightGray
                                : insides[Index(x, y)] ? Black
                                                       : DarkGray;
      ASSERT_EQ(screen.At(x, y), want) << x << "," << y;
    }
  }
}

// The parameter comes through WithParamInterface because SignalHead already brings in
// testing::Test; TestWithParam would add it a second time.
class SignalHeadRim : public SignalHead, public testing::WithParamInterface<int> {};

TEST_P(SignalHeadRim, IsAClosedCircleOfRadius50) {
  const int lamp = GetParam();
  const int cy = kCentreY[lamp];
  const Screen& screen = LiveScreen();
  const Mask rim = Rim(screen, lamp);
  // Extremes exactly 50 away; every pixel within a pixel of the circle.
  for (const auto& [x, y] : {std::pair{kCentreX - 50, cy},
                             {kCentreX + 50, cy},
                             {kCentreX, cy - 50},
                             {kCentreX, cy + 50}})
    EXPECT_EQ(screen.At(x, y), LightGray) << x << "," << y;
  int count = 0;
  const Rect box = RimBox(lamp);
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      if (!rim[Index(x, y)]) continue;
      ++count;
      // The distance from the centre may differ from 50 by at most 1, which allows for rounding to
      // whole pixels.
      ASSERT_LE(std::abs(std::hypot(x - kCentreX, y - cy) - 50), 1.0) << x << "," << y;
      // Mirrors the pixel about the centre column: x = 232 gives 2 * 282 - 232 = 332.
      ASSERT_EQ(screen.At(2 * kCentreX - x, y), LightGray) << "not symmetric at " << x << "," << y;
      ASSERT_EQ(screen.At(x, 2 * cy - y), LightGray) << "not symmetric at " << x << "," << y;
    }
  }
  EXPECT_GT(count, 280);  // about 2 pi 50 / sqrt 2 at the least
  // Closed: the inside reaches to within a pixel of the rim and never past it.
  const Mask inside = Inside(screen, lamp);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      // Pixels from 48.5 up to just under 50 may belong to the rim or to the inside. One offset by
      // 30,40 is exactly 50 away and must not be inside; one offset by 48,0 must be.
      const double r = std::hypot(x - kCentreX, y - cy);
      if (inside[Index(x, y)]) {
        ASSERT_LT(r, 50.0) << "the inside leaks at " << x << "," << y;
      }
      if (r < 48.5) {
        ASSERT_TRUE(inside[Index(x, y)]) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lamps, SignalHeadRim, testing::Values(0, 1, 2));

TEST_F(SignalHead, RimsAreIdenticalUpToTranslation) {
  const Screen& screen = LiveScreen();
  const Mask top = Rim(screen, 0);
  for (int lamp = 1; lamp < 3; ++lamp) {
    const Mask rim = Rim(screen, lamp);
    // 110 rows for lamp 1 and 220 for lamp 2. The loop bound keeps y + shift on the screen.
    const int shift = kCentreY[lamp] - kCentreY[0];
    for (int y = 0; y + shift < ScreenHeight; ++y)
      for (int x = 0; x < ScreenWidth; ++x)
        ASSERT_EQ(rim[Index(x, y + shift)], top[Index(x, y)]) << lamp << ": " << x << "," << y;
  }
}

// Checks the settings that drawing the head leaves behind, which are what later graphics calls
// start from.
TEST_F(SignalHead, LeavesSolidBlackFillAndLightGreyDrawing) {
  const auto& settings = platform::CurrentGraphicsSettings();
  EXPECT_EQ(settings.fill_pattern, SolidFill);
  EXPECT_EQ(settings.fill.colour, Black);
  EXPECT_TRUE(settings.fill.Solid());
  EXPECT_EQ(settings.colour, LightGray);
}

struct PaintCase {
  int lamp;
  std::uint8_t colour;
};

class PaintLamps : public SignalHead, public testing::WithParamInterface<PaintCase> {};

TEST_P(PaintLamps, ChangeOnlyTheInsideOfTheirRim) {
  const auto [lamp, colour] = GetParam();
  // The other lamps lit, so that a fill that strays into them shows.
  for (int other = 0; other < 3; ++other)
    if (other != lamp) PaintLamp(static_cast<std::int16_t>(other), kLit[other]);
  // A copy, because LiveScreen() gives the screen that the paint is about to change.
  const auto before = std::make_unique<Screen>(LiveScreen());
  const Mask inside = Inside(*before, lamp);

  PaintLamp(static_cast<std::int16_t>(lamp), colour);
  const Screen& after = LiveScreen();
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      ASSERT_EQ(after.At(x, y), inside[Index(x, y)] ? colour : before->At(x, y)) << x << "," << y;
  const auto& settings = platform::CurrentGraphicsSettings();
  EXPECT_EQ(settings.fill_pattern, SolidFill);
  // For the black cases this is the check that shows a paint took place: the inside was black
  // already, and lighting the other lamps had left another fill colour.
  EXPECT_EQ(settings.fill.colour, colour);
  EXPECT_EQ(settings.colour, LightGray);
}

// White and dark grey are not lamp colours in kLit; dark grey is also the housing's colour, so the
// rim alone separates the two areas.
INSTANTIATE_TEST_SUITE_P(LampsAndColours, PaintLamps,
                         testing::Values(PaintCase{0, Black}, PaintCase{0, Red},
                                         PaintCase{1, Black}, PaintCase{1, Yellow},
                                         PaintCase{2, Black}, PaintCase{2, Green},
                                         PaintCase{1, White}, PaintCase{2, DarkGray}),
                         [](const auto& test) {
                           // to_string turns the colour into digits, where streaming a uint8_t
                           // would give a character.
                           return std::to_string(test.param.lamp) + "_colour" +
                                  std::to_string(test.param.colour);
                         });

TEST_F(SignalHead, AlternatingPaintsRecolourTheWholeInsideEveryTime) {
  for (int lamp = 0; lamp < 3; ++lamp) {
    const Mask inside = Inside(LiveScreen(), lamp);
    for (int round = 0; round < 8; ++round) {
      // Even rounds light the lamp and odd ones darken it, so round 7 leaves it black before the
      // next lamp's turn.
      const std::uint8_t colour = round % 2 == 0 ? kLit[lamp] : Black;
      PaintLamp(static_cast<std::int16_t>(lamp), colour);
      const Screen& screen = LiveScreen();
      // Relies on masks and screen pixels sharing one index order.
      for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i]) {
          ASSERT_EQ(screen.pixels[i], colour) << "lamp " << lamp << " round " << round;
        }
      }
      // An unchanged mask shows that the paint left the rim whole; a damaged rim would let the
      // next fill spread.
      ASSERT_EQ(Inside(screen, lamp), inside);
    }
  }
}

TEST_F(SignalHead, LampIndexOutsideTheTableDrawsNothing) {
  // Leaves yellow as the fill colour, so that a green set by a rejected index would show in the
  // settings as well as in the pixels.
  PaintLamp(1, Yellow);
  const auto before = std::make_unique<Screen>(LiveScreen());
  const platform::GraphicsSettings settings = platform::CurrentGraphicsSettings();
  // The nearest indices on both sides of the table, then the limits of a 16-bit integer.
  for (const std::int16_t lamp : {-1, 3, 32767, -32768}) {
    PaintLamp(lamp, Green);
    EXPECT_EQ(LiveScreen().pixels, before->pixels) << lamp;
    EXPECT_EQ(platform::CurrentGraphicsSettings().fill.colour, settings.fill.colour) << lamp;
    EXPECT_EQ(platform::CurrentGraphicsSettings().fill_pattern, settings.fill_pattern) << lamp;
  }
}

// A plain TEST without the fixture, so no screen has been opened when the drawing calls are made.
TEST(SignalHeadWithoutGraphics, EndsWithTheNotInitialisedReport) {
  testing_support::MemoryRun run;
  // A lamp index outside the table makes no graphics call, so it cannot end the run.
  PaintLamp(3, Red);
  try {
    DrawSignalHead();
    // Reached only if drawing returns normally. FAIL records the failure and leaves the test, so
    // the handler below sees only the end of the run.
    FAIL() << "drew without graphics";
  } catch (const platform::RunEnded& ended) {
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.message, "BGI Error: Graphics not initialized (use InitGraph)\n");
  }
  for (const std::uint8_t pixel : LiveScreen().pixels) ASSERT_EQ(pixel, Black);
  EXPECT_EQ(run.host.OpenCount(), 0);
  // An index inside the table does reach the graphics calls, so here PaintLamp ends the run too,
  // unlike the call with index 3 above.
  try {
    PaintLamp(0, Red);
    FAIL() << "painted without graphics";
  } catch (const platform::RunEnded& ended) {
    EXPECT_EQ(ended.status, 1);
  }
}

}  // namespace
