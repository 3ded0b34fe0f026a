// Finding the program's screen in a capture of a whole output, and reading the
// captures themselves, on pictures made here: the screen is found at its scale and
// place among other dark grey things, refused at a scale that is not whole, and
// its blocks are checked; PPM and PNG files decode to the pixels they hold.
#include <gtest/gtest.h>
#include <zlib.h>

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

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, 0);  // the reader does not check sums
}

// The PNG filter predictors, written from their definitions.
int Predict(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2;
    case 4: {
      const int p = a + b - c;
      const int pa = std::abs(p - a);
      const int pb = std::abs(p - b);
      const int pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default:
      return 0;
  }
}

// `image` as a PNG of `channels` (3 or 4, alpha 0x80), row y filtered with filter
// y % 5, the IDAT split in two chunks.
std::vector<std::uint8_t> EncodePng(const RgbImage& image, int channels, int depth = 8,
                                    int interlace = 0) {
  const std::size_t stride = static_cast<std::size_t>(image.width * channels);
  std::vector<std::uint8_t> plain(stride * static_cast<std::size_t>(image.height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint32_t p = image.pixels[i];
    std::uint8_t* out = plain.data() + i * static_cast<std::size_t>(channels);
    out[0] = static_cast<std::uint8_t>(p >> 16);
    out[1] = static_cast<std::uint8_t>(p >> 8);
    out[2] = static_cast<std::uint8_t>(p);
    if (channels == 4) out[3] = 0x80;
  }
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < image.height; ++y) {
    const int filter = y % 5;
    raw.push_back(static_cast<std::uint8_t>(filter));
    const std::uint8_t* row = plain.data() + static_cast<std::size_t>(y) * stride;
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    const std::size_t c = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= c ? row[i - c] : 0;
      const int b = up ? up[i] : 0;
      const int d = up && i >= c ? up[i - c] : 0;
      raw.push_back(static_cast<std::uint8_t>(row[i] - Predict(filter, a, b, d)));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);

  std::vector<std::uint8_t> header;
  PutBig32(header, static_cast<std::uint32_t>(image.width));
  PutBig32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(),
                {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(channels == 3 ? 2 : 6),
                 0, 0, static_cast<std::uint8_t>(interlace)});
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(file, "IHDR", header);
  PutChunk(file, "bKGD", {0, 0, 0, 0, 0, 0});
  const auto half = packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2);
  PutChunk(file, "IDAT", {packed.begin(), half});
  PutChunk(file, "IDAT", {half, packed.end()});
  PutChunk(file, "IEND", {});
  return file;
}

// Pixels drawn from a few evenly spaced levels, so that neighbours often differ
// and the Paeth predictor often meets ties, which it must break in its order.
RgbImage Varied() {
  RgbImage image{16, 40, {}};
  std::uint32_t state = 12345;
  auto level = [&] {
    state = state * 1103515245 + 12345;
    return (state >> 16) % 5 * 60;
  };
  for (int i = 0; i < image.width * image.height; ++i) {
    const std::uint32_t red = level();
    const std::uint32_t green = level();
    image.pixels.push_back(red << 16 | green << 8 | level());
  }
  return image;
}

TEST(PngTest, DecodesEveryRowFilterInRgbAndRgba) {
  const RgbImage image = Varied();
  for (const int channels : {3, 4}) {
    std::string error;
    const std::optional<RgbImage> decoded = DecodePng(EncodePng(image, channels), error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width, image.width);
    EXPECT_EQ(decoded->height, image.height);
    EXPECT_EQ(decoded->pixels, image.pixels) << channels << " channels";
  }
}

TEST(PngTest, RefusesWhatItCannotRead) {
  const RgbImage image = Varied();
  std::string error;
  EXPECT_FALSE(DecodePng(EncodePng(image, 3, 16), error));
  EXPECT_NE(error.find("depth 16"), std::string::npos) << error;
  EXPECT_FALSE(DecodePng(EncodePng(image, 3, 8, 1), error));
  EXPECT_NE(error.find("interlace 1"), std::string::npos) << error;

  std::vector<std::uint8_t> cut = EncodePng(image, 3);
  cut.resize(cut.size() - 40);
  EXPECT_FALSE(DecodePng(cut, error));
  EXPECT_NE(error.find("do not inflate"), std::string::npos) << error;
}

}  // namespace
}  // namespace e2e
