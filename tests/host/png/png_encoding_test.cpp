// Animated PNGs read back two ways: libpng, which knows no animation and so must
// show the first frame as the still picture, and a reader here that walks the
// chunks, checks their CRCs and order, inflates each frame with zlib and draws it
// over the frame before, as a browser does.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/base/rect.h"
#include "platform/host/png/png_encoding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::Rect;

std::uint32_t Big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct Frame {
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  int delay_numerator = 0, delay_denominator = 0;
  int dispose = -1, blend = -1;
  Bytes data;  // the compressed image data of the frame
};

struct Animation {
  std::uint32_t width = 0, height = 0;
  std::uint32_t frame_count = 0, plays = 0;
  Bytes palette;
  std::vector<Frame> frames;
  std::vector<std::uint32_t> sequence;  // the sequence numbers in file order
  std::vector<std::string> chunk_order;
};

Animation Parse(const Bytes& file) {
  Animation a;
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(file.size() > 8 && std::equal(signature.begin(), signature.end(), file.begin()));
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = Big32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const std::uint8_t* data = &file[at + 8];
    EXPECT_LE(at + 12 + length, file.size());
    EXPECT_EQ(crc32(0, &file[at + 4], length + 4), Big32(data + length)) << type;
    a.chunk_order.push_back(type);
    if (type == "IHDR") {
      a.width = Big32(data);
      a.height = Big32(data + 4);
      EXPECT_EQ(data[8], 8);  // bits a pixel
      EXPECT_EQ(data[9], 3);  // indexed
    } else if (type == "acTL") {
      a.frame_count = Big32(data);
      a.plays = Big32(data + 4);
    } else if (type == "PLTE") {
      a.palette.assign(data, data + length);
    } else if (type == "fcTL") {
      a.sequence.push_back(Big32(data));
      Frame f;
      f.width = Big32(data + 4);
      f.height = Big32(data + 8);
      f.left = Big32(data + 12);
      f.top = Big32(data + 16);
      f.delay_numerator = data[20] << 8 | data[21];
      f.delay_denominator = data[22] << 8 | data[23];
      f.dispose = data[24];
      f.blend = data[25];
      a.frames.push_back(f);
    } else if (type == "IDAT") {
      EXPECT_EQ(a.frames.size(), 1u) << "the still picture is the first frame";
      if (!a.frames.empty())
        a.frames.back().data.insert(a.frames.back().data.end(), data, data + length);
    } else if (type == "fdAT") {
      a.sequence.push_back(Big32(data));
      if (!a.frames.empty()) {
        a.frames.back().data.insert(a.frames.back().data.end(), data + 4, data + length);
      }
    }
    at += 12 + length;
  }
  return a;
}

// The frame's rows, unfiltered (the encoder writes filter 0 only).
Bytes Inflate(const Frame& f) {
  Bytes raw(static_cast<std::size_t>(f.height) * (1 + f.width));
  uLongf size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &size, f.data.data(), static_cast<uLong>(f.data.size())), Z_OK);
  EXPECT_EQ(size, raw.size());
  Bytes pixels;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const std::size_t row = y * (1 + static_cast<std::size_t>(f.width));
    EXPECT_EQ(raw[row], 0);
    pixels.insert(pixels.end(), raw.begin() + static_cast<long>(row) + 1,
                  raw.begin() + static_cast<long>(row + 1 + f.width));
  }
  return pixels;
}

constexpr int kWidth = 7;
constexpr int kHeight = 5;
const std::vector<platform::Rgb> kColours{{0, 0, 0}, {255, 255, 85}, {0, 170, 0}, {170, 0, 0}};

// A dark picture; then a lamp of colour 1 in a 2 x 2 square; the same lamp in
// colour 2 and a dot of colour 3 apart from it; then the same again unchanged.
Bytes Picture(int step) {
  Bytes p(kWidth * kHeight, 0);
  auto set = [&](int x, int y, std::uint8_t c) { p[static_cast<std::size_t>(y * kWidth + x)] = c; };
  if (step >= 1) {
    const std::uint8_t lamp = step == 1 ? 1 : 2;
    for (int y = 1; y <= 2; ++y)
      for (int x = 2; x <= 3; ++x) set(x, y, lamp);
  }
  if (step >= 2) set(6, 4, 3);
  return p;
}

TEST(AnimatedPng, EachFrameReadsBackWithItsDelayAndOnlyItsChangedRectangle) {
  const std::vector<Bytes> pictures{Picture(0), Picture(1), Picture(2), Picture(2)};
  const std::vector<int> delays{800, 800, 250, 0};
  std::vector<platform::AnimationFrame> frames;
  for (std::size_t i = 0; i < pictures.size(); ++i) frames.push_back({pictures[i], delays[i]});
  const Bytes file = platform::EncodeAnimatedIndexedPng(kWidth, kHeight, frames, kColours);

  const Animation a = Parse(file);
  EXPECT_EQ(a.width, static_cast<std::uint32_t>(kWidth));
  EXPECT_EQ(a.height, static_cast<std::uint32_t>(kHeight));
  EXPECT_EQ(a.frame_count, 4u);
  EXPECT_EQ(a.plays, 0u) << "loops for ever";
  EXPECT_EQ(a.palette, (Bytes{0, 0, 0, 255, 255, 85, 0, 170, 0, 170, 0, 0}));
  const std::vector<std::string> order{"IHDR", "acTL", "PLTE", "fcTL", "IDAT", "fcTL",
                                       "fdAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"};
  EXPECT_EQ(a.chunk_order, order);
  ASSERT_EQ(a.frames.size(), 4u);
  for (std::uint32_t i = 0; i < a.sequence.size(); ++i) EXPECT_EQ(a.sequence[i], i);

  // Where each frame lies: the whole picture, the lamp, the lamp and the dot, and
  // one pixel for a frame that changes nothing.
  const std::vector<Rect> areas{Rect::FromSize(0, 0, 7, 5), Rect::FromSize(2, 1, 2, 2),
                                Rect::FromSize(2, 1, 5, 4), Rect::FromSize(0, 0, 1, 1)};
  Bytes canvas(kWidth * kHeight, 0xFF);
  for (std::size_t n = 0; n < a.frames.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const Frame& f = a.frames[n];
    EXPECT_EQ(f.left, static_cast<std::uint32_t>(areas[n].left));
    EXPECT_EQ(f.top, static_cast<std::uint32_t>(areas[n].top));
    EXPECT_EQ(f.width, static_cast<std::uint32_t>(areas[n].Width()));
    EXPECT_EQ(f.height, static_cast<std::uint32_t>(areas[n].Height()));
    EXPECT_EQ(f.delay_numerator, delays[n]);
    EXPECT_EQ(f.delay_denominator, 1000);
    EXPECT_EQ(f.dispose, 0);
    EXPECT_EQ(f.blend, 0);
    const Bytes pixels = Inflate(f);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(f.width) * f.height);
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x)
        canvas[(f.top + y) * kWidth + f.left + x] = pixels[y * f.width + x];
    EXPECT_EQ(canvas, pictures[n]);
  }

  // libpng sees one still picture: the first frame, in its colours.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(image.width, static_cast<png_uint_32>(kWidth));
  ASSERT_EQ(image.height, static_cast<png_uint_32>(kHeight));
  Bytes expected;
  for (const std::uint8_t i : pictures[0]) {
    expected.insert(expected.end(), {kColours[i].r, kColours[i].g, kColours[i].b});
  }
  EXPECT_EQ(rgb, expected);
}

}  // namespace
