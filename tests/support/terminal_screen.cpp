/*
 * Replays a program's output onto character cells and layers of image pixels, and reports through
 * gtest what it does not expect. Feed cuts the bytes into characters, control sequences and image
 * strings, and hands each to the method that changes the cells, the colours or a layer; Pixels
 * later stacks the layers into one RGB picture. These methods share the cursor, which counts from
 * 0, and the current colours. A sixel or iTerm2 image leaves the cursor unknown, so a move must
 * come before the next text or image.
 */
#include "tests/support/terminal_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace testing_support {

namespace {

// The classic console's 16 colours, in the order of the colour sequences.
constexpr std::uint32_t kBasic[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                      0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                      0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// What a readable text shows of a sequence, for failure messages.
std::string Shown(std::string_view bytes) {
  // At most 60 bytes are shown, so that an image's long string does not flood the message. Bytes
  // outside printable ASCII come out in hex, ESC as \x1B.
  std::string out;
  for (const char c : bytes.substr(0, 60)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Takes digits and semicolons only, which is all that Csi passes on. Empty text gives no numbers,
// so that "CSI m" can be told from "CSI 0 m"; an empty field within the text counts as 0, so
// "1;;3" gives {1, 0, 3}.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> out;
  if (text.empty()) return out;
  int n = 0;
  bool any = false;
  for (const char c : text) {
    if (c == ';') {
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    } else {
      n = n * 10 + (c - '0');
      any = true;
    }
  }
  out.push_back(any ? n : 0);
  return out;
}

}  // namespace

// From 16 to 231 the index counts through a 6 x 6 x 6 cube with red changing slowest, and from 232
// it climbs a ramp of greys. Index 208 has i = 192, so levels 5, 2 and 0, which make 0xFF8700;
// index 244 is grey 8 + 120 = 128.
std::uint32_t Xterm256(int index) {
  if (index < 16) return kBasic[index];
  if (index < 232) {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return static_cast<std::uint32_t>(kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 |
                                      kLevels[i % 6]);
  }
  const int grey = 8 + 10 * (index - 232);
  return static_cast<std::uint32_t>(grey << 16 | grey << 8 | grey);
}

std::uint32_t ShownRgb(const SgrColour& colour, bool foreground) {
  switch (colour.kind) {
    case SgrColour::Kind::kDefault:
      // The terminal's own colours, which may be anything: none of the palette's.
      return foreground ? kDefaultInk : kDefaultPaper;
    case SgrColour::Kind::kBasic:
      return kBasic[colour.value];
    case SgrColour::Kind::kIndexed:
      return Xterm256(static_cast<int>(colour.value));
    case SgrColour::Kind::kDirect:
      return colour.value;
  }
  // Reached only by a kind that is none of the enumerators.
  return 0;
}

TerminalScreen::TerminalScreen(int columns, int rows, int cell_width, int cell_height)
    : columns_(columns),
      rows_(rows),
      cell_width_(cell_width),
      cell_height_(cell_height),
      cells_(static_cast<std::size_t>(columns) * rows) {
  // The size comes from members that the initialiser list has already set. Both pixel layers start
  // at the full size of the screen and unpainted, so they can be indexed alike.
  sixel_.width = PixelWidth();
  sixel_.height = PixelHeight();
  sixel_.pixels.assign(static_cast<std::size_t>(sixel_.width) * sixel_.height, kUnpainted);
  iterm2_ = sixel_;
}

namespace {

// The failures of the running test so far.
int FailuresSoFar() {
  // Outside a running test there is no test info and the count stays 0, so Feed's limit does not
  // act.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test != nullptr ? test->result()->total_part_count() : 0;
}

}  // namespace

void TerminalScreen::Feed(std::string_view bytes, const std::function<void()>& frame_ended) {
  // A stream that goes wrong goes on going wrong: a few of its faults are enough.
  const int failures_before = FailuresSoFar();
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Counted from the start of this call, so failures that the test already had do not use up the
    // allowance: the sixth new one stops the replay.
    if (FailuresSoFar() > failures_before + 5) {
      ADD_FAILURE() << "replay stopped at byte " << at << " of " << bytes.size();
      return;
    }
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c != 0x1B) {
      if (c < 0x20 || c == 0x7F) {
        ADD_FAILURE() << "control byte at " << at << ": " << Shown(bytes.substr(at));
        return;
      }
      // The first byte tells the length: 0xE2 begins three bytes, while 0x80 to 0xBF can only
      // continue a character and gives 0. A character cut off by the end of `bytes` fails too,
      // because nothing is kept for the next call: each call must be given whole characters and
      // whole sequences.
      const int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      if (length == 0 || at + length > bytes.size()) {
        ADD_FAILURE() << "not UTF-8 at " << at << ": " << Shown(bytes.substr(at));
        return;
      }
      Print(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
      continue;
    }
    if (at + 1 >= bytes.size()) {
      ADD_FAILURE() << "a lone ESC at the end";
      return;
    }
    const char kind = bytes[at + 1];
    if (kind == '[') {
      const std::size_t next = Csi(bytes, at, frame_ended);
      if (next == 0) return;
      at = next;
    } else if (kind == '_' || kind == 'P') {
      const std::size_t end = bytes.find("\x1b\\", at + 2);
      if (end == std::string_view::npos) {
        ADD_FAILURE() << "a string without its end at " << at << ": " << Shown(bytes.substr(at));
        return;
      }
      const std::string_view body = bytes.substr(at + 2, end - at - 2);
      // In the test for a question, the commas put round the keys let ",a=q," match a whole key
      // wherever it stands: "a=q,i=1" is searched as ",a=q,i=1,". While a command sent in parts is
      // unfinished, the string goes to kitty_ whatever its keys are, since it may be the next
      // part.
      if (kind == 'P') {
        Sixel(bytes.substr(at, end + 2 - at));
      } else if (!body.starts_with('G')) {
        ADD_FAILURE() << "an application string that is no graphics command: " << Shown(body);
      } else if (std::string(",")
                         .append(body.substr(1, body.find(';') - 1))
                         .append(",")
                         .find(",a=q,") != std::string::npos &&
                 !kitty_.Unfinished()) {
        // The question whether kitty images are shown: no image.
      } else {
        if (!cursor_known_ && body.find("a=T") != std::string_view::npos) {
          ADD_FAILURE() << "an image placed where the cursor is unknown";
        }
        // The 'G' is dropped, as Command takes the body after it. The image is placed by cell, and
        // Pixels turns the cell into pixels.
        kitty_.Command(body.substr(1), column_, row_);
      }
      at = end + 2;
    } else if (kind == ']') {
      const std::size_t end = bytes.find('\x07', at + 2);
      if (end == std::string_view::npos ||
          !bytes.substr(at + 2, end - at - 2).starts_with("1337;File=")) {
        ADD_FAILURE() << "an operating system command not understood at " << at << ": "
                      << Shown(bytes.substr(at));
        return;
      }
      Iterm2(bytes.substr(at, end + 1 - at));
      at = end + 1;
    } else if (kind == '\\') {
      at += 2;  // a string terminator outside a string ends nothing
    } else {
      ADD_FAILURE() << "an escape sequence not understood at " << at << ": "
                    << Shown(bytes.substr(at));
      return;
    }
  }
}

// Returns the position after the sequence, or 0 after a failure that must end the replay. A
// sequence takes at least three bytes, so 0 is never a true next position. A move off the screen
// and an unmatched end of a frame are reported too, but the replay goes on after them.
std::size_t TerminalScreen::Csi(std::string_view bytes, std::size_t at,
                                const std::function<void()>& frame_ended) {
  // Feed has seen two bytes at `at`, so at + 2 is at most the size and the substr calls below
  // cannot throw.
  std::size_t end = at + 2;
  const bool private_mode = end < bytes.size() && bytes[end] == '?';
  if (private_mode) ++end;
  // The question of the terminal's name and version: nothing to show.
  if (bytes.substr(at + 2, 3) == ">0q") return at + 5;
  const std::size_t first = end;
  while (end < bytes.size() &&
         (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
    ++end;
  }
  if (end >= bytes.size()) {
    ADD_FAILURE() << "a control sequence without its end: " << Shown(bytes.substr(at));
    return 0;
  }
  const char final = bytes[end];
  const std::string_view text = bytes.substr(first, end - first);
  const std::vector<int> p = Numbers(text);
  auto fail = [&] {
    ADD_FAILURE() << "a control sequence not understood at " << at << ": "
                  << Shown(bytes.substr(at, end + 1 - at));
    return std::size_t{0};
  };
  if (private_mode) {
    if ((final != 'h' && final != 'l') || p.size() != 1) return fail();
    const bool on = final == 'h';
    switch (p[0]) {
      case 1049:
        alternate_ = on;
        // Entering and leaving both start from blank cells in the default colours, since the
        // contents of only one screen are kept.
        for (ScreenCell& cell : cells_) cell = {};
        std::fill(sixel_.pixels.begin(), sixel_.pixels.end(), kUnpainted);
        std::fill(iterm2_.pixels.begin(), iterm2_.pixels.end(), kUnpainted);
        break;
      case 25:
        cursor_shown_ = on;
        break;
      case 2026:
        if (on) {
          ++open_frames_;
        } else {
          // Begins add up, but an end sets the count back to 0: two begins and one end give a
          // single failure here, and the next frame is judged afresh. The frame is counted before
          // the callback runs, so Frames() already includes it there.
          if (open_frames_ != 1) ADD_FAILURE() << "a frame ended that was not begun";
          open_frames_ = 0;
          ++frames_;
          if (frame_ended) frame_ended();
        }
        break;
      default:
        return fail();
    }
    return end + 1;
  }
  switch (final) {
    case 'H':
      if (p.size() > 2) return fail();
      // The sequence counts from 1, with a missing or zero number as 1, while the cursor counts
      // from 0: "3;5" gives row_ 2 and column_ 4.
      row_ = (p.empty() || p[0] == 0 ? 1 : p[0]) - 1;
      column_ = (p.size() < 2 || p[1] == 0 ? 1 : p[1]) - 1;
      if (row_ >= rows_ || column_ >= columns_) {
        ADD_FAILURE() << "a move off the screen to row " << row_ << " column " << column_;
        // Brought back onto the screen so that later text and images still index inside the cells
        // and pixels.
        row_ = std::min(row_, rows_ - 1);
        column_ = std::min(column_, columns_ - 1);
      }
      cursor_known_ = true;
      break;
    case 'J':
      if (p.size() != 1 || p[0] != 2) return fail();
      Clear();
      break;
    case 'm':
      // Kept before the parameters are read, so that a sequence that fails in SetColours is listed
      // too.
      sgr_.push_back(p);
      SetColours(p);
      break;
    case 't':  // questions of the cell's and the window's size
      if (text != "16" && text != "14") return fail();
      break;
    case 'c':  // the question of the device's attributes
      if (!text.empty()) return fail();
      break;
    case 'n':  // the question where the cursor is
      if (text != "6") return fail();
      // After text that fills a row, the column noted here is columns_, one past the last cell.
      asked_at_.emplace_back(column_, row_);
      break;
    default:
      return fail();
  }
  return end + 1;
}

// The ink is stored as it shows, already bright under bold. So the 8 is taken off before the
// parameters are applied and put on again after them: with ink 1 set, "1" makes it 9, and a later
// "22" takes it back to 1 and leaves it there. Without the first step, the end of bold would leave
// the ink bright.
void TerminalScreen::SetColours(const std::vector<int>& p) {
  if (p.empty()) {
    ink_ = paper_ = {};
    bold_ = false;
    return;
  }
  // Bold makes a basic ink of the 8 its bright twin, as 8-colour terminals show it.
  if (bold_ && ink_.kind == SgrColour::Kind::kBasic && ink_.value >= 8) ink_.value -= 8;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) {
      ink_ = paper_ = {};
      bold_ = false;
    } else if (n == 1 || n == 22) {
      bold_ = n == 1;
    } else if (n >= 30 && n <= 37) {
      ink_ = {SgrColour::Kind::kBasic, static_cast<std::uint32_t>(n - 30)};
    } else if (n >= 90 && n <= 97) {
      ink_ = {SgrColour::Kind::kBasic, static_cast<std::uint32_t>(n - 90 + 8)};
    } else if (n >= 40 && n <= 47) {
      paper_ = {SgrColour::Kind::kBasic, static_cast<std::uint32_t>(n - 40)};
    } else if (n >= 100 && n <= 107) {
      paper_ = {SgrColour::Kind::kBasic, static_cast<std::uint32_t>(n - 100 + 8)};
    } else if (n == 39) {
      ink_ = {};
    } else if (n == 49) {
      paper_ = {};
    } else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5 && p[i + 2] < 256) {
      const SgrColour colour{SgrColour::Kind::kIndexed, static_cast<std::uint32_t>(p[i + 2])};
      (n == 38 ? ink_ : paper_) = colour;
      // Passes over the 5 and the index, and the loop's own step passes the 38: in "38;5;208;1"
      // the next parameter read is the 1. Without this, the 5 would be taken for a parameter of
      // its own.
      i += 2;
    } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2 && p[i + 2] < 256 &&
               p[i + 3] < 256 && p[i + 4] < 256) {
      const std::uint32_t rgb = static_cast<std::uint32_t>(p[i + 2]) << 16 |
                                static_cast<std::uint32_t>(p[i + 3]) << 8 |
                                static_cast<std::uint32_t>(p[i + 4]);
      const SgrColour colour{SgrColour::Kind::kDirect, rgb};
      (n == 38 ? ink_ : paper_) = colour;
      i += 4;
    } else {
      ADD_FAILURE() << "a colour parameter not understood: " << n;
      return;
    }
  }
  if (bold_ && ink_.kind == SgrColour::Kind::kBasic && ink_.value < 8) ink_.value += 8;
}

