// The program's icon: the square around what the screen shows (the signal head,
// its black surroundings cut away), shrunk to an icon's size. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/palette.h"
#include "platform/base/screen.h"

namespace tools {

// `size` x `size` RGBA pixels, rows top to bottom. The smallest rectangle holding
// every pixel that is not black is centred in the square, its longer side across
// the whole of it; outside that rectangle the icon is transparent. Each icon
// pixel is the mean of the screen area it covers, so that small sizes keep the
// lamps' colours rather than whichever pixel a nearest pick would land on.
std::vector<std::uint8_t> IconPixels(const platform::Screen& screen, int size,
                                     const platform::Palette& palette);

}  // namespace tools
