// Runs one of the benchmark fills a given number of times and nothing else, so
// that callgrind can count its instructions:
//   valgrind --tool=callgrind fill-profile lamp|screen|r10|r50|r200 COUNT
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/pictures.h"
#include "platform/graphics/raster.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[2]);
  auto screen = std::make_unique<platform::Screen>();
  int x = 320;
  int y = 240;
  if (std::strcmp(argv[1], "lamp") == 0) {
    *screen = bench::HousingWithRims();
    x = 282;
    y = 180;
  } else if (argv[1][0] == 'r') {
    *screen = bench::RimOnEmptyScreen(std::atoi(argv[1] + 1));
  } else if (std::strcmp(argv[1], "screen") != 0) {
    return 2;
  }
  platform::FloodFiller filler;
  platform::FillStyle fill;
  for (int i = 0; i < count; ++i) {
    fill.colour = i % 2 == 0 ? bench::kRed : bench::kBlack;
    filler.Fill(*screen, platform::WholeScreen, x, y, bench::kLightGray, fill);
  }
  return 0;
}
