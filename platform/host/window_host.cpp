// The window host: a desktop window through SDL2 (X11, Wayland and others).
// Needs a display that SDL can open; without one, Open says no and the next host
// is tried. Draws into the window's own surface, never a GPU context, so the
// picture is exact at every whole scale. On X11 it sleeps on the display
// connection and the signal pipe together; elsewhere it polls both every 10 ms.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/host/host_makers.h"
#include "platform/host/posix_host.h"
#include "platform/host/scale_pixels.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace platform {
namespace {

// SDL's scan codes (USB usages) to the PC keyboard's.
PhysicalKey ToPhysicalKey(SDL_Scancode code) {
  static constexpr std::uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  static constexpr std::uint8_t kKeypadDigits[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C,
                                                     0x4D, 0x47, 0x48, 0x49, 0x52};
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return {kLetters[code - SDL_SCANCODE_A]};
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
    return {static_cast<std::uint8_t>(0x02 + (code - SDL_SCANCODE_1))};
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
    return {static_cast<std::uint8_t>(0x3B + (code - SDL_SCANCODE_F1))};
  }
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
    return {kKeypadDigits[code - SDL_SCANCODE_KP_1]};
  }
  switch (code) {
    case SDL_SCANCODE_RETURN:
      return {0x1C};
    case SDL_SCANCODE_ESCAPE:
      return {0x01};
    case SDL_SCANCODE_BACKSPACE:
      return {0x0E};
    case SDL_SCANCODE_TAB:
      return {0x0F};
    case SDL_SCANCODE_SPACE:
      return {0x39};
    case SDL_SCANCODE_MINUS:
      return {0x0C};
    case SDL_SCANCODE_EQUALS:
      return {0x0D};
    case SDL_SCANCODE_LEFTBRACKET:
      return {0x1A};
    case SDL_SCANCODE_RIGHTBRACKET:
      return {0x1B};
    case SDL_SCANCODE_BACKSLASH:
      return {0x2B};
    case SDL_SCANCODE_NONUSHASH:
      return {0x2B};
    case SDL_SCANCODE_SEMICOLON:
      return {0x27};
    case SDL_SCANCODE_APOSTROPHE:
      return {0x28};
    case SDL_SCANCODE_GRAVE:
      return {0x29};
    case SDL_SCANCODE_COMMA:
      return {0x33};
    case SDL_SCANCODE_PERIOD:
      return {0x34};
    case SDL_SCANCODE_SLASH:
      return {0x35};
    case SDL_SCANCODE_F11:
      return {0x57};
    case SDL_SCANCODE_F12:
      return {0x58};
    case SDL_SCANCODE_SCROLLLOCK:
      return {0x46};
    case SDL_SCANCODE_PAUSE:
      return {0x46, true};  // with Ctrl: Break
    case SDL_SCANCODE_INSERT:
      return {0x52, true};
    case SDL_SCANCODE_HOME:
      return {0x47, true};
    case SDL_SCANCODE_PAGEUP:
      return {0x49, true};
    case SDL_SCANCODE_DELETE:
      return {0x53, true};
    case SDL_SCANCODE_END:
      return {0x4F, true};
    case SDL_SCANCODE_PAGEDOWN:
      return {0x51, true};
    case SDL_SCANCODE_RIGHT:
      return {0x4D, true};
    case SDL_SCANCODE_LEFT:
      return {0x4B, true};
    case SDL_SCANCODE_DOWN:
      return {0x50, true};
    case SDL_SCANCODE_UP:
      return {0x48, true};
    case SDL_SCANCODE_KP_DIVIDE:
      return {0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY:
      return {0x37};
    case SDL_SCANCODE_KP_MINUS:
      return {0x4A};
    case SDL_SCANCODE_KP_PLUS:
      return {0x4E};
    case SDL_SCANCODE_KP_ENTER:
      return {0x1C, true};
    case SDL_SCANCODE_KP_0:
      return {0x52};
    case SDL_SCANCODE_KP_PERIOD:
      return {0x53};
    default:
      return {};  // modifiers, locks and keys the PC keyboard lacks
  }
}

