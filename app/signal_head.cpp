// The signal head: housing first, since the bar covers the lamps; each rim before
// the fill that it must hold; the dark insides last.
#include "app/signal_head.h"

#include "platform/graphics.h"

namespace {

struct Lamp {
  std::int16_t x, y;
  std::uint8_t lit_colour;
};

constexpr Lamp LampTable[] = {
    {282, 70, Red},
    {282, 180, Yellow},
    {282, 290, Green},
};

}  // namespace

void DrawSignalHead() {
  SetFillStyle(SolidFill, DarkGray);
  Bar(203, 7, 358, 353);
  SetColor(LightGray);
  Arc(282, 70, 0, 360, 50);
  Arc(282, 180, 0, 360, 50);
  Arc(282, 290, 0, 360, 50);
  SetFillStyle(SolidFill, Black);
  FloodFill(282, 70, LightGray);
  FloodFill(282, 180, LightGray);
  FloodFill(282, 290, LightGray);
}

void PaintLamp(std::int16_t lamp, std::uint8_t colour) {
  if (lamp < 0 || lamp > 2) return;
  SetFillStyle(SolidFill, colour);
  FloodFill(LampTable[lamp].x, LampTable[lamp].y, LightGray);
}

std::uint8_t LitColour(std::int16_t lamp) {
  return LampTable[lamp].lit_colour;
}
