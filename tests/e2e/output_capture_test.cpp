// Finding the program's screen in a capture of a whole output, and reading the
// captures themselves, on pictures made here: the screen is found at its scale and
// place among other dark grey things, refused at a scale that is not whole, and
// its blocks are checked; PPM files decode to the pixels they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "tests/e2e/drawn_pictures.h"
#include "tests/e2e/output_capture.h"

namespace e2e {
namespace {

// A desktop of a 2000 x 1500 output: a speckled background with dark grey in it,
// a dark grey panel, and a dark grey title bar above the window. `stretch` is the
// screen's size on the output over its size, `left` and `top` where it begins.
RgbImage Desktop(double stretch, int left, int top) {
  RgbImage output{2000, 1500, std::vector<std::uint32_t>(2000 * 1500)};
  for (std::size_t i = 0; i < output.pixels.size(); ++i) {
    output.pixels[i] = i % 7 == 0 ? kDarkGray : 0x8A8580;
  }
  Fill(output, 0, 0, output.width, 32, kDarkGray);
  const int width = static_cast<int>(kScreenWidth * stretch);
  const int height = static_cast<int>(kScreenHeight * stretch);
  Fill(output, left, std::max(0, top - 30), width, 30, kDarkGray);
  const RgbImage screen = DrawnSignalHead();
  for (int y = 0; y < height && top + y < output.height; ++y) {
    for (int x = 0; x < width && left + x < output.width; ++x) {
      Set(output, left + x, top + y,
          screen.At(static_cast<int>(x / stretch), static_cast<int>(y / stretch)));
    }
  }
  return output;
}

struct PlaceCase {
  const char* name;
  double stretch;
  int left;
  int top;
  std::optional<Placement> found;
  const char* note;  // a part of the note when not found
  friend void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
};

class FindScreenTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(FindScreenTest, FindsTheScreenAtAWholeScaleOnly) {
  const PlaceCase& c = GetParam();
  const ScreenSearch search = FindScreen(Desktop(c.stretch, c.left, c.top));
  if (!c.found) {
    EXPECT_FALSE(search.at);
    EXPECT_NE(search.note.find(c.note), std::string::npos) << search.note;
    return;
  }
  ASSERT_TRUE(search.at) << search.note;
  EXPECT_EQ(search.at->scale, c.found->scale);
  EXPECT_EQ(search.at->left, c.found->left);
  EXPECT_EQ(search.at->top, c.found->top);
}

INSTANTIATE_TEST_SUITE_P(
    Places, FindScreenTest,
    testing::Values(PlaceCase{"OneToOne", 1, 103, 86, Placement{1, 103, 86}, ""},
                    PlaceCase{"Double", 2, 7, 33, Placement{2, 7, 33}, ""},
                    PlaceCase{"Triple", 3, 1, 1, Placement{3, 1, 1}, ""},
                    PlaceCase{"AtTheFarCorner", 1, 1360, 1020, Placement{1, 1360, 1020}, ""},
                    PlaceCase{"NotWhole", 1.5, 40, 60, std::nullopt, "no housing at a whole scale"},
                    PlaceCase{"CutByTheEdge", 2, 1000, 500, std::nullopt, "leaves the capture"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ScreenAtTest, RecoversASolidScreenAndReportsABlockThatIsNot) {
  RgbImage output = Desktop(3, 50, 40);
  const ScreenSearch search = FindScreen(output);
  ASSERT_TRUE(search.at) << search.note;
  Faults clean;
  const RgbImage screen = ScreenAt(output, *search.at, clean);
  CheckSignalHead(screen, clean);
  EXPECT_TRUE(clean.Empty()) << clean.Report();
  EXPECT_EQ(LitLampName(LampColours(screen)), "yellow");

  // One physical pixel of screen pixel (400, 300), not its block's first.
  Set(output, 50 + 400 * 3 + 2, 40 + 300 * 3 + 1, kDarkGray);
  Faults faults;
  ScreenAt(output, *search.at, faults);
  EXPECT_NE(faults.Report().find("capture pixel (1252, 941) is 555555 in the block of screen "
                                 "pixel (400, 300), which is 000000"),
            std::string::npos)
      << faults.Report();
}

struct PpmCase {
  const char* name;
  std::string bytes;
  const char* error;  // a part of the error; empty: decodes to two pixels
  friend void PrintTo(const PpmCase& c, std::ostream* out) { *out << c.name; }
};

class PpmTest : public testing::TestWithParam<PpmCase> {};

TEST_P(PpmTest, ReadsBinaryPpmAndRefusesTheRest) {
  const PpmCase& c = GetParam();
  std::string error;
  const std::optional<RgbImage> image = ParsePpm(c.bytes, error);
  if (std::string(c.error).empty()) {
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{0xAA0000, 0xFFFF55}));
  } else {
    EXPECT_FALSE(image);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PpmTest,
    testing::Values(
        PpmCase{"Plain", std::string("P6\n2 1\n255\n\xAA\0\0\xFF\xFF\x55", 17), ""},
        PpmCase{"Comment", std::string("P6 # grim\n2 1 255 \xAA\0\0\xFF\xFF\x55", 25), ""},
        PpmCase{"Ascii", "P3\n2 1\n255\n170 0 0 255 255 85\n", "not a binary PPM"},
        PpmCase{"Deep", "P6\n2 1\n65535\n", "maximum value 65535"},
        PpmCase{"CutShort", std::string("P6\n2 1\n255\n\xAA\0\0\xFF", 15), "cut short"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
