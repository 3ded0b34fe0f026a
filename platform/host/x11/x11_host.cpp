// The X11 host: a desktop window on an X11 display, through SDL2 for the
// window and its events and Xlib for the pixels. SDL2 is loaded only once a
// display answers (sdl_library.h), so runs on other hosts never map it and what it
// links; where it cannot be loaded the next host is tried. Needs DISPLAY to name a
// display that SDL can open; without one, or on a visual it cannot show the palette on
// exactly (a colour map with no 16 free cells, a grey or fixed-colour visual),
// Open says no and the next host is tried. Draws with XPutImage from an image of
// its own in the visual's own pixel format, so the picture is exact at every
// depth whose channels can hold the palette (24, 30 and 32 bits, and 8 bits with
// 16 allocated colours) and the nearest colours at 15 and 16 bits, with no GPU
// context. The picture is at most as large as the screen can show (and never
// above the largest scale), so its image stays bounded however large another
// client makes the window; an image that cannot be had is made at a smaller
// scale. It opens with its whole frame centred in what the panels leave of the
// monitor under the pointer, placed again once the window manager has framed it.
// It sleeps on the display connection and the signal pipe together.
// A display that goes away under it (the server ends, the connection is cut,
// another client destroys the window) ends the run at once with a line saying so.
// A server that gives no first answer within two seconds (one that is stopped, a
// port that nobody serves) makes Open say no; a start that then goes five seconds
// without a read or a write ends the run saying the display did not answer. An
// address space too tight for the libraries' start, and memory that runs out in
// them, end the run with "out of memory", not as a display that went away; what Xlib and SDL do
// themselves when one of their own blocks cannot be had (some crash) is theirs. Wayland compositors
// get the native Wayland host instead; SDL is told to use X11 only.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/desktop/peer_gone.h"
#include "platform/host/desktop/scale_pixels.h"
#include "platform/host/desktop/session_bus.h"
#include "platform/host/desktop/start_guard.h"
#include "platform/host/desktop/start_room.h"
#include "platform/host/host_makers.h"
#include "platform/host/posix/posix_host.h"
#include "platform/host/posix/quiet_standard_error.h"
#include "platform/host/x11/sdl_library.h"
#include "platform/host/x11/x11_keys.h"
#include "platform/host/x11/x11_layout.h"
#include "platform/host/x11/x_server_probe.h"
namespace platform {
namespace {

// How long the server may take to answer a first connection before this host
// says no: a local server answers in milliseconds, a remote one in a few round
// trips of its network.
constexpr auto kServerPatience = std::chrono::seconds{2};
// How long the rest of the start may wait on the server with nothing read or
// written before the run ends: far more than any one reply takes.
constexpr auto kStallPatience = std::chrono::seconds{5};
constexpr const char* kDidNotAnswer = "traffic-signal: the display did not answer\n";
// What the libraries take as they start, with room to spare (about 1.5 MiB is
// used); the picture's image is not counted, since a smaller one does.
constexpr std::size_t kStartRoom = 2 * 1024 * 1024;

// The window the host shows, for Xlib's error handler, which is told no more
// than the display; and whether the server refused a pixmap asked for meanwhile.
constinit Window watched_window = None;
constinit bool making_canvas = false;
constinit bool canvas_refused = false;

// The window is gone and the run with it; nothing of the connection is touched
// again, since destructors do not run on this way out.
[[noreturn]] void EndOnWindowDestroyed() {
  ActiveHost().EndProcess(kDisplayLostStatus, "traffic-signal: the window was destroyed\n");
  std::abort();  // a host's end of process never returns
}

// Xlib calls this when the connection breaks, and would end the process with
// exit() if it returned. The server ended, or the client was killed: the server's
// end is gone. Or xcb gave the connection up itself while the server still holds
// it: for want of memory for what it read or was to send, or a read or write on
// the socket that failed.
int OnConnectionLost(Display* display) {
  const int error = errno;
  QuietStandardError::Restore();  // lost while SDL was connecting
  if (PeerGone(ConnectionNumber(display))) {
    ActiveHost().EndProcess(kDisplayLostStatus,
                            "traffic-signal: the display connection was lost\n");
  }
  if (error == ENOMEM) ActiveHost().EndProcess(1, "traffic-signal: out of memory\n");
  ActiveHost().EndProcess(1, "traffic-signal: the display connection failed\n");
  std::abort();
}

// Protocol errors. One about the host's own window means that another client
// destroyed it; the others concern requests that SDL or the host can do without,
// so they are not fatal (Xlib's default would print them and exit()).
int OnProtocolError(Display*, XErrorEvent* error) {
  if (making_canvas && error->request_code == X_CreatePixmap) canvas_refused = true;
  const bool about_window = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (about_window && watched_window != None && error->resourceid == watched_window) {
    EndOnWindowDestroyed();
  }
  return 0;
}

// SDL's hints go through the environment, which SDL reads before its own list.
// A hint that SDL_SetHint could not copy for want of memory is still reported as
// set, and crashes SDL at its next look at the list; setenv says when it fails.
void SetHint(const char* name, const char* value) {
  if (setenv(name, value, 1) != 0) throw std::bad_alloc();
}

// SDL tells why a call failed only in words. Memory that ran out is reported as
// such, not as a display that cannot be had.
void ThrowIfOutOfMemory(const SdlLibrary& sdl) {
  if (std::strcmp(sdl.GetError(), "Out of memory") == 0) throw std::bad_alloc();
}

Modifiers ToModifiers(Uint16 mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
          (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
}

// Runs with Xlib's errors ignored, so that asking about a window that may have
// gone away does not end the process.
class IgnoredXErrors {
 public:
  explicit IgnoredXErrors(Display* display) : display_(display) {
    XSync(display_, False);
    previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~IgnoredXErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  IgnoredXErrors(const IgnoredXErrors&) = delete;
  IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

// A property of 32-bit items (Xlib hands them over as longs); empty when absent.
std::vector<long> Property(Display* display, Window window, const char* name, Atom type) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return {};
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual_type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return {};
  }
  std::vector<long> values;
  if (actual_type == type && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  XFree(data);
  return values;
}

// A window manager that follows the desktop conventions is running: the root names
// a check window, and that window names itself.
bool WindowManagerRunning(Display* display, Window root) {
  const std::vector<long> check = Property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() != 1) return false;
  const auto window = static_cast<Window>(check[0]);
  // A window manager that has ended leaves its check window's number behind.
  const IgnoredXErrors ignored(display);
  const std::vector<long> self = Property(display, window, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return self.size() == 1 && static_cast<Window>(self[0]) == window;
}

// The monitors of the screen (RandR 1.5 monitors, which also describe a screen
// split by hand); the whole screen when the server has none to tell.
std::vector<Monitor> Monitors(Display* display, Window root, const XWindowAttributes& attributes) {
  std::vector<Monitor> monitors;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XRRQueryExtension(display, &event_base, &error_base) &&
      XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i) {
      monitors.push_back({Rect::FromSize(info[i].x, info[i].y, info[i].width, info[i].height),
                          info[i].primary != 0});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    monitors.push_back(
        {Rect::FromSize(0, 0, WidthOfScreen(attributes.screen), HeightOfScreen(attributes.screen)),
         true});
  }
  return monitors;
}

// The desktop's work area, what panels and docks leave free, on the current desktop.
std::optional<Rect> WorkArea(Display* display, Window root) {
  const std::vector<long> areas = Property(display, root, "_NET_WORKAREA", XA_CARDINAL);
  const std::vector<long> desktop = Property(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  std::size_t at = desktop.size() == 1 ? static_cast<std::size_t>(desktop[0]) * 4 : 0;
  if (at + 4 > areas.size()) at = 0;
  if (areas.size() < 4) return std::nullopt;
  return Rect::FromSize(static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]),
                        static_cast<int>(areas[at + 2]), static_cast<int>(areas[at + 3]));
}

// The frame that the window manager says it puts around `window`; nothing before
// it has said.
std::optional<FrameExtents> AnnouncedFrame(Display* display, Window window) {
  const std::vector<long> e = Property(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (e.size() != 4) return std::nullopt;
  return FrameExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                      static_cast<int>(e[3])};
}

// What the window manager's frame will add around `window`, asked before it is
// mapped. Without a window manager there is no frame; one that does not answer
// within a moment gets room for a title bar and borders.
FrameExtents AskFrameExtents(Display* display, Window root, Window window) {
  static constexpr FrameExtents kRoomForAFrame{8, 8, 40, 8};
  static constexpr auto kAnswerTime = std::chrono::milliseconds{250};
  if (!WindowManagerRunning(display, root)) return {};
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const std::vector<long> supported = Property(display, root, "_NET_SUPPORTED", XA_ATOM);
  if (std::find(supported.begin(), supported.end(), static_cast<long>(request)) ==
      supported.end()) {
    return kRoomForAFrame;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  const TimePoint give_up = Clock::now() + kAnswerTime;
  do {
    if (const std::optional<FrameExtents> frame = AnnouncedFrame(display, window)) return *frame;
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
  } while (Clock::now() < give_up);
  return kRoomForAFrame;
}

// Where `window` is on the root window; nothing when the server does not say.
std::optional<Rect> PlaceOnRoot(Display* display, Window root, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect::FromSize(x, y, attributes.width, attributes.height);
}

// The outermost window that holds `window` below the root, borders included: the
// window manager's frame, or the window itself where nobody reparented it.
std::optional<Rect> OutermostAround(Display* display, Window root, Window window) {
  Window outer = window;
  for (int depth = 0; depth < 16; ++depth) {
    Window root_back = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, outer, &root_back, &parent, &children, &count)) return std::nullopt;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) break;
    outer = parent;
  }
  Window root_back = None;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(display, outer, &root_back, &x, &y, &width, &height, &border, &depth)) {
    return std::nullopt;
  }
  return Rect::FromSize(x, y, static_cast<int>(width + 2 * border),
                        static_cast<int>(height + 2 * border));
}

