// A terminal's screen replayed from the bytes a program sent it: character cells
// with their colours, sixel and iTerm2 pixels painted at the cursor's cell, and
// kitty images placed there, on a grid of cells of a known size in pixels. Understands only
// what the program is meant to send; anything else (a stray byte, an unknown
// sequence, text past a row's end) fails the test that fed it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/terminal_image_decoder.h"

namespace testing_support {

// A colour as a cell was given it.
struct SgrColour {
  enum class Kind { kDefault, kBasic, kIndexed, kDirect };
  Kind kind = Kind::kDefault;
  std::uint32_t value = 0;  // 0-15, 0-255 or 0xRRGGBB
  friend bool operator==(const SgrColour&, const SgrColour&) = default;
};

// What stands for the terminal's own default colours, which no picture has.
inline constexpr std::uint32_t kDefaultInk = 0xFEDCBA;
inline constexpr std::uint32_t kDefaultPaper = 0x123456;

// The RGB a terminal shows for `colour`: the basic 16 as the classic console has
// them, the 256 as xterm does, the default as kDefaultInk and kDefaultPaper.
std::uint32_t ShownRgb(const SgrColour& colour, bool foreground);
// The RGB of xterm's colour `index` of 256.
std::uint32_t Xterm256(int index);

struct ScreenCell {
  std::string text = " ";  // one character, as UTF-8
  SgrColour ink, paper;
};

class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows, int cell_width, int cell_height);

  // Runs `bytes`; `frame_ended` is called at the end of each synchronised update.
  void Feed(std::string_view bytes, const std::function<void()>& frame_ended = {});

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const ScreenCell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row) * columns_ + column];
  }

  // The whole screen in pixels: each cell's paper, sixel or iTerm2 pixels over
  // it, kitty images over all. Characters other than spaces are counted, not drawn.
  std::vector<std::uint32_t> Pixels() const;
  int PixelWidth() const { return columns_ * cell_width_; }
  int PixelHeight() const { return rows_ * cell_height_; }
  int NonBlankCells() const;

  // Every colour sequence's parameters, as sent.
  const std::vector<std::vector<int>>& Sgr() const { return sgr_; }
  bool Alternate() const { return alternate_; }
  bool CursorShown() const { return cursor_shown_; }
  int Frames() const { return frames_; }
  // Where the cursor was at each question of where it is (column, row).
  const std::vector<std::pair<int, int>>& AskedAt() const { return asked_at_; }
  int OpenFrames() const { return open_frames_; }
  int KittyPlacements() const { return static_cast<int>(kitty_.images.size()); }
  int SixelImages() const { return sixels_; }
  int Iterm2Images() const { return iterm2s_; }
  const KittyImages& Kitty() const { return kitty_; }

 private:
  std::size_t Csi(std::string_view bytes, std::size_t at, const std::function<void()>& frame_ended);
  void SetColours(const std::vector<int>& parameters);
  void Print(std::string_view character);
  void Clear();
  void Sixel(std::string_view sequence);
  void Iterm2(std::string_view sequence);

  int columns_, rows_, cell_width_, cell_height_;
  std::vector<ScreenCell> cells_;
  SixelCanvas sixel_;   // in percent
  SixelCanvas iterm2_;  // as RGB
  KittyImages kitty_;
  int column_ = 0, row_ = 0;
  bool cursor_known_ = true;  // a sixel leaves the cursor where its terminal puts it
  bool bold_ = false;         // SGR 1: a basic ink shows bright
  SgrColour ink_, paper_;
  std::vector<std::vector<int>> sgr_;
  bool alternate_ = false, cursor_shown_ = true;
  int frames_ = 0, open_frames_ = 0;
  std::vector<std::pair<int, int>> asked_at_;
  int sixels_ = 0;
  int iterm2s_ = 0;
};

}  // namespace testing_support
