/*
 * Turns raw pixels into a complete PNG in memory. The two public encoders choose the pixel size
 * and colour type, the indexed one also builds the palette, and both pass on to Encode. That
 * compresses the rows with zlib, then appends the signature and the chunks in order through
 * PutChunk. Nothing is kept between calls, and the caller owns the returned bytes.
 */
#include "platform/host/png_encoding.h"

#include <zlib.h>

#include <cassert>
#include <new>

namespace platform {
namespace {

// Most significant byte first, as PNG wants its integers: 640 is appended as 00 00 02 80.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[5],
              const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum starts here: it covers the type and the data but not the length before them, and
  // the length counts the data alone.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

// `pixels`, `bytes_per_pixel` a pixel, as a PNG of colour type `type` with
// `extra` chunks (the palette) before its data.
std::vector<std::uint8_t> Encode(int width, int height, std::span<const std::uint8_t> pixels,
                                 int bytes_per_pixel, std::uint8_t type, const char* extra_type,
                                 const std::vector<std::uint8_t>& extra) {
  const std::size_t row_bytes = static_cast<std::size_t>(bytes_per_pixel) * width;
  assert(pixels.size() == row_bytes * height);
  std::vector<std::uint8_t> raw;
  // Each row takes one byte more than its pixels, for the filter type: 641 bytes for 640 indexed
  // pixels.
  raw.reserve(static_cast<std::size_t>(height) * (1 + row_bytes));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    const auto row = pixels.subspan(static_cast<std::size_t>(y) * row_bytes, row_bytes);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // The worst-case size, so that compress2 cannot run out of room; it then overwrites packed_size
  // with the bytes really used, and the vector is cut to that.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  const int status =
      compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  assert(status == Z_OK);
  packed.resize(packed_size);

  std::vector<std::uint8_t> header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, type, 0, 0, 0});  // 8 bits, deflate, no filter, no interlace

  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(file, "IHDR", header);
  // A palette has to come before the image data that refers to it.
  if (extra_type != nullptr) PutChunk(file, extra_type, extra);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", {});
  return file;
}

}  // namespace

std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb) {
  return Encode(width, height, rgb, 3, 2, nullptr, {});
}

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           std::span<const Rgb> colours) {
  // An index is one byte, so it can name no more than 256 colours.
  assert(!colours.empty() && colours.size() <= 256);
  std::vector<std::uint8_t> palette;
  for (const Rgb& c : colours) palette.insert(palette.end(), {c.r, c.g, c.b});
  return Encode(width, height, indices, 1, 3, "PLTE", palette);
}

}  // namespace platform