// An image in the server's pixel format over memory of the host's own.
struct ImageDeleter {
  void operator()(XImage* image) const {
    image->data = nullptr;  // the host's own array holds the pixels
    XDestroyImage(image);
  }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

class X11Host final : public PosixHost {
 public:
  ~X11Host() override { Close(); }

  bool Open(const Screen& screen, const Palette& palette) override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    if (!RoomToStart(kStartRoom)) throw std::bad_alloc();
    // Both write through some of what they allocated without looking: Xlib as it
    // reads its locale database, SDL as it sets up its input devices.
    NoteUncheckedAllocations(reinterpret_cast<const void*>(&XSetLocaleModifiers));
    if (!XServerAnswers(display, kServerPatience)) return false;
    // Loaded only now that a display answers; without it the next host serves.
    // What it maps comes out of the room made sure of above, so the room is
    // looked for again.
    if (!sdl_) sdl_ = LoadSdlLibrary();
    if (!sdl_) return false;
    if (!RoomToStart(kStartRoom)) throw std::bad_alloc();
    NoteUncheckedAllocations(reinterpret_cast<const void*>(sdl_->InitSubSystem));
    const StartGuard guard(kStallPatience, kDidNotAnswer);
    NameSessionBus();
    // Set before the display opens, so that a connection lost during the start
    // ends the same way; set again below, since the last one set wins.
    XSetIOErrorHandler(OnConnectionLost);
    SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Only X11: SDL's other drivers are off-screen ones, a text console, or a
    // Wayland path that brings a GL stack along.
    SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // SDL would take a DirectColor visual where the server has one and load its
    // colour map with a ramp of its own; the default TrueColor visual needs none.
    SetHint("SDL_VIDEO_X11_NODIRECTCOLOR", "1");
    // Left to itself, SDL lists the displays of every screen in order and opens
    // the window on the first; without RandR it serves the screen DISPLAY names.
    // The host asks RandR about monitors itself.
    SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    bool started = false;
    {
      // A display that refuses the connection makes this host say no, quietly.
      const QuietStandardError quiet;
      started = sdl_->InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    if (!started) {
      ThrowIfOutOfMemory(*sdl_);
      return false;
    }
    video_ = true;
    // SDL puts in handlers of its own as it opens the display; these replace them.
    XSetIOErrorHandler(OnConnectionLost);
    XSetErrorHandler(OnProtocolError);
    // The X events come along too, so that the window's destruction is seen.
    sdl_->EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SysWMinfo info;
    if (!CreateWindow(info) || !SetUpPixels(info.info.x11.display, info.info.x11.window, palette)) {
      Close();
      return false;
    }
    watched_window = window_id_;
    // Placed with the frame the window manager says it will add, and placed again
    // once it shows with the frame it really has.
    const Rect usable = FirstUsableArea();
    const FrameExtents frame = AskFrameExtents(display_, root_, window_id_);
    const Rect place = PlaceWindow(usable, frame);
    sdl_->SetWindowMinimumSize(window_, std::min(ScreenWidth, place.Width()),
                               std::min(ScreenHeight, place.Height()));
    sdl_->SetWindowSize(window_, place.Width(), place.Height());
    const WindowRequest asked = FirstRequest(place, frame);
    sdl_->SetWindowPosition(window_, asked.x, asked.y);
    sdl_->ShowWindow(window_);
    // SDL first asks whether the window is mapped already, and does not look at
    // whether the answer came: one that xcb had no memory for reads as mapped,
    // and the window would never show. Asked again here, it is mapped if it is
    // not; an answer that fails again ends the run as the connection's failure.
    XWindowAttributes shown;
    if (XGetWindowAttributes(display_, window_id_, &shown) == 0) OnConnectionLost(display_);
    if (shown.map_state == IsUnmapped) {
      XMapRaised(display_, window_id_);
      XFlush(display_);
    }
    PlaceAgain(usable, asked);
    screen_ = &screen;
    changed_ = WholeScreen;
    return true;
  }

