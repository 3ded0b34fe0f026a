// The window checks of the end-to-end tests must catch a wrong picture: a good
// picture passes, and each kind of fault in it is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "tests/e2e/drawn_pictures.h"
#include "tests/e2e/picture_check.h"

namespace e2e {
namespace {

// Draws the screen centred on black at a scale the caller picks, without asking ExpectedPlacement,
// so that a wrong scale can be made as well. The scaled picture must fit the given size.
RgbImage Scaled(const RgbImage& screen, int scale, int width, int height) {
  RgbImage window{width, height,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), kBlack)};
  const int left = (width - kScreenWidth * scale) / 2;
  const int top = (height - kScreenHeight * scale) / 2;
  for (int y = 0; y < kScreenHeight * scale; ++y) {
    for (int x = 0; x < kScreenWidth * scale; ++x) {
      Set(window, left + x, top + y, screen.At(x / scale, y / scale));
    }
  }
  return window;
}

// One way to spoil a good picture in place, and the text its report must then contain.
struct FaultCase {
  const char* name;
  std::function<void(RgbImage&)> break_screen;
  const char* reported;  // a part of the report; empty: no fault
  friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class PictureCheckTest : public testing::TestWithParam<FaultCase> {};

TEST_P(PictureCheckTest, ReportsWhatIsWrong) {
  RgbImage screen = DrawnSignalHead();
  // Spoiled before scaling, so blocks stay solid and the border black: RecoverScreen finds
  // nothing, and the faults come from CheckSignalHead.
  GetParam().break_screen(screen);
  Faults faults;
  const RgbImage recovered = RecoverScreen(Scaled(screen, 2, 1300, 980), faults);
  CheckSignalHead(recovered, faults);
  if (std::string(GetParam().reported).empty()) {
    EXPECT_TRUE(faults.Empty()) << faults.Report();
  } else {
    // The report shows the first eight faults, so the expected one has to be among them; others
    // may stand beside it.
    EXPECT_NE(faults.Report().find(GetParam().reported), std::string::npos) << faults.Report();
  }
}

// The case names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureCheckTest,
    testing::Values(FaultCase{"Good", [](RgbImage&) {}, ""},
                    FaultCase{"RimWithAGap",
                              [](RgbImage& s) {
                                // The rim crosses the centre's row at x = 282 + 50 = 332, inside
                                // this patch, so the fill runs through it beyond the radius. The
                                // extreme pixel goes missing as well, which is a second fault.
                                for (int y = 175; y <= 185; ++y) {
                                  for (int x = 328; x <= 334; ++x) Set(s, x, y, kDarkGray);
                                }
                              },
                              "yellow lamp's rim is open"},
                    FaultCase{"BrightRedForDarkRed",
                              [](RgbImage& s) {
                                // The whole lamp changes evenly, so only the check of the centre
                                // can notice.
                                for (auto& p : s.pixels) p = p == kYellow ? 0xFF5555 : p;
                              },
                              "yellow lamp shows FF5555"},
                    FaultCase{"PixelLeftFromAnEarlierFill",
                              [](RgbImage& s) { Set(s, 300, 200, kBlack); },
                              "(300, 200) is 000000, not FFFF55"},
                    FaultCase{"StrayRimColour", [](RgbImage& s) { Set(s, 210, 150, kLightGray); },
                              "light grey off every rim at (210, 150)"},
                    FaultCase{"HousingOffByOne", [](RgbImage& s) { Set(s, 205, 8, 0x545454); },
                              "(205, 8) is 545454, not 555555"},
                    FaultCase{"PaintOutsideTheHousing",
                              [](RgbImage& s) { Set(s, 202, 100, kDarkGray); },
                              "(202, 100) is 555555, not 000000"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(WindowCheckTest, ReportsBlocksThatAreNotSolidAndBordersThatAreNotBlack) {
  RgbImage window = Scaled(DrawnSignalHead(), 2, 1300, 980);
  // The offset of 1 picks the second pixel of the block, (611, 210); the first stays the
  // reference, so exactly this pixel is reported.
  Set(window, 10 + 2 * 300 + 1, 10 + 2 * 100, kLightGray);  // one pixel of a yellow block
  Set(window, 5, 5, kDarkGray);
  Faults faults;
  RecoverScreen(window, faults);
  EXPECT_NE(faults.Report().find("in the block of screen pixel (300, 100)"), std::string::npos)
      << faults.Report();
  EXPECT_NE(faults.Report().find("border pixel (5, 5) is 555555"), std::string::npos)
      << faults.Report();
}

TEST(WindowCheckTest, APictureAtTheWrongScaleFails) {
  Faults faults;
  // This size calls for scale 2 at (0, 0), but the picture is drawn at scale 1 from (320, 240).
  // The housing's left edge falls at x = 523, in the middle of the block of columns 522 and 523,
  // so blocks are not solid.
  const RgbImage recovered = RecoverScreen(Scaled(DrawnSignalHead(), 1, 1280, 960), faults);
  CheckSignalHead(recovered, faults);
  EXPECT_FALSE(faults.Empty());
}

}  // namespace
}  // namespace e2e