void TerminalScreen::Print(std::string_view character) {
  if (!cursor_known_) {
    ADD_FAILURE() << "text where the cursor is unknown";
    return;
  }
  // Nothing wraps: a character in the last cell is accepted and leaves column_ equal to columns_,
  // and only one more character fails.
  if (column_ >= columns_) {
    ADD_FAILURE() << "text past the end of row " << row_;
    return;
  }
  ScreenCell& cell = cells_[static_cast<std::size_t>(row_) * columns_ + column_];
  cell = {std::string(character), ink_, paper_};
  // Text takes the place of any image pixels in its cell.
  for (int y = row_ * cell_height_; y < (row_ + 1) * cell_height_; ++y) {
    // Both layers are cleared, as Pixels would otherwise show the old image over the new cell's
    // paper. With cells 8 pixels wide on a canvas 80 wide, column 3 covers 80y + 24 to 80y + 31.
    for (SixelCanvas* canvas : {&sixel_, &iterm2_}) {
      std::fill_n(
          canvas->pixels.begin() + static_cast<long>(y) * canvas->width + column_ * cell_width_,
          cell_width_, kUnpainted);
    }
  }
  ++column_;
}

void TerminalScreen::Clear() {
  // Erasing fills with the background colour set.
  for (ScreenCell& cell : cells_) cell = {" ", {}, paper_};
  std::fill(sixel_.pixels.begin(), sixel_.pixels.end(), kUnpainted);
  std::fill(iterm2_.pixels.begin(), iterm2_.pixels.end(), kUnpainted);
}

