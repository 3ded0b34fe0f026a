// The graphics library's calls: the state kept between them, the driver file,
// opening the screen on a host, and the not-initialised report.
#include "platform/graphics.h"

#include <array>

#include "platform/console.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/driver_search.h"
#include "platform/graphics/graphics_state.h"
#include "platform/graphics/raster.h"
#include "platform/host/host.h"

namespace platform {
namespace {

// The fill patterns, eight rows each, high bit leftmost.
constexpr std::array<std::array<std::uint8_t, 8>, 12> kFillPatterns{{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty: background colour
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // slashes
    {0x81, 0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03},  // backslashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // light backslashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleaved
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dots
}};

constexpr char kNotInitialised[] = "BGI Error: Graphics not initialized (use InitGraph)\n";

// The one state behind every graphics call. `filler` sits here rather than in FloodFill so its
// scratch memory is reused from one fill to the next.
struct Library {
  GraphicsSettings settings;
  std::int16_t result = grOk;
  Screen screen;
  FloodFiller filler;
};

// Built on the first call, so no call depends on the order in which static objects are
// constructed.
Library& TheLibrary() {
  static Library library;
  return library;
}

// The gate for the style and drawing calls: each takes its state from here, so none touches
// settings or pixels before the open check. InitGraph, CloseGraph and GraphResult use TheLibrary()
// instead, because they must work while closed.
Library& Opened() {
  Library& library = TheLibrary();
  if (!library.settings.open) EndRun(1, kNotInitialised);
  return library;
}

// A drawing call that changed no pixel, such as a bar wholly outside the clip, returns an empty
// rectangle and costs the host no redraw.
void Changed(const Rect& rect) {
  if (!rect.Empty()) ActiveHost().Invalidate(rect);
}

// Call only after kNone is ruled out: it would come back as grFileNotFound, like every error but
// kTooLarge.
std::int16_t ResultOf(ReadError error) {
  return error == ReadError::kTooLarge ? grInvalidDriver : grFileNotFound;
}

}  // namespace

const Screen& LiveScreen() {
  return TheLibrary().screen;
}
const GraphicsSettings& CurrentGraphicsSettings() {
  return TheLibrary().settings;
}

// Works on memory alone and makes no host call; CloseGraph is what closes the host's screen.
// `filler` can stay, since its visited bits are all clear between fills.
void ResetGraphics() {
  Library& library = TheLibrary();
  library.settings = {};
  library.result = grOk;
  library.screen = {};
}

}  // namespace platform

using platform::Opened;
using platform::TheLibrary;

// The old screen is closed before any check, so a failed call leaves the library closed even if it
// was open before. The first check that fails decides the result.
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path) {
  platform::Library& library = TheLibrary();
  CloseGraph();
  // Reports a failure twice, through GraphResult and in the caller's `driver`, overwriting the
  // number passed in. `mode` is left as it stands.
  auto fail = [&](std::int16_t result) {
    library.result = result;
    driver = result;
  };
  // Detect also replaces whatever mode the caller passed.
  if (driver == Detect) {
    driver = VGA;
    mode = VGAHi;
  }
  if (driver != VGA) return fail(grNotDetected);
  if (mode != VGAHi) return fail(grInvalidMode);

  const platform::FileContents contents = platform::ReadDriverFile(platform::ActiveHost(), path);
  if (contents.error != platform::ReadError::kNone) return fail(platform::ResultOf(contents.error));
  const platform::DecodedDriver decoded = platform::DecodeDriver(contents.bytes);
  if (decoded.error != platform::DriverError::kNone) return fail(grInvalidDriver);

  library.screen = {};
  if (!platform::OpenScreenHost(library.screen, decoded.info.palette)) return fail(grNotDetected);
  // Replaced whole before `open` is set, since the reverse order would clear the flag. Colour and
  // fill style from an earlier session end here.
  library.settings = {};
  library.settings.open = true;
  library.settings.x_aspect = decoded.info.x_aspect;
  library.settings.y_aspect = decoded.info.y_aspect;
  library.result = grOk;
}

// Does nothing when already closed, which lets InitGraph call it unconditionally. The picture and
// the other settings stay in memory.
void CloseGraph() {
  platform::Library& library = TheLibrary();
  if (!library.settings.open) return;
  platform::CloseScreenHost();
  library.settings.open = false;
}

// Reading does not clear the result; it stands until the next InitGraph or ResetGraphics.
std::int16_t GraphResult() {
  return TheLibrary().result;
}

void SetColor(std::uint16_t colour) {
  Opened().settings.colour = colour & 0x0F;
}

// A pattern of 12 or more is ignored entirely, colour included, and the earlier style stays. The
// colour keeps its low four bits, so 17 becomes 1.
void SetFillStyle(std::uint16_t pattern, std::uint16_t colour) {
  platform::GraphicsSettings& settings = Opened().settings;
  if (pattern >= platform::kFillPatterns.size()) return;
  settings.fill_pattern = pattern;
  settings.fill.rows = platform::kFillPatterns[pattern];
  settings.fill.colour = colour & 0x0F;
}

void Bar(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  platform::Library& library = Opened();
  platform::Changed(platform::FillBar(library.screen, platform::WholeScreen, x1, y1, x2, y2,
                                      library.settings.fill));
}

void Arc(std::int16_t x, std::int16_t y, std::uint16_t start_angle, std::uint16_t end_angle,
         std::uint16_t radius) {
  platform::Library& library = Opened();
  const platform::GraphicsSettings& s = library.settings;
  // Multiplies before dividing to keep the fraction: radius 100 with aspects 3 and 4 gives 300 / 4
  // = 75, where 3 / 4 first would give 0. The divisor y_aspect must not be zero.
  const int y_radius = static_cast<int>(static_cast<long>(radius) * s.x_aspect / s.y_aspect);
  platform::Changed(platform::DrawArc(library.screen, platform::WholeScreen, x, y, start_angle,
                                      end_angle, radius, y_radius, s.colour));
}

// The border is masked like the stored colours, so 0x1F stops at colour 15.
void FloodFill(std::int16_t x, std::int16_t y, std::uint16_t border) {
  platform::Library& library = Opened();
  platform::Changed(library.filler.Fill(library.screen, platform::WholeScreen, x, y,
                                        static_cast<std::uint8_t>(border & 0x0F),
                                        library.settings.fill));
}