Modifiers ToModifiers(Uint16 mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
          (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
}

class WindowHost final : public PosixHost {
 public:
  ~WindowHost() override { Close(); }

  bool Open(const Screen& screen, const Palette& palette) override {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!StartVideo()) return false;
    // X11 can take the window surface straight from the server; letting SDL put it
    // behind a GPU texture instead would cost a GL context (about 100 MiB under a
    // software GL) for nothing. Other systems keep SDL's own choice.
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_Rect usable{0, 0, ScreenWidth, ScreenHeight};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int scale = FitScreen(usable.w, usable.h).scale;
    window_ = SDL_CreateWindow("traffic-signal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               ScreenWidth * scale, ScreenHeight * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    SDL_SetWindowMinimumSize(window_, ScreenWidth, ScreenHeight);
    screen_ = &screen;
    palette_ = palette;
    display_fd_ = DisplayConnection(window_);
    repaint_all_ = true;
    return true;
  }

  void Close() override {
    if (window_ == nullptr) return;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void Invalidate(const Rect& changed) override { changed_ = Union(changed_, changed); }

  void Wait(TimePoint deadline, EventSink& sink) override {
    for (;;) {
      Present();
      // Pumping after presenting also takes the events that its round trip queued,
      // so that none waits in the client library while this sleeps.
      if (PumpEvents(sink)) return;
      if (repaint_all_) continue;
      if (Clock::now() >= deadline) return;
      const TimePoint until =
          display_fd_ >= 0 ? deadline : std::min(deadline, Clock::now() + kPollInterval);
      bool signalled = false;
      SleepUntil(until, display_fd_, sink, signalled);
      if (signalled) return;
    }
  }

 private:
  static constexpr auto kPollInterval = std::chrono::milliseconds{10};

  // Starts SDL's video on a display a person can see. SDL would also settle for
  // its off-screen drivers, or take over a text console; neither is a window, so
  // only the desktop's display servers are tried unless SDL_VIDEODRIVER says.
  static bool StartVideo() {
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    for (const auto& [driver, variable] :
         {std::pair{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}}) {
      const char* display = std::getenv(variable);
      if (display == nullptr || *display == '\0') continue;
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
  }

  static int DisplayConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
      return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    return -1;
  }

  // Hands keys and close requests to `sink`; notes what needs repainting.
  bool PumpEvents(EventSink& sink) {
    bool delivered = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
      switch (event.type) {
        case SDL_QUIT:
          sink.Deliver(CloseEvent{});
          delivered = true;
          break;
        case SDL_KEYDOWN: {
          const PhysicalKey key = ToPhysicalKey(event.key.keysym.scancode);
          if (key.scan == 0) break;
          sink.Deliver(KeyEvent{key, ToModifiers(event.key.keysym.mod)});
          delivered = true;
          break;
        }
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            sink.Deliver(CloseEvent{});
            delivered = true;
          } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            repaint_all_ = true;
          }
          break;
        default:
          break;
      }
    }
    return delivered;
  }

  void Present() {
    if (window_ == nullptr || (!repaint_all_ && changed_.Empty())) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    const Placement at = FitScreen(surface->w, surface->h);
    if (repaint_all_ || surface != surface_) {
      TargetColours colours{};
      for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = SDL_MapRGB(surface->format, palette_[i].r, palette_[i].g, palette_[i].b);
      }
      colours_ = colours;
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      surface_ = surface;
      repaint_all_ = false;
      changed_ = WholeScreen;
      Draw(surface, at);
      SDL_UpdateWindowSurface(window_);
      return;
    }
    const Rect out = Draw(surface, at);
    if (!out.Empty()) {
      const SDL_Rect rect{out.left, out.top, out.Width(), out.Height()};
      SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
  }

  Rect Draw(SDL_Surface* surface, const Placement& at) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const PixelTarget target{static_cast<std::byte*>(surface->pixels), surface->pitch,
                             surface->format->BytesPerPixel, surface->w, surface->h};
    const Rect out = ScaleScreen(*screen_, changed_, colours_, at, target);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    changed_ = {};
    return out;
  }

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  const Screen* screen_ = nullptr;
  Palette palette_{};
  TargetColours colours_{};
  Rect changed_;
  bool repaint_all_ = false;
  int display_fd_ = -1;
};

}  // namespace

std::unique_ptr<Host> MakeWindowHost() {
  return std::make_unique<WindowHost>();
}

}  // namespace platform