void TerminalScreen::Sixel(std::string_view sequence) {
  if (!cursor_known_) {
    ADD_FAILURE() << "a sixel image where the cursor is unknown";
    return;
  }
  ++sixels_;
  const auto [width, height] =
      PaintSixel(sequence, sixel_, column_ * cell_width_, row_ * cell_height_);
  // The cursor goes below the image, scrolling the screen if that is past its end.
  const int last_row = row_ + (std::max(height, 1) - 1) / cell_height_;
  // A height of 0 is taken as one row. In cells 16 high, an image 33 high at row 2 reaches row 2 +
  // 32 / 16 = 4, so the screen needs at least 6 rows to leave one for the cursor below it.
  EXPECT_LT(last_row, rows_ - 1) << "a sixel image " << width << " x " << height
                                 << " reaching the last row would scroll the screen";
  cursor_known_ = false;
}

void TerminalScreen::Iterm2(std::string_view sequence) {
  if (!cursor_known_) {
    ADD_FAILURE() << "an iTerm2 image where the cursor is unknown";
    return;
  }
  ++iterm2s_;
  const auto [columns, rows] = PaintIterm2(sequence, iterm2_, column_ * cell_width_,
                                           row_ * cell_height_, cell_width_, cell_height_);
  // The size is in cells here, so the last row is row_ + rows - 1: 3 rows from row 2 end in row 4.
  EXPECT_LT(row_ + rows - 1, rows_ - 1) << "an iTerm2 image of " << columns << " x " << rows
                                        << " cells reaching the last row would scroll the screen";
  cursor_known_ = false;
}

