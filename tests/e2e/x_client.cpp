// Plain Xlib. Errors (a window that has just gone away) are noted instead of
// ending the test program, which is what Xlib's default handler would do.
#include "tests/e2e/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <bit>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// Xlib ignores the value returned here; what counts is returning at all, since the call that
// failed then reports it as a zero or null result. The checks on those results throughout this
// class rely on that.
int NoteError(Display*, XErrorEvent*) {
  return 0;
}

// The channel as the nearest 8-bit value; `inexact` is set when it is not one.
std::uint32_t Channel(unsigned long pixel, unsigned long mask, bool& inexact) {
  // Without this guard `shift` would be the full width of the type, and shifting by that much is
  // undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  // In a 5-bit channel `max` is 31. The value 16 gives 4080, which 31 does not divide, so it is
  // inexact and rounds to 132; 0 and 31 map exactly to 0 and 255.
  if (value * 255 % max != 0) inexact = true;
  return static_cast<std::uint32_t>((value * 255 + max / 2) / max);
}

// One flag is shared by the three channels, so a single inexact one marks the whole pixel. The
// flag sits above the 24 colour bits and leaves them readable.
std::uint32_t Rgb(unsigned long pixel, const Visual& visual) {
  bool inexact = false;
  const std::uint32_t rgb = Channel(pixel, visual.red_mask, inexact) << 16 |
                            Channel(pixel, visual.green_mask, inexact) << 8 |
                            Channel(pixel, visual.blue_mask, inexact);
  return inexact ? rgb | kInexact : rgb;
}

// A colour map's entry as 0xRRGGBB, flagged when not exactly 8-bit values.
std::uint32_t Rgb(const XColor& colour) {
  // XColor channels have 16 bits. An 8-bit value widened to 16 bits is that value times 257 (0xAB
  // becomes 0xABAB), so the high byte recovers it and divisibility by 257 tells whether it was
  // exact.
  const auto channel = [](unsigned short v) { return static_cast<std::uint32_t>(v >> 8); };
  const bool exact = colour.red % 257 == 0 && colour.green % 257 == 0 && colour.blue % 257 == 0;
  const std::uint32_t rgb =
      channel(colour.red) << 16 | channel(colour.green) << 8 | channel(colour.blue);
  return exact ? rgb : rgb | kInexact;
}

// Reads at most 64 values. A property that is missing, of another type or not in 32-bit format
// gives an empty vector, so callers need only check the size.
std::vector<long> Cardinals(Display* display, Window window, Atom property) {
  Atom type;
  int format;
  unsigned long count;
  unsigned long after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, window, property, 0, 64, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands over format 32 data as an array of long, even where a long has 64 bits; reading
    // it as 32-bit integers would give wrong values there.
    const long* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  // Outside the branch above, because data of an unwanted format is allocated too.
  if (data != nullptr) XFree(data);
  return values;
}

std::vector<long> Cardinals(Display* display, Window window, const char* name) {
  return Cardinals(display, window, XInternAtom(display, name, False));
}

std::optional<pid_t> PidOf(Display* display, Window window, Atom pid_atom) {
  const std::vector<long> pid = Cardinals(display, window, pid_atom);
  // An empty optional compares unequal to every pid, so a window that does not state its process
  // is passed over in the search.
  if (pid.size() != 1) return std::nullopt;
  return static_cast<pid_t>(pid[0]);
}

// The window that `matches` among `window` and its descendants, a few levels down;
// only a mapped one when `mapped`.
template <typename Matches>
std::optional<Window> FindWindow(Display* display, Window window, const Matches& matches,
                                 int levels, bool mapped) {
  XWindowAttributes attributes;
  // The attributes are requested only for a window that matches. IsViewable also needs every
  // ancestor to be mapped, so a window inside a frame not yet shown is not accepted; the search
  // then goes on among its children.
  if (matches(window) && (!mapped || (XGetWindowAttributes(display, window, &attributes) &&
                                      attributes.map_state == IsViewable))) {
    return window;
  }
  // With 3 levels from the root, the search reaches the root's children, their children and one
  // generation more, which finds a window that a window manager has put inside its frame.
  if (levels == 0) return std::nullopt;
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    // Depth first, stopping at the first match. A window that disappears during the walk makes its
    // own query fail and is skipped, without ending the search.
    for (unsigned int i = 0; i < count && !found; ++i) {
      found = FindWindow(display, children[i], matches, levels - 1, mapped);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

// The class in a window's WM_CLASS; empty without one.
std::string ClassOf(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return "";
  // Copied before the two strings, which Xlib allocated for the caller, are freed.
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

}  // namespace

XClient::XClient(const std::string& display) {
  // The handler belongs to the whole process, not to one connection, so it covers every XClient
  // and any other Xlib use in the test program.
  XSetErrorHandler(NoteError);
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to display " + display);
}

XClient::~XClient() {
  // The server destroys the windows this connection created, which is how a panel made by
  // AddTopPanel goes away.
  XCloseDisplay(display_);
}

std::optional<WindowId> XClient::WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
  return WaitForWindow(pid, timeout, true, std::chrono::milliseconds{10});
}

// Polls every millisecond instead of every ten, to leave little of the time between the window's
// creation and its mapping unseen.
std::optional<WindowId> XClient::WaitForAnyWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
  return WaitForWindow(pid, timeout, false, std::chrono::milliseconds{1});
}

