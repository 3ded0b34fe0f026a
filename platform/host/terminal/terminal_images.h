// The screen as an image for terminals that show pixels: the bytes of a kitty,
// sixel or iTerm2 image of the whole picture, and of only what changed since the
// picture that the terminal shows. Pure: the terminal host moves the cursor and
// sends the bytes. Colours are the palette's own, the black around the screen is
// 000000, and every pixel is a screen pixel's by nearest neighbour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/palette.h"
#include "platform/base/screen.h"
#include "platform/host/terminal/terminal_picture.h"

namespace platform {

// The screen pixels that differ between `shown` and `screen`, as one rectangle;
// empty when none does.
Rect ChangedPixels(const Screen& shown, const Screen& screen);

// The pixels of `picture` that show the screen pixels of `area`; empty when none
// does (a shrunk picture leaves some screen pixels out).
Rect PictureArea(const PixelPicture& picture, const Rect& area);

// kitty: the whole cells of `picture` that hold the pixels changed from `shown`
// to `screen` (counted from the picture's top left cell), their size in pixels,
// and their pixels as kitty takes them, compressed: the costly part of a change,
// which does not depend on what the terminal holds. No data: nothing shows a change.
struct KittyTile {
  Rect cells{};
  Size image{};  // in pixels
  std::string data{};
};

KittyTile KittyChangeTile(const Screen& shown, const Screen& screen, const Palette& palette,
                          const PixelPicture& picture);

// kitty: the images that a terminal holds of the picture: the whole picture at
// the bottom and a tile above it for each change, each above those before. A
// tile deletes those it covers whole, so that a cycle of changes keeps a few
// only. Every image is placed at the cursor, which the host puts at its top left
// cell, without moving it; no command asks for a reply.
class KittyLayers {
 public:
  // What deletes every image the terminal shows.
  static constexpr std::string_view DeleteAll() { return "\x1b_Ga=d,d=A,q=2\x1b\\"; }

  // Every image before deleted, and the whole picture.
  std::string Picture(const Screen& screen, const Palette& palette, const PixelPicture& picture);

  // `tile` above the images before; empty for a tile without data.
  std::string Place(const KittyTile& tile);

  // How many tiles are kept.
  std::size_t Tiles() const { return layers_.size(); }

 private:
  static constexpr std::uint32_t kPictureId = 1;

  struct Layer {
    std::uint32_t id = 0;
    Rect cells;
  };
  std::vector<Layer> layers_;
  std::uint32_t next_ = 1;
};

// A sixel or iTerm2 image and the cell where the cursor must stand when it is
// sent (counted from 0 in the whole terminal). Empty bytes: nothing to send.
struct ImagePiece {
  int column = 0;
  int row = 0;
  std::string bytes;
};

// sixel: the whole picture. Its colour registers hold the palette's colours at
// the nearest percent; it is exactly the picture's height, the rows of its last
// band past that left transparent so that nothing under them is painted. The
// picture is at least one band, 6 pixels, high.
ImagePiece SixelPicture(const Screen& screen, const Palette& palette, const PixelPicture& picture);

// sixel: what makes a terminal that shows `shown` show `screen`: the whole cells
// that hold the changed pixels (a sixel starts at a cell's top left, and some
// terminals drop an older image from every cell that a newer one touches), at
// least a band high. Every pixel of them is painted.
ImagePiece SixelChange(const Screen& shown, const Screen& screen, const Palette& palette,
                       const PixelPicture& picture);

// iTerm2: the whole picture, an indexed PNG that fills its cells exactly.
ImagePiece Iterm2Picture(const Screen& screen, const Palette& palette, const PixelPicture& picture);

// iTerm2: what makes a terminal that shows `shown` show `screen`: a PNG of the
// whole cells that hold the changed pixels, which replaces what those cells showed.
ImagePiece Iterm2Change(const Screen& shown, const Screen& screen, const Palette& palette,
                        const PixelPicture& picture);

}  // namespace platform
