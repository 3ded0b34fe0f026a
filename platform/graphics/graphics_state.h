// For tests and tools: the graphics library's screen memory and settings.
#pragma once

#include <cstdint>

#include "platform/base/screen.h"
#include "platform/graphics/raster.h"

namespace platform {

struct GraphicsSettings {
  bool open = false;
  std::uint8_t colour = 15;
  std::uint16_t fill_pattern = 1;
  FillStyle fill;
  int x_aspect = 1;
  int y_aspect = 1;
};

const Screen& LiveScreen();
const GraphicsSettings& CurrentGraphicsSettings();
// Puts the library back as a new run finds it: not initialised.
void ResetGraphics();

}  // namespace platform
