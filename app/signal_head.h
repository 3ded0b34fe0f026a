// The picture of the traffic signal: a dark grey housing with three lamps in light
// grey rims, red at the top, yellow in the middle, green at the bottom.
#pragma once

#include <cstdint>

// Draws the whole head once, all three lamps dark.
void DrawSignalHead();
// Fills the inside of lamp `lamp` (0 top, 1 middle, 2 bottom) with `colour`; any
// other lamp index draws nothing.
void PaintLamp(std::int16_t lamp, std::uint8_t colour);
// The colour lamp `lamp` (0 to 2) shows when it is lit.
std::uint8_t LitColour(std::int16_t lamp);
