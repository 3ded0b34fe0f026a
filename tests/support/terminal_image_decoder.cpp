/*
 * Decodes the images a program sends to a terminal, as Kitty graphics commands, sixels or iTerm2
 * files, back into pixels, and fails the running test where the stream breaks the rules expected
 * of it. For Kitty, Feed cuts the bytes into commands, Command joins the chunks of one transfer in
 * keys_ and payload_, and Run applies the finished command to `images`, which lasts from one call
 * to the next. The sixel and iTerm2 painters keep no state and draw straight onto the caller's
 * canvas. Some failed checks are recorded and decoding goes on, while those that would make the
 * next steps meaningless return early.
 */
#include "tests/support/terminal_image_decoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace testing_support {

// Each character adds 6 bits and a byte leaves as soon as 8 are there. For "TWE=" the values 19,
// 22 and 4 give 77 with 4 bits left over, then 97, and the '=' ends it. Bits already used stay in
// the upper part of `bits` and are masked off. A character outside the alphabet fails the test and
// gives an empty result.
std::vector<std::uint8_t> FromBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t v = digits.find(c);
    if (v == std::string_view::npos) {
      ADD_FAILURE() << "not base64: " << c;
      return {};
    }
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count & 0xFF));
    }
  }
  return out;
}

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& data, std::size_t size) {
  // The spare byte shows data that is too long: where 12 bytes are expected, a 13th makes `got`
  // differ, and still more makes uncompress fail. The result has `size` bytes even after a
  // failure, so it can be indexed by the image's width and height.
  std::vector<std::uint8_t> out(size + 1);
  uLongf got = static_cast<uLongf>(out.size());
  const int status = uncompress(out.data(), &got, data.data(), static_cast<uLong>(data.size()));
  EXPECT_EQ(status, Z_OK);
  EXPECT_EQ(got, size) << "the data is not the size the keys give";
  out.resize(size);
  return out;
}

void KittyImages::Feed(std::string_view bytes, int column, int row) {
  while (!bytes.empty()) {
    ASSERT_TRUE(bytes.starts_with("\x1b_G")) << "bytes outside a graphics command";
    const std::size_t end = bytes.find("\x1b\\");
    ASSERT_NE(end, std::string_view::npos) << "graphics command without its end";
    Command(bytes.substr(3, end - 3), column, row);
    bytes.remove_prefix(end + 2);
  }
  EXPECT_FALSE(Unfinished()) << "a command left unfinished";
}

// Images of equal z keep the order in which `images` gives them. The pointers lead into `images`,
// so they must not be used after a command that deletes those entries.
std::vector<const KittyImage*> KittyImages::ByHeight() const {
  std::vector<const KittyImage*> out;
  for (const auto& [id, image] : images) out.push_back(&image);
  std::stable_sort(out.begin(), out.end(),
                   [](const KittyImage* a, const KittyImage* b) { return a->z < b->z; });
  return out;
}

namespace {

// A missing key counts as 0, and a value that does not start with a number throws from stoi. The
// map is not const because operator[] is used on it.
int Number(std::map<std::string, std::string>& keys, const char* key) {
  return keys.count(key) != 0 ? std::stoi(keys[key]) : 0;
}

// A key's value, "" when the command has none; the keys stay as they were.
std::string Value(const std::map<std::string, std::string>& keys, const char* key) {
  const auto found = keys.find(key);
  return found != keys.end() ? found->second : "";
}

}  // namespace

void KittyImages::Command(std::string_view body, int column, int row) {
  const std::size_t semicolon = body.find(';');
  std::map<std::string, std::string> keys;
  // Without a semicolon substr takes the whole body, so "a=d,d=A" is read as two keys and an empty
  // payload. If a key comes twice, the later value wins.
  std::string_view control = body.substr(0, semicolon);
  while (!control.empty()) {
    const std::size_t comma = control.find(',');
    const std::string_view pair = control.substr(0, comma);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      ADD_FAILURE() << "a key without a value: " << pair;
      return;
    }
    keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
    control = comma == std::string_view::npos ? "" : control.substr(comma + 1);
  }
  const std::string_view payload =
      semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1);
  EXPECT_LE(payload.size(), 4096U);
  // Deleting everything draws no reply; every other command asks for none.
  const bool delete_all = Value(keys, "a") == "d" && Value(keys, "d") == "A" && keys_.empty();
  if (!delete_all) {
    EXPECT_EQ(Value(keys, "q"), "2") << "a part asks for a reply: " << body.substr(0, 80);
  }
  const bool more = Value(keys, "m") == "1";
  // keys_ that are not empty mean a transfer is under way; the first chunk's keys then stand for
  // the whole command.
  if (!keys_.empty()) {
    // A later chunk carries nothing but m and q.
    EXPECT_EQ(keys.size(), 2U) << body.substr(0, 80);
  } else {
    keys_ = keys;
  }
  if (more) {
    // Chunks before the last must hold whole groups of four characters. FromBase64 stops at the
    // first '=', so padding in the middle would cut off the rest of the image.
    EXPECT_EQ(payload.size() % 4, 0U);
  }
  payload_ += payload;
  if (more) return;
  const std::map<std::string, std::string> command = std::move(keys_);
  const std::string data = std::move(payload_);
  // A moved-from map or string has no promised content, and the next command counts as a first
  // chunk only if keys_ is empty, so both are cleared before Run.
  keys_.clear();
  payload_.clear();
  Run(command, data, column, row);
}