std::optional<WindowId> XClient::WaitForWindowOfClass(const std::string& name,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto matches = [&](Window window) { return ClassOf(display_, window) == name; };
  // The search runs before the clock is checked, so even a zero timeout looks once. The last sleep
  // can carry the wait slightly past the deadline.
  do {
    const std::optional<Window> found =
        FindWindow(display_, DefaultRootWindow(display_), matches, 3, true);
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::optional<WindowId> XClient::WaitForWindow(pid_t pid, std::chrono::milliseconds timeout,
                                               bool mapped, std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Interned once, outside the loop, to spare a round trip for each window visited in each poll.
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  const auto matches = [&](Window window) { return PidOf(display_, window, pid_atom) == pid; };
  do {
    const std::optional<Window> found =
        FindWindow(display_, DefaultRootWindow(display_), matches, 3, mapped);
    if (found) return found;
    std::this_thread::sleep_for(every);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::optional<WindowSize> XClient::SizeOf(WindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  return WindowSize{attributes.width, attributes.height};
}

bool XClient::Mapped(WindowId window) {
  XWindowAttributes attributes;
  // Broader than the test in FindWindow: a window that is mapped itself but has an unmapped
  // ancestor counts here.
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state != IsUnmapped;
}

std::optional<RgbImage> XClient::Capture(WindowId window, int x, int y, int width, int height) {
  XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // XGetImage fails when the window is gone or not viewable, or when the rectangle reaches outside
  // the window or off the screen.
  if (image == nullptr) return std::nullopt;
  XWindowAttributes attributes;
  // This is a separate request, so the window may have gone since the image was taken; the image
  // must be freed on this path too.
  if (!XGetWindowAttributes(display_, window, &attributes)) {
    XDestroyImage(image);
    return std::nullopt;
  }
  // A colour-mapped visual: each pixel value is looked up in the window's map.
  std::map<unsigned long, std::uint32_t> mapped;
  // With PseudoColor a pixel is an index into the colour map, and the visual's channel masks say
  // nothing about its colour.
  const bool colour_mapped = attributes.visual->c_class == PseudoColor;
  RgbImage rgb{width, height, {}};
  rgb.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      if (!colour_mapped) {
        rgb.pixels.push_back(Rgb(pixel, *attributes.visual));
        continue;
      }
      // The server is asked once for each distinct pixel value. A 1280x960 capture has 1228800
      // pixels, and a round trip for each would be far too slow.
      auto [at, added] = mapped.try_emplace(pixel, 0);
      if (added) {
        XColor colour{};
        colour.pixel = pixel;
        XQueryColor(display_, attributes.colormap, &colour);
        at->second = Rgb(colour);
      }
      rgb.pixels.push_back(at->second);
    }
  }
  XDestroyImage(image);
  return rgb;
}

std::optional<RgbImage> XClient::Capture(WindowId window) {
  const std::optional<WindowSize> size = SizeOf(window);
  if (!size) return std::nullopt;
  // If the window shrinks after its size was read, the rectangle no longer fits and the capture
  // gives nothing.
  return Capture(window, 0, 0, size->width, size->height);
}

std::optional<RootArea> XClient::PlaceOf(WindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child;
  // The x and y in the attributes are relative to the parent, which may be a window manager's
  // frame, so the window's own origin is translated to the root instead.
  XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
  return RootArea{x, y, attributes.width, attributes.height};
}

std::optional<RootArea> XClient::FramedPlaceOf(WindowId window) {
  std::optional<RootArea> place = PlaceOf(window);
  const std::vector<long> frame = Cardinals(display_, window, "_NET_FRAME_EXTENTS");
  // Without frame extents the plain place is returned, so a caller cannot tell an unframed window
  // from one whose frame was not told.
  if (!place || frame.size() != 4) return place;
  const auto [left, right, top, bottom] =
      std::array{static_cast<int>(frame[0]), static_cast<int>(frame[1]), static_cast<int>(frame[2]),
                 static_cast<int>(frame[3])};
  // With extents 1, 1, 20, 4, an inside of 1280x960 at (1, 20) becomes 1282x984 at (0, 0).
  return RootArea{place->x - left, place->y - top, place->width + left + right,
                  place->height + top + bottom};
}

std::optional<RootArea> XClient::OutermostPlaceOf(WindowId window) {
  Window outer = window;
  for (;;) {
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, outer, &root, &parent, &children, &count)) return std::nullopt;
    if (children != nullptr) XFree(children);
    // Climbs until the parent is the root. If `window` is the root itself, its parent is None, the
    // next query fails and the result is nothing.
    if (parent == root) break;
    outer = parent;
  }
  Window root;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(display_, outer, &root, &x, &y, &width, &height, &border, &depth)) {
    return std::nullopt;
  }
  // The position is already relative to the root, the parent of `outer`, and marks the outside
  // corner of the border. The size leaves the border out, so it is added for both sides: 640 wide
  // with a border of 1 gives 642.
  return RootArea{x, y, static_cast<int>(width + 2 * border),
                  static_cast<int>(height + 2 * border)};
}

