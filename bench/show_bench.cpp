// Showing a changed screen: screen memory to the window's 32-bit pixels, for the
// whole screen and for one lamp's dirty rectangle, against SDL's own conversion of
// an 8-bit palettised surface of the same size. At scale 2 the peer is SDL's
// conversion followed by its nearest-neighbour stretch, the quickest way SDL has.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/pictures.h"
#include "bench/registry.h"
#include "platform/base/palette.h"
#include "platform/host/desktop/scale_pixels.h"

namespace bench {
namespace {

using platform::Rect;
using platform::Screen;

// The window surface's format under X11 at depth 24.
constexpr Uint32 kTargetFormat = SDL_PIXELFORMAT_RGB888;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The caller owns the surface. Both sides of a comparison draw into surfaces made here, so size,
// pitch and format agree.
Surface Target(int scale) {
  return Surface(SDL_CreateRGBSurfaceWithFormat(0, platform::ScreenWidth * scale,
                                                platform::ScreenHeight * scale, 32, kTargetFormat));
}

// The screen memory seen by SDL as an 8-bit surface with the 16-colour palette.
Surface Palettised(Screen& screen) {
  // SDL borrows this memory and does not copy it, so `screen` must outlive the surface. At one
  // byte a pixel the pitch equals the width.
  Surface surface(SDL_CreateRGBSurfaceWithFormatFrom(
      screen.pixels.data(), platform::ScreenWidth, platform::ScreenHeight, 8, platform::ScreenWidth,
      SDL_PIXELFORMAT_INDEX8));
  SDL_Color colours[16];
  // Only entries 0 to 15 are set, so the screen's pixel values have to stay within that range to
  // show the intended colours.
  for (int i = 0; i < 16; ++i) {
    const platform::Rgb& c = platform::DefaultPalette[static_cast<std::size_t>(i)];
    colours[i] = {c.r, c.g, c.b, 0xFF};
  }
  SDL_SetPaletteColors(surface->format->palette, colours, 0, 16);
  return surface;
}

// Maps the same palette that Palettised gives SDL into the target's own pixel values, which is
// what lets ShowPeer compare the two results byte for byte.
platform::TargetColours ColoursFor(const SDL_Surface& target) {
  platform::TargetColours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const platform::Rgb& c = platform::DefaultPalette[i];
    colours[i] = SDL_MapRGB(target.format, c.r, c.g, c.b);
  }
  return colours;
}

// A view without ownership: it holds the surface's pixel pointer, so it must not be used after the
// surface is freed.
platform::PixelTarget ToPixelTarget(SDL_Surface& surface) {
  return {static_cast<std::byte*>(surface.pixels),
          surface.pitch,
          surface.format->BytesPerPixel,
          {surface.w, surface.h}};
}

SDL_Rect Scaled(const Rect& rect, int scale) {
  return {rect.left * scale, rect.top * scale, rect.Width() * scale, rect.Height() * scale};
}

// Screen, target and colours are made before the loop, so only ScaleScreen is timed.
void ShowOurs(benchmark::State& state, const Rect& rect, int scale) {
  auto screen = std::make_unique<Screen>(HousingWithRims());
  Surface target = Target(scale);
  const platform::TargetColours colours = ColoursFor(*target);
  const platform::PixelTarget pixels = ToPixelTarget(*target);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        platform::ScaleScreen(*screen, rect, colours, platform::Placement::Scaled(scale), pixels));
    // Makes the compiler treat the written pixels as read, so the stores cannot be dropped between
    // iterations.
    benchmark::ClobberMemory();
  }
  // Counts pixels written to the target, not read from the screen: a 100 x 100 rectangle at scale
  // 2 gives 40000.
  state.counters["pixels"] = rect.Width() * rect.Height() * scale * scale;
}

// SDL's conversion of `rect`, stretched when the scale is over 1.
void ShowSdl(SDL_Surface* source, SDL_Surface* unscaled, SDL_Surface* target, const Rect& rect,
             int scale) {
  SDL_Rect from = Scaled(rect, 1);
  // A separate copy, because SDL_BlitSurface writes the clipped rectangle back into its
  // destination argument.
  SDL_Rect to = from;
  if (scale == 1) {
    SDL_BlitSurface(source, &from, target, &to);
    return;
  }
  // SDL_SoftStretch needs both surfaces in one format, so the 8-bit source is first converted into
  // `unscaled`, at its unscaled position.
  SDL_BlitSurface(source, &from, unscaled, &to);
  SDL_Rect stretched = Scaled(rect, scale);
  SDL_SoftStretch(unscaled, &from, target, &stretched);
}

void ShowPeer(benchmark::State& state, const Rect& rect, int scale) {
  auto screen = std::make_unique<Screen>(HousingWithRims());
  Surface source = Palettised(*screen);
  Surface unscaled = Target(1);
  Surface theirs = Target(scale);
  Surface ours = Target(scale);
  // One untimed pass of each side, so the peer is timed only if it does the same work as ours.
  ShowSdl(source.get(), unscaled.get(), theirs.get(), rect, scale);
  platform::ScaleScreen(*screen, rect, ColoursFor(*ours), platform::Placement::Scaled(scale),
                        ToPixelTarget(*ours));
  // Compares the whole surfaces, not just `rect`, so a pixel that only one side writes outside it
  // also counts as a difference.
  if (std::memcmp(theirs->pixels, ours->pixels,
                  static_cast<std::size_t>(theirs->pitch) * static_cast<std::size_t>(theirs->h)) !=
      0) {
    // Returning here skips the timing loop, so a mismatch is reported as an error with no time for
    // this case.
    return state.SkipWithError("pixels differ from SDL's conversion");
  }
  for (auto _ : state) {
    ShowSdl(source.get(), unscaled.get(), theirs.get(), rect, scale);
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterShowBenchmarks(Order& order) {
  struct Case {
    const char* subject;
    Rect rect;
    int scale;
  };
  // Static because the lambdas below keep references to these entries and run only after this
  // function has returned.
  static const Case kCases[] = {
      {"Show/Screen", platform::WholeScreen, 1},
      {"Show/Lamp", {232, 130, 332, 230}, 1},
      {"Show/Screen x2", platform::WholeScreen, 2},
      {"Show/Lamp x2", {232, 130, 332, 230}, 2},
  };
  // Both names share the subject and differ after the last slash, which is how the ratio table
  // pairs them.
  for (const Case& c : kCases) {
    Add(order, std::string(c.subject) + "/ours",
        [&c](benchmark::State& s) { ShowOurs(s, c.rect, c.scale); });
    Add(order, std::string(c.subject) + "/sdl",
        [&c](benchmark::State& s) { ShowPeer(s, c.rect, c.scale); });
  }
}

}  // namespace bench