// The keys are taken by value, since looking one up with operator[] adds it, with an empty value,
// when it is missing.
void KittyImages::Run(std::map<std::string, std::string> keys, const std::string& payload,
                      int column, int row) {
  const std::uint32_t id = static_cast<std::uint32_t>(Number(keys, "i"));
  const std::string action = keys["a"];
  if (action == "d") {
    if (keys["d"] == "A") {
      images.clear();
      return;
    }
    EXPECT_EQ(keys["d"], "I") << "deletes images by id or all";
    EXPECT_EQ(images.count(id), 1U) << "a deletion of an image that is not there";
    images.erase(id);
    return;
  }
  if (action != "T") {
    ADD_FAILURE() << "a graphics command a=" << action << ": only whole images are sent";
    return;
  }
  EXPECT_EQ(keys["f"], "24") << "RGB";
  EXPECT_EQ(keys["o"], "z") << "compressed";
  const int width = Number(keys, "s");
  const int height = Number(keys, "v");
  // The expectations above do not stop the function; this test does, before a size that makes no
  // sense reaches Inflate.
  if (keys["f"] != "24" || keys["o"] != "z" || width <= 0 || height <= 0) {
    ADD_FAILURE() << "an image of " << width << " x " << height;
    return;
  }
  EXPECT_EQ(images.count(id), 0U) << "an image of that id is still there";
  EXPECT_EQ(keys["C"], "1") << "the cursor would move";
  EXPECT_EQ(keys.count("c") + keys.count("r"), 0U) << "the terminal would scale it";
  // RGB takes three bytes a pixel, so 2 x 3 pixels must inflate to 18. If the id is still in use,
  // the failure has been recorded and the new image replaces the old one.
  images[id] = {
      width,  height, Inflate(FromBase64(payload), static_cast<std::size_t>(width) * height * 3),
      column, row,    Number(keys, "z")};
}

// Gives a colour in the form in which PaintSixelData stores its registers, so the two can be
// compared. Rounding to whole percents merges neighbours: 127 and 128 both become 50.
std::uint32_t PercentOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto p = [](std::uint8_t c) { return static_cast<int>(std::lround(c * 100.0 / 255.0)); };
  return Percent(p(r), p(g), p(b));
}

namespace {

// Takes the digits off the front of the caller's view: "12;5" gives 12 and leaves ";5". With no
// digit there it returns 0 and takes nothing, so the separator is left for the caller to skip.
int ReadNumber(std::string_view& s) {
  int n = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    n = n * 10 + (s.front() - '0');
    s.remove_prefix(1);
  }
  return n;
}

// Paints the pixels after the introducer; the caller checks its parameters.
void PaintSixelData(std::string_view s, SixelCanvas& canvas, int left, int top, int& width,
                    int& height) {
  // The registers start empty for each image, so a colour has to be defined in the same image
  // before it paints.
  std::map<int, std::uint32_t> registers;
  int colour = 0, x = 0, band = 0;
  while (!s.empty()) {
    const char c = s.front();
    s.remove_prefix(1);
    // The size comes as aspect ratio, width and height: 1;1;120;60 after the quote means 120 x 60.
    // Until then the width is -1, which the check before painting catches.
    if (c == '"') {
      const int pan = ReadNumber(s);
      s.remove_prefix(1);
      const int pad = ReadNumber(s);
      s.remove_prefix(1);
      width = ReadNumber(s);
      s.remove_prefix(1);
      height = ReadNumber(s);
      EXPECT_EQ(pan, 1);
      EXPECT_EQ(pad, 1);
    } else if (c == '#') {
      // "#3" selects register 3, while "#3;2;100;0;0" also sets it to full red. Each turn of the
      // loop below skips one ';' and reads one percentage.
      colour = ReadNumber(s);
      if (!s.empty() && s.front() == ';') {
        s.remove_prefix(1);
        ASSERT_EQ(ReadNumber(s), 2) << "colours are given as RGB";
        int rgb[3];
        for (int& v : rgb) {
          s.remove_prefix(1);
          v = ReadNumber(s);
        }
        registers[colour] = Percent(rgb[0], rgb[1], rgb[2]);
      }
    } else if (c == '$') {
      // Going back to the left edge of the same band lets another colour be painted over it; '-'
      // moves on to the next six rows.
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else {
      int count = 1;
      char sixel = c;
      // A repeat such as "!5~" paints five columns of six pixels; without it the count stays 1.
      if (c == '!') {
        count = ReadNumber(s);
        ASSERT_FALSE(s.empty());
        sixel = s.front();
        s.remove_prefix(1);
      }
      ASSERT_TRUE(sixel >= '?' && sixel <= '~') << "not a sixel: " << int{sixel};
      // The lowest bit is the top row of the band: 'A' is 65 - 63 = 2, so just the second row is
      // painted.
      const int bits = sixel - '?';
      ASSERT_GE(width, 0) << "no size given before the pixels";
      for (int bit = 0; bit < 6; ++bit) {
        // A clear bit leaves the pixel as it was, which lets several colours share a band. It also
        // skips the height check, so the last band may reach below the image as long as nothing is
        // painted there.
        if ((bits >> bit & 1) == 0) continue;
        const int y = band + bit;
        ASSERT_LT(y, height) << "painted below the image";
        ASSERT_LE(x + count, width) << "painted right of the image";
        ASSERT_EQ(registers.count(colour), 1U) << "register " << colour << " not set";
        for (int i = 0; i < count; ++i) {
          const int cx = left + x + i, cy = top + y;
          ASSERT_TRUE(cx < canvas.width && cy < canvas.height) << "off the picture";
          canvas.pixels[static_cast<std::size_t>(cy) * canvas.width + cx] = registers[colour];
        }
      }
      x += count;
    }
  }
}

}  // namespace

