// The real program's window, pixel by pixel: the screen at the largest whole scale
// that fits the display, every screen pixel a solid block of its exact colour, and
// the signal head region by region, in each lamp state of one cycle.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

struct ScaleCase {
  const char* name;
  int screen_width;
  int screen_height;
  WindowSize window;  // the largest whole multiple of 640 x 480 that fits
  friend void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }
};

class WindowPictureTest : public testing::TestWithParam<ScaleCase> {};

void ExpectSignalHead(SignalSession& session, const std::string& lit) {
  Faults faults;
  const std::optional<RgbImage> screen = session.CaptureScreen(faults);
  ASSERT_TRUE(screen) << "the window went away";
  CheckSignalHead(*screen, faults);
  EXPECT_TRUE(faults.Empty()) << "with the " << lit << " lamp lit:\n" << faults.Report();
  EXPECT_EQ(LitLampName(LampColours(*screen)), lit);
}

TEST_P(WindowPictureTest, ShowsTheSignalHeadExactlyThroughOneCycle) {
  const ScaleCase& c = GetParam();
  SignalSession session(c.screen_width, c.screen_height);
  const std::optional<WindowSize> size = session.X().SizeOf(session.Window());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, c.window.width);
  EXPECT_EQ(size->height, c.window.height);

  for (const char* lit : {"yellow", "green", "yellow", "red"}) {
    ASSERT_TRUE(session.WaitForLamp(lit, 5s))
        << "the " << lit << " lamp never lit; " << session.DescribeLamps();
    ExpectSignalHead(session, lit);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowPictureTest,
                         testing::Values(ScaleCase{"OneToOne", 800, 600, {640, 480}},
                                         ScaleCase{"Double", 1280, 1024, {1280, 960}}),
                         [](const auto& c) { return std::string(c.param.name); });

// A resized window is repainted at once at the largest whole scale that fits,
// centred with black borders.
TEST(WindowResizeTest, ShowsTheLargestWholeScaleThatFitsWithBlackBorders) {
  SignalSession session(2000, 1500);
  const std::optional<WindowSize> size = session.X().SizeOf(session.Window());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1920);
  EXPECT_EQ(size->height, 1440);
  ASSERT_TRUE(session.WaitForLamp("yellow", 5s)) << session.DescribeLamps();
  ExpectSignalHead(session, "yellow");

  // Right after a change, so that the next tick cannot be what repaints it. 2x
  // fits, with 60 columns of border left and right and 70 rows above and below.
  const std::optional<LampChange> change = session.WaitForChange(3s);
  ASSERT_TRUE(change);
  session.X().Resize(session.Window(), 1400, 1100);
  const auto deadline = SteadyClock::now() + 10s;
  for (;;) {
    Faults faults;
    const std::optional<WindowSize> now = session.X().SizeOf(session.Window());
    ASSERT_TRUE(now);
    std::optional<RgbImage> screen;
    if (now->width == 1400 && now->height == 1100) screen = session.CaptureScreen(faults);
    if (screen) CheckSignalHead(*screen, faults);
    if (screen && faults.Empty()) {
      EXPECT_EQ(LitLampName(LampColours(*screen)), change->lamp)
          << "the resized window was repainted only at the next tick";
      break;
    }
    ASSERT_LT(SteadyClock::now(), deadline) << "after the resize:\n" << faults.Report();
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace
}  // namespace e2e