std::optional<RootArea> XClient::WorkArea() {
  const std::vector<long> area = Cardinals(display_, DefaultRootWindow(display_), "_NET_WORKAREA");
  // The property holds four values for each desktop; the first desktop's are used.
  if (area.size() < 4) return std::nullopt;
  return RootArea{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                  static_cast<int>(area[3])};
}

// Cardinals does not serve here because the property has type WINDOW. Only the root's property is
// read, so this is also true after PretendSilentWindowManager.
bool XClient::WindowManagerNamed() {
  const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long count;
  unsigned long after;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    named = static_cast<Window>(*reinterpret_cast<const long*>(data));
  }
  if (data != nullptr) XFree(data);
  return named != None;
}

void XClient::AddTopPanel(int width, int height) {
  const Window root = DefaultRootWindow(display_);
  const Window panel = XCreateSimpleWindow(display_, root, 0, 0, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), 0, 0, 0);
  const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display_, panel, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each along its edge.
  const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  // For a width of 1280 and a height of 40 this reserves the top 40 rows over columns 0 to 1279.
  XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut),
                  12);
  // The older form of the property is just the first four values of the same array.
  XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
  // Mapped only after the properties are set, so that a window manager finds the type and the
  // struts when it takes up the panel.
  XMapWindow(display_, panel);
  // Waits until the server has handled the requests, so that what another connection asks next
  // already sees their effect. The methods below end the same way.
  XSync(display_, False);
}

void XClient::AddMonitor(const std::string& name, const RootArea& area) {
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
  monitor->name = XInternAtom(display_, name.c_str(), False);
  monitor->x = area.x;
  monitor->y = area.y;
  monitor->width = area.width;
  monitor->height = area.height;
  // The size in millimetres: 1280 pixels become 320.
  monitor->mwidth = area.width / 4;  // about 100 pixels to the inch
  monitor->mheight = area.height / 4;
  XRRSetMonitor(display_, DefaultRootWindow(display_), monitor);
  XRRFreeMonitors(monitor);
  XSync(display_, False);
}

void XClient::Focus(WindowId window) {
  XRaiseWindow(display_, window);
  // The server refuses focus to a window that is not viewable; the error is swallowed and the
  // focus stays where it was.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

void XClient::Resize(WindowId window, int width, int height) {
  // A window manager may intercept the request and apply it later or differently, so the new size
  // need not hold on return.
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_, False);
}

void XClient::RequestClose(WindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The first value names the protocol, the second is the time. The receiving program decides what
  // to do, so the window may still exist when this returns.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // No event mask: the event goes to the client that made the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XClient::KillClientOf(WindowId window) {
  // Unlike RequestClose this gives the program no say: the server drops its connection, and with
  // it normally all its windows.
  XKillClient(display_, window);
  XSync(display_, False);
}

void XClient::Destroy(WindowId window) {
  // Only this window and its subwindows go; the program that made it stays connected.
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

void XClient::PretendSilentWindowManager() {
  const Window root = DefaultRootWindow(display_);
  // Never mapped: only its id matters, as the value of the property set below.
  const Window check = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom check_atom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  // The convention wants the property on both windows, each naming the check window, so that a
  // client can tell a live window manager from a leftover value on the root.
  for (const Window on : {root, check}) {
    XChangeProperty(display_, on, check_atom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
  }
  const Atom request = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
  // Replaces the whole list, so frame extents are the one feature offered. Nothing here answers
  // such a request, which leaves the asking program to its own timeout.
  XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&request), 1);
  XSync(display_, False);
}

}  // namespace e2e