// Returns the size in pixels that the image declares, or -1 for both when it fails before one is
// read. An assertion that fails while painting ends PaintSixelData alone, so the size read so far
// still comes back.
std::pair<int, int> PaintSixel(std::string_view s, SixelCanvas& canvas, int left, int top) {
  int width = -1, height = -1;
  if (!s.starts_with("\x1bP") || !s.ends_with("\x1b\\")) {
    ADD_FAILURE() << "not a sixel image";
    return {width, height};
  }
  s.remove_prefix(2);
  std::vector<int> params;
  while (!s.empty() && s.front() != 'q') {
    params.push_back(ReadNumber(s));
    if (!s.empty() && s.front() == ';') {
      s.remove_prefix(1);
    } else if (!s.empty() && s.front() != 'q') {
      ADD_FAILURE() << "a device control string that is no sixel image";
      return {width, height};
    }
  }
  if (s.empty() || params.size() < 2) {
    ADD_FAILURE() << "a sixel image without its parameters";
    return {width, height};
  }
  s.remove_prefix(1);
  EXPECT_EQ(params[1], 1) << "unpainted pixels would take the background";
  // The terminator has to go before painting, as its ESC would be taken for a sixel and fail.
  s.remove_suffix(2);
  PaintSixelData(s, canvas, left, top, width, height);
  return {width, height};
}

// Unlike PaintSixel, returns the size in cells, and {-1, -1} after a failure that stops it.
std::pair<int, int> PaintIterm2(std::string_view s, SixelCanvas& canvas, int left, int top,
                                int cell_width, int cell_height) {
  const std::string_view prefix = "\x1b]1337;File=inline=1;";
  const std::pair<int, int> none{-1, -1};
  if (!s.starts_with(prefix) || !s.ends_with("\x07")) {
    ADD_FAILURE() << "not an iTerm2 image";
    return none;
  }
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) {
    ADD_FAILURE() << "an iTerm2 image without its data";
    return none;
  }
  std::map<std::string, int> keys;
  for (std::string_view rest = s.substr(prefix.size(), colon - prefix.size()); !rest.empty();) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      ADD_FAILURE() << "a key without a value: " << pair;
      return none;
    }
    keys[std::string(pair.substr(0, equals))] = std::stoi(std::string(pair.substr(equals + 1)));
    // The last pair has no ';' after it, so the step is capped at what is left.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  EXPECT_EQ(keys["preserveAspectRatio"], 0);
  // The data runs from after the colon to before the closing BEL: with 100 bytes and the colon at
  // 59 these are the 39 bytes from 60 to 98.
  std::vector<std::uint8_t> png = FromBase64(s.substr(colon + 1, s.size() - colon - 2));
  EXPECT_EQ(static_cast<std::size_t>(keys["size"]), png.size());

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << image.message;
    return none;
  }
  // The format is set between the two libpng calls, because PNG_IMAGE_SIZE and the final read
  // depend on it. A return added between them would have to call png_image_free.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
    return none;
  }
  // With cells of 8 x 16, an image said to cover 10 x 3 cells has to be 80 x 48 pixels.
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // Stretched over the cells it names, which must be its own size.
  if (width != keys["width"] * cell_width || height != keys["height"] * cell_height) {
    ADD_FAILURE() << "a " << width << " x " << height << " image stretched over " << keys["width"]
                  << " x " << keys["height"] << " cells";
    return none;
  }
  // The whole rectangle is checked before the first pixel is written, so an image that does not
  // fit leaves the canvas untouched.
  if (left < 0 || top < 0 || left + width > canvas.width || top + height > canvas.height) {
    ADD_FAILURE() << "an iTerm2 image off the picture";
    return none;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Pixels are packed as red, green and blue bytes, so 0x10, 0x20, 0x30 becomes 0x102030;
      // sixel painting stores what Percent makes of its percentages instead.
      canvas.pixels[static_cast<std::size_t>(top + y) * canvas.width + left + x] =
          static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
  }
  return {keys["width"], keys["height"]};
}

}  // namespace testing_support