std::vector<std::uint32_t> TerminalScreen::Pixels() const {
  const int width = PixelWidth();
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * PixelHeight());
  for (int y = 0; y < PixelHeight(); ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const std::uint32_t sixel = sixel_.pixels[i];
      if (iterm2_.pixels[i] != kUnpainted) {
        out[i] = iterm2_.pixels[i];
      } else if (sixel != kUnpainted) {
        // Only the sixel layer is in percent and needs converting: 50 becomes (12750 + 50) / 100 =
        // 128. The iTerm2 layer is RGB already and is looked at first, so it hides a sixel pixel
        // in the same place.
        out[i] = FromPercent(sixel);
      } else {
        out[i] = ShownRgb(At(x / cell_width_, y / cell_height_).paper, false);
      }
    }
  }
  // Drawn from the lowest up, so that a higher image overwrites those under it. What reaches past
  // the right or bottom edge is cut off.
  for (const KittyImage* image : kitty_.ByHeight()) {
    for (int y = 0; y < image->height; ++y) {
      const int ty = image->row * cell_height_ + y;
      if (ty >= PixelHeight()) break;
      for (int x = 0; x < image->width; ++x) {
        const int tx = image->column * cell_width_ + x;
        if (tx >= width) break;
        // Three bytes a pixel, row after row: in an image 10 wide, the pixel at x = 2, y = 1
        // starts at byte (10 + 2) * 3 = 36.
        const std::uint8_t* p = &image->rgb[(static_cast<std::size_t>(y) * image->width + x) * 3];
        out[static_cast<std::size_t>(ty) * width + tx] =
            static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
      }
    }
  }
  return out;
}

// Only the text counts: a space on a coloured paper is still blank.
int TerminalScreen::NonBlankCells() const {
  return static_cast<int>(std::count_if(cells_.begin(), cells_.end(),
                                        [](const ScreenCell& c) { return c.text != " "; }));
}

}  // namespace testing_support
