#include "platform/host/png/png_encoding.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <new>

#include "platform/base/rect.h"

namespace platform {
namespace {

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[5],
              const std::vector<std::uint8_t>& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

// The rectangle `area` of `pixels` (a `stride`-byte row each, pixels of
// `bytes_per_pixel` bytes), as zlib-compressed PNG image data.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> pixels, std::size_t stride,
                                  int bytes_per_pixel, const Rect& area) {
  const std::size_t row_bytes = static_cast<std::size_t>(bytes_per_pixel) * area.Width();
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(area.Height()) * (1 + row_bytes));
  for (int y = area.top; y <= area.bottom; ++y) {
    raw.push_back(0);  // no filter
    const auto row = pixels.subspan(static_cast<std::size_t>(y) * stride +
                                        static_cast<std::size_t>(bytes_per_pixel) * area.left,
                                    row_bytes);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  const int status =
      compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  assert(status == Z_OK);
  packed.resize(packed_size);
  return packed;
}

std::vector<std::uint8_t> Signature() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

std::vector<std::uint8_t> Header(int width, int height, std::uint8_t type) {
  std::vector<std::uint8_t> header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, type, 0, 0, 0});  // 8 bits, deflate, no filter, no interlace
  return header;
}

std::vector<std::uint8_t> PaletteBytes(std::span<const Rgb> colours) {
  assert(!colours.empty() && colours.size() <= 256);
  std::vector<std::uint8_t> palette;
  for (const Rgb& c : colours) palette.insert(palette.end(), {c.r, c.g, c.b});
  return palette;
}

// `pixels`, `bytes_per_pixel` a pixel, as a PNG of colour type `type` with
// `extra` chunks (the palette) before its data.
std::vector<std::uint8_t> Encode(int width, int height, std::span<const std::uint8_t> pixels,
                                 int bytes_per_pixel, std::uint8_t type, const char* extra_type,
                                 const std::vector<std::uint8_t>& extra) {
  const std::size_t row_bytes = static_cast<std::size_t>(bytes_per_pixel) * width;
  assert(pixels.size() == row_bytes * height);
  std::vector<std::uint8_t> file = Signature();
  PutChunk(file, "IHDR", Header(width, height, type));
  if (extra_type != nullptr) PutChunk(file, extra_type, extra);
  PutChunk(file, "IDAT",
           Deflate(pixels, row_bytes, bytes_per_pixel, Rect::FromSize(0, 0, width, height)));
  PutChunk(file, "IEND", {});
  return file;
}

// The smallest rectangle holding every pixel where `a` and `b` differ; a single
// pixel when they are equal, since a frame cannot be empty.
Rect Changed(int width, int height, std::span<const std::uint8_t> a,
             std::span<const std::uint8_t> b) {
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (a[i] == b[i]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0, 0, 0};
  return {left, top, right, bottom};
}

}  // namespace

std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb) {
  return Encode(width, height, rgb, 3, 2, nullptr, {});
}

std::vector<std::uint8_t> EncodeRgbaPng(int width, int height, std::span<const std::uint8_t> rgba) {
  return Encode(width, height, rgba, 4, 6, nullptr, {});
}

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           std::span<const Rgb> colours) {
  return Encode(width, height, indices, 1, 3, "PLTE", PaletteBytes(colours));
}

std::vector<std::uint8_t> EncodeAnimatedIndexedPng(int width, int height,
                                                   std::span<const AnimationFrame> frames,
                                                   std::span<const Rgb> colours) {
  assert(!frames.empty());
  [[maybe_unused]] const auto pixel_count =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> file = Signature();
  PutChunk(file, "IHDR", Header(width, height, 3));
  std::vector<std::uint8_t> control;
  PutBig32(control, static_cast<std::uint32_t>(frames.size()));
  PutBig32(control, 0);  // loops for ever
  PutChunk(file, "acTL", control);
  PutChunk(file, "PLTE", PaletteBytes(colours));

  std::uint32_t sequence = 0;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const AnimationFrame& frame = frames[n];
    assert(frame.indices.size() == pixel_count);
    assert(frame.milliseconds >= 0 && frame.milliseconds <= 65535);
    // After the first, each frame is only the rectangle that changed, drawn over
    // the frame before it: the rest of the picture stays as it was.
    const Rect area = n == 0 ? Rect::FromSize(0, 0, width, height)
                             : Changed(width, height, frames[n - 1].indices, frame.indices);
    std::vector<std::uint8_t> frame_control;
    PutBig32(frame_control, sequence++);
    for (const int v : {area.Width(), area.Height(), area.left, area.top}) {
      PutBig32(frame_control, static_cast<std::uint32_t>(v));
    }
    const auto delay = static_cast<std::uint16_t>(frame.milliseconds);
    frame_control.insert(frame_control.end(),
                         {static_cast<std::uint8_t>(delay >> 8), static_cast<std::uint8_t>(delay),
                          0x03, 0xE8,  // the delay in thousandths of a second
                          0,           // nothing disposed: the next frame draws over this one
                          0});         // the frame's pixels replace those under it
    PutChunk(file, "fcTL", frame_control);

    std::vector<std::uint8_t> data =
        Deflate(frame.indices, static_cast<std::size_t>(width), 1, area);
    if (n == 0) {
      PutChunk(file, "IDAT", data);  // the first frame is the still picture too
    } else {
      std::vector<std::uint8_t> frame_data;
      PutBig32(frame_data, sequence++);
      frame_data.insert(frame_data.end(), data.begin(), data.end());
      PutChunk(file, "fdAT", frame_data);
    }
  }
  PutChunk(file, "IEND", {});
  return file;
}

}  // namespace platform
