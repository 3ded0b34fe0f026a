// The screen as the console's character cells, pure: each cell an upper half
// block, its ink the colour of the screen above, its paper the colour below; and
// a palette colour as the nearest of the console's 16 colour attributes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/palette.h"
#include "platform/base/rect.h"
#include "platform/base/screen.h"
#include "platform/host/terminal/terminal_picture.h"

namespace platform {

// The 16 colours of a console's attributes, in attribute order (bit 0 blue,
// bit 1 green, bit 2 red, bit 3 bright): the table a console starts with.
inline constexpr std::array<Rgb, 16> kConsoleColours{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x80},
    {0x00, 0x80, 0x00},
    {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00},
    {0x80, 0x00, 0x80},
    {0x80, 0x80, 0x00},
    {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80},
    {0x00, 0x00, 0xFF},
    {0x00, 0xFF, 0x00},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00},
    {0xFF, 0x00, 0xFF},
    {0xFF, 0xFF, 0x00},
    {0xFF, 0xFF, 0xFF},
}};

// The colour table a console reports, where it is one: sixteen colours apart.
// A console that reports none in truth (all black, as wine's does) has its first
// colours.
std::array<Rgb, 16> UsableConsoleColours(const std::array<Rgb, 16>& reported);

// For each palette colour, the attribute colour (0-15) of `table` nearest it;
// of two as near, the lower.
std::array<std::uint8_t, 16> NearestAttributes(const Palette& palette,
                                               const std::array<Rgb, 16>& table);

// The screen in `columns` x `rows` cells, row by row: each half of a cell takes
// the colour most of the screen's pixels under it have (of two as many, the
// lower index), so a lamp keeps its colour however small the cells.
void ScreenToCells(const Screen& screen, int columns, int rows, std::vector<PictureCell>& cells);

// A cell's console attribute: ink as the foreground, paper as the background.
inline std::uint16_t CellAttribute(const PictureCell& cell,
                                   const std::array<std::uint8_t, 16>& nearest) {
  return static_cast<std::uint16_t>(nearest[cell.ink & 15] | nearest[cell.paper & 15] << 4);
}

}  // namespace platform
