// Runs one of the benchmark fills a given number of times and nothing else, so
// that callgrind can count its instructions:
//   valgrind --tool=callgrind fill-profile lamp|screen|r10|r50|r200 COUNT
#include <memory>
#include <optional>
#include <string>

#include "bench/pictures.h"
#include "platform/graphics/raster.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: fill-profile lamp|screen|rRADIUS COUNT\n"
    "Fills a lamp of the signal head, the whole screen, or the inside of a rim of\n"
    "RADIUS pixels (r10, r50, r200) on an empty screen, COUNT times.\n";

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line(argc, argv, "fill-profile", kUsage);
  line.ExpectOperands(2, 2);
  const std::string& what = line.Operands()[0];
  const long count = line.Number(1, "COUNT", 1, 1000000000);
  auto screen = std::make_unique<platform::Screen>();
  int x = 320;
  int y = 240;
  if (what == "lamp") {
    *screen = bench::HousingWithRims();
    x = 282;
    y = 180;
  } else if (what.size() > 1 && what[0] == 'r') {
    // The rim is centred on the screen, so it fits up to 239 pixels.
    const std::optional<long> radius = tools::CommandLine::WholeNumber(what.substr(1), 1, 239);
    if (!radius) line.Fail("the radius must be a whole number from 1 to 239, not " + what);
    *screen = bench::RimOnEmptyScreen(static_cast<int>(*radius));
  } else if (what != "screen") {
    line.Fail("unknown fill " + what);
  }
  platform::FloodFiller filler;
  platform::FillStyle fill;
  for (long i = 0; i < count; ++i) {
    fill.colour = i % 2 == 0 ? bench::kRed : bench::kBlack;
    filler.Fill(*screen, platform::WholeScreen, x, y, bench::kLightGray, fill);
  }
  return 0;
}