  void Close() override {
    watched_window = None;
    FreeCanvas();
    image_.reset();
    pixels_.reset();
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    gc_ = nullptr;
    if (!allocated_.empty()) {
      XFreeColors(display_, colormap_, allocated_.data(), static_cast<int>(allocated_.size()), 0);
      allocated_.clear();
    }
    if (window_ != nullptr) sdl_->DestroyWindow(window_);
    window_ = nullptr;
    display_ = nullptr;
    if (video_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }

  void Invalidate(const Rect& changed) override { changed_ = Union(changed_, changed); }

  // One present and one look at the signals a turn: however often the window is
  // resized or uncovered, the deadline and the signals are seen at every turn.
  void Wait(TimePoint deadline, EventSink& sink) override {
    for (;;) {
      bool shown = false;
      bool delivered = false;
      {
        // Until the picture first shows, the start's bound holds: a reply that
        // xcb had no memory for would hold the first present for ever.
        std::optional<StartGuard> guard;
        if (!picture_shown_) guard.emplace(kStallPatience, kDidNotAnswer);
        shown = Present();
        picture_shown_ = picture_shown_ || (shown && image_ != nullptr);
        delivered = PumpEvents(sink);
      }
      if (delivered) return;
      if (Clock::now() >= deadline) return;
      // What the events just asked to be shown is shown at once; a present that
      // failed waits for the next event or the deadline.
      TimePoint until = deadline;
      if (shown && !changed_.Empty()) until = Clock::now();
      if (shown && (exposed_ || SizeChanged())) until = std::min(deadline, next_whole_);
      bool signalled = false;
      SleepUntil(until, ConnectionNumber(display_), sink, signalled);
      if (signalled) return;
    }
  }

 private:
  // A hidden window in the screen's default visual, the one its desktop is made
  // for. SDL prefers a TrueColor visual of the default depth, which on an 8-bit
  // screen has 3 bits or fewer a channel; the default colour-mapped one there holds
  // the palette exactly.
  bool CreateWindow(SDL_SysWMinfo& info) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      window_ = sdl_->CreateWindow("traffic-signal", 0, 0, ScreenWidth, ScreenHeight,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
      SDL_VERSION(&info.version);
      if (window_ == nullptr || !sdl_->GetWindowWMInfo(window_, &info) ||
          info.subsystem != SDL_SYSWM_X11) {
        ThrowIfOutOfMemory(*sdl_);
        return false;
      }
      XWindowAttributes attributes;
      if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
        return false;
      }
      const VisualID wanted = XVisualIDFromVisual(DefaultVisualOfScreen(attributes.screen));
      if (XVisualIDFromVisual(attributes.visual) == wanted) return true;
      sdl_->DestroyWindow(window_);
      window_ = nullptr;
      SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(wanted).c_str());
    }
    return false;
  }

  // The pixel value of each palette colour in the window's visual, and the image
  // that holds the window's pixels in the server's format. False for visuals that
  // cannot show the palette: then another host serves.
  bool SetUpPixels(Display* display, Window window, const Palette& palette) {
    display_ = display;
    window_id_ = window;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window_id_, &attributes) == 0) return false;
    root_ = attributes.root;
    x_screen_ = attributes.screen;
    colormap_ = attributes.colormap;
    Visual* visual = attributes.visual;
    if (visual->c_class == TrueColor) {
      const ChannelMasks masks{static_cast<std::uint32_t>(visual->red_mask),
                               static_cast<std::uint32_t>(visual->green_mask),
                               static_cast<std::uint32_t>(visual->blue_mask)};
      for (std::size_t i = 0; i < colours_.size(); ++i) colours_[i] = PixelValue(palette[i], masks);
    } else if (visual->c_class == PseudoColor) {
      if (!AllocateColours(palette)) return false;
    } else {
      return false;
    }
    format_ = Image(XCreateImage(display_, visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                 0, nullptr, 1, 1, 32, 0));
    if (!format_ || format_->bits_per_pixel % 8 != 0 || format_->bits_per_pixel > 32) return false;
    // Black around the picture, filled by the server.
    XGCValues black{};
    black.foreground = colours_[0];
    black.graphics_exposures = False;  // copies from the canvas are never covered
    gc_ = XCreateGC(display_, window_id_, GCForeground | GCGraphicsExposures, &black);
    // Black behind the picture, and the picture kept while the window is resized
    // until it is repainted (at most a frame later), instead of a black window.
    XSetWindowAttributes keep{};
    keep.background_pixel = colours_[0];
    keep.bit_gravity = NorthWestGravity;
    XChangeWindowAttributes(display_, window_id_, CWBackPixel | CWBitGravity, &keep);
    return gc_ != nullptr;
  }

  // Sixteen cells of the colour map, each holding its colour exactly.
  bool AllocateColours(const Palette& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      XColor colour{};
      colour.red = static_cast<unsigned short>(palette[i].r * 257);
      colour.green = static_cast<unsigned short>(palette[i].g * 257);
      colour.blue = static_cast<unsigned short>(palette[i].b * 257);
      if (XAllocColor(display_, colormap_, &colour) == 0) return false;
      allocated_.push_back(colour.pixel);
      if (colour.red >> 8 != palette[i].r || colour.green >> 8 != palette[i].g ||
          colour.blue >> 8 != palette[i].b) {
        return false;
      }
      colours_[i] = static_cast<std::uint32_t>(colour.pixel);
    }
    return true;
  }

  // The room the window opens in: what the panels leave of the monitor under the
  // pointer.
  Rect FirstUsableArea() {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root_, &attributes);
    Window root_back = None;
    Window child = None;
    int x = -1;
    int y = -1;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display_, root_, &root_back, &child, &x, &y, &window_x, &window_y,
                       &buttons)) {
      x = y = -1;  // the pointer is on another screen
    }
    const std::vector<Monitor> monitors = Monitors(display_, root_, attributes);
    const Rect monitor = ChooseMonitor(monitors, x, y).value_or(WholeScreen);
    return UsableArea(monitor, WorkArea(display_, root_));
  }

  // Once the window shows: where it landed, with the frame the window manager
  // really put around it (the one it announces, else what its outermost window
  // adds), and one move to the centre of `usable` (and another size, where that
  // frame leaves room for one) when that is not where it is. Window managers may
  // frame it otherwise than they said, or read the asked position as the inside's.
  void PlaceAgain(const Rect& usable, const WindowRequest& asked) {
    static constexpr auto kShowTime = std::chrono::milliseconds{500};
    const TimePoint give_up = Clock::now() + kShowTime;
    XWindowAttributes attributes;
    while (XGetWindowAttributes(display_, window_id_, &attributes) != 0 &&
           attributes.map_state != IsViewable && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    const std::optional<Rect> landed = PlaceOnRoot(display_, root_, window_id_);
    const std::optional<Rect> outer = OutermostAround(display_, root_, window_id_);
    if (!landed || !outer) return;
    const FrameExtents frame =
        AnnouncedFrame(display_, window_id_).value_or(FrameBetween(*landed, *outer));
    const Rect wanted = PlaceWindow(usable, frame);
    const std::optional<WindowRequest> again = AskAgain(asked, *landed, wanted, frame);
    if (!again) return;
    if (again->size != landed->Extent()) LowerMinimumSize(again->size);
    XMoveResizeWindow(display_, window_id_, again->x, again->y,
                      static_cast<unsigned>(again->size.width),
                      static_cast<unsigned>(again->size.height));
    XFlush(display_);
  }

  // The window's least size no more than `size`, so that the window manager lets it
  // be that small. Set here, not through SDL, which also moves the window by its
  // own idea of the frame.
  void LowerMinimumSize(const Size& size) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display_, window_id_, &hints, &supplied) == 0) hints.flags = 0;
    if ((hints.flags & PMinSize) == 0) return;
    hints.min_width = std::min(hints.min_width, size.width);
    hints.min_height = std::min(hints.min_height, size.height);
    XSetWMNormalHints(display_, window_id_, &hints);
  }

  Size WindowSize() const {
    Size size;
    sdl_->GetWindowSize(window_, &size.width, &size.height);
    return size;
  }

  bool SizeChanged() const { return WindowSize() != laid_out_; }

  // Hands keys and close requests to `sink`; notes what needs showing again.
  bool PumpEvents(EventSink& sink) {
    bool delivered = false;
    SDL_Event event;
    while (sdl_->PollEvent(&event) == 1) {
      switch (event.type) {
        case SDL_QUIT:
          sink.Deliver(CloseEvent{});
          delivered = true;
          break;
        case SDL_KEYDOWN: {
          const PhysicalKey key = PhysicalKeyOfScancode(event.key.keysym.scancode);
          if (key.scan == 0) break;
          sink.Deliver(KeyEvent{key, ToModifiers(event.key.keysym.mod)});
          delivered = true;
          break;
        }
        case SDL_SYSWMEVENT: {
          const SDL_SysWMmsg& message = *event.syswm.msg;
          if (message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == DestroyNotify &&
              message.msg.x11.event.xdestroywindow.window == window_id_) {
            EndOnWindowDestroyed();
          }
          break;
        }
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            sink.Deliver(CloseEvent{});
            delivered = true;
          } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            exposed_ = true;
          }
          break;
        default:
          break;
      }
    }
    return delivered;
  }

  // Draws what changed into the image and sends that part to the server; the
  // whole window when it was uncovered, with a new image when it was resized.
  // False when nothing can be shown now (a window of no size, no memory for even
  // the smallest image).
  bool Present() {
    const Size size = WindowSize();
    const bool resized = size != laid_out_;
    if (!resized && !exposed_ && changed_.Empty()) return true;
    // Whole repaints come at most once a frame, however fast the window is
    // resized: each sends the whole picture to the server.
    const TimePoint now = Clock::now();
    const bool whole = resized || exposed_;
    if (whole && now < next_whole_) return true;
    if (whole) next_whole_ = now + kFrame;
    if (size.width <= 0 || size.height <= 0) return false;
    if (resized) LayOut(size);
    if (whole) FillAround();
    if (image_) {
      const Size picture = at_.picture.Extent();
      const PixelTarget target{pixels_.get(), image_->bytes_per_line, image_->bits_per_pixel / 8,
                               picture};
      const Placement in_image{at_.scale, Rect::FromSize(0, 0, picture)};
      Rect out = ScaleScreen(*screen_, changed_, colours_, in_image, target);
      if (whole) out = Rect::FromSize(0, 0, picture);
      if (!out.Empty()) {
        const auto w = static_cast<unsigned>(out.Width());
        const auto h = static_cast<unsigned>(out.Height());
        if (canvas_ != None) {
          XPutImage(display_, canvas_, gc_, image_.get(), out.left, out.top, out.left, out.top, w,
                    h);
          XCopyArea(display_, canvas_, window_id_, gc_, out.left, out.top, w, h,
                    at_.picture.left + out.left, at_.picture.top + out.top);
        } else {
          XPutImage(display_, window_id_, gc_, image_.get(), out.left, out.top,
                    at_.picture.left + out.left, at_.picture.top + out.top, w, h);
        }
      }
    }
    XFlush(display_);
    changed_ = {};
    exposed_ = false;
    return image_ != nullptr;
  }

  // Where the picture stands in a window of `size`, and its image: the largest
  // scale that fits the window and the screen, or a smaller one where memory for
  // that is short; no image at all when even the smallest cannot be had, until
  // the window's size changes again.
  void LayOut(const Size& size) {
    laid_out_ = size;
    FreeCanvas();
    image_.reset();
    pixels_.reset();
    const int screen_scale = FitWindow(WidthOfScreen(x_screen_), HeightOfScreen(x_screen_)).scale;
    for (int scale = FitScreen(size.width, size.height, screen_scale).scale; scale >= 1; --scale) {
      at_ = FitScreen(size.width, size.height, scale);
      if (NewImage(at_.picture.Width(), at_.picture.Height())) {
        MakeCanvas();
        return;
      }
    }
  }

  // Xlib sends an image of more than a request's worth (256 KiB) in several
  // requests, and another client (a compositor, a screenshot) could see the
  // picture between them, half changed. The image goes to a pixmap of the
  // server's first, then on to the window in one copy. A server that has no room
  // for the pixmap gets the image straight into the window.
  void MakeCanvas() {
    making_canvas = true;
    canvas_refused = false;
    canvas_ = XCreatePixmap(display_, window_id_, static_cast<unsigned>(at_.picture.Width()),
                            static_cast<unsigned>(at_.picture.Height()),
                            static_cast<unsigned>(format_->depth));
    XSync(display_, False);
    making_canvas = false;
    if (canvas_refused) canvas_ = None;
  }

  void FreeCanvas() {
    if (canvas_ != None) XFreePixmap(display_, canvas_);
    canvas_ = None;
  }

  // An image of the picture's size; the picture is drawn whole into it next.
  bool NewImage(int w, int h) {
    const auto bytes_per_line =
        static_cast<std::size_t>((w * format_->bits_per_pixel + 31) / 32 * 4);
    try {
      pixels_ =
          std::make_unique_for_overwrite<std::byte[]>(bytes_per_line * static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
      return false;
    }
    image_ = Image(XCreateImage(display_, nullptr, static_cast<unsigned>(format_->depth), ZPixmap,
                                0, reinterpret_cast<char*>(pixels_.get()), static_cast<unsigned>(w),
                                static_cast<unsigned>(h), 32, static_cast<int>(bytes_per_line)));
    if (!image_) {
      pixels_.reset();
      return false;
    }
    // The pixel values are stored in this machine's byte order; Xlib swaps them
    // for a server of the other order.
    image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    changed_ = WholeScreen;
    return true;
  }

  // Black around the picture, or over the whole window when there is none; the
  // server fills it, so no memory here grows with the window.
  void FillAround() {
    const Size size = laid_out_;
    XRectangle bands[4];
    int count = 0;
    const auto band = [&](int x, int y, int w, int h) {
      if (w <= 0 || h <= 0) return;
      bands[count++] = {static_cast<short>(x), static_cast<short>(y),
                        static_cast<unsigned short>(w), static_cast<unsigned short>(h)};
    };
    if (!image_) {
      band(0, 0, size.width, size.height);
    } else {
      const Rect& picture = at_.picture;
      band(0, 0, size.width, picture.top);
      band(0, picture.bottom + 1, size.width, size.height - picture.bottom - 1);
      band(0, picture.top, picture.left, picture.Height());
      band(picture.right + 1, picture.top, size.width - picture.right - 1, picture.Height());
    }
    if (count > 0) XFillRectangles(display_, window_id_, gc_, bands, count);
  }

  static constexpr auto kFrame = std::chrono::milliseconds{16};

  // SDL's functions, from the first Open that found a display.
  std::optional<SdlLibrary> sdl_;
  SDL_Window* window_ = nullptr;
  bool video_ = false;
  TimePoint next_whole_{};
  Display* display_ = nullptr;
  Window window_id_ = None;
  Window root_ = None;
  ::Screen* x_screen_ = nullptr;
  Colormap colormap_ = None;
  GC gc_ = nullptr;
  std::vector<unsigned long> allocated_;
  Image format_;          // a 1 x 1 image: the server's pixel format for the window
  Size laid_out_;         // the window's size when the picture was last placed
  Placement at_;          // where the picture stands in the window
  Image image_;           // the picture only, over pixels_
  Pixmap canvas_ = None;  // the picture on the server, where it is put together
  std::unique_ptr<std::byte[]> pixels_;
  const Screen* screen_ = nullptr;
  TargetColours colours_{};
  Rect changed_;
  bool exposed_ = false;
  bool picture_shown_ = false;  // the picture has been sent whole once
};
}  // namespace

std::unique_ptr<Host> MakeX11Host() {
  return std::make_unique<X11Host>();
}

}  // namespace platform
