// The Wayland host: a native window on a Wayland compositor (weston, sway and
// others), drawn by the processor into shared-memory buffers (wl_shm), never
// through a GPU context, so that each screen pixel is a solid block of whole
// physical pixels in exactly its palette colour.
// Needs a compositor named by WAYLAND_DISPLAY that offers wl_compositor, wl_shm and
// xdg_wm_base, and the client library alone. The window's frame is the
// compositor's where it offers to draw one (xdg-decoration), else a plain one
// drawn here into the window's own buffer, around the picture: a title bar with
// the title and a close button, moved by dragging it and resized from its edges,
// its colours showing whether the window is the one in use.
// Without a compositor Open says no, prints nothing, and the next host is tried;
// so does a compositor that leaves the start waiting, in all, for more than two
// seconds (one that is stopped, or a socket that nobody serves). A start that
// goes five seconds without a read or a write ends the run saying that it
// stalled. It sleeps on the connection and the signal pipe together; key repeats
// are its only timer. However large the compositor asks the window to be, its
// buffers stay bounded (an 8K display's worth of pixels); a buffer that cannot be
// had leaves the window as it was until the next change. A compositor that goes
// away ends the run at once with a line saying so; memory that runs out ends it
// with "out of memory".
// The first size is the largest whole multiple of the screen, in physical pixels,
// that fits the first output less a tenth (and the free area, where the
// compositor tells it), at that output's scale: the fractional one where the
// compositor offers fractional scaling, which is waited for, briefly, before the
// first buffer. When the window moves to another output or a scale changes, new
// buffers follow at the new scale, the window's size kept.
// What it cannot do: show a fractional output scale exactly where the compositor
// offers no fractional scaling, since the compositor then resamples the buffer;
// read the keymap: keys are known by their place on the keyboard (evdev codes),
// so a keyboard with a keymap of its own, such as a virtual one, gives the keys
// at those places; know the lock states before Caps Lock or Num Lock is pressed
// in the window; treat keys already held when the window gains the keyboard as
// new; show a pointer image of its own over its frame (the compositor's stays).
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/host/desktop/peer_gone.h"
#include "platform/host/desktop/scale_pixels.h"
#include "platform/host/desktop/session_bus.h"
#include "platform/host/desktop/start_guard.h"
#include "platform/host/desktop/start_room.h"
#include "platform/host/host_makers.h"
#include "platform/host/owned.h"
#include "platform/host/posix/posix_host.h"
#include "platform/host/posix/unique_fd.h"
#include "platform/host/wayland/wayland_keys.h"
#include "platform/host/wayland/window_frame.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform {
namespace {

// Objects whose interface has a release request from some version on: released
// there, so that the compositor forgets them too; only destroyed before.
void ReleaseSeat(wl_seat* seat) {
  if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    wl_seat_release(seat);
  } else {
    wl_seat_destroy(seat);
  }
}
void ReleaseKeyboard(wl_keyboard* keyboard) {
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(keyboard);
  } else {
    wl_keyboard_destroy(keyboard);
  }
}
void ReleasePointer(wl_pointer* pointer) {
  if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
    wl_pointer_release(pointer);
  } else {
    wl_pointer_destroy(pointer);
  }
}
void ReleaseOutput(wl_output* output) {
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(output);
  } else {
    wl_output_destroy(output);
  }
}

using Display = Owned<wl_display, wl_display_disconnect>;
using Registry = Owned<wl_registry, wl_registry_destroy>;
using Compositor = Owned<wl_compositor, wl_compositor_destroy>;
using Shm = Owned<wl_shm, wl_shm_destroy>;
using Seat = Owned<wl_seat, ReleaseSeat>;
using Keyboard = Owned<wl_keyboard, ReleaseKeyboard>;
using OutputProxy = Owned<wl_output, ReleaseOutput>;
using Surface = Owned<wl_surface, wl_surface_destroy>;
using BufferProxy = Owned<wl_buffer, wl_buffer_destroy>;
using Callback = Owned<wl_callback, wl_callback_destroy>;
using Viewporter = Owned<wp_viewporter, wp_viewporter_destroy>;
using Viewport = Owned<wp_viewport, wp_viewport_destroy>;
using FractionalManager =
    Owned<wp_fractional_scale_manager_v1, wp_fractional_scale_manager_v1_destroy>;
using FractionalScale = Owned<wp_fractional_scale_v1, wp_fractional_scale_v1_destroy>;
using Pointer = Owned<wl_pointer, ReleasePointer>;
using WmBase = Owned<xdg_wm_base, xdg_wm_base_destroy>;
using XdgSurface = Owned<xdg_surface, xdg_surface_destroy>;
using Toplevel = Owned<xdg_toplevel, xdg_toplevel_destroy>;
using DecorationManager = Owned<zxdg_decoration_manager_v1, zxdg_decoration_manager_v1_destroy>;
using Decoration = Owned<zxdg_toplevel_decoration_v1, zxdg_toplevel_decoration_v1_destroy>;

// Scales as the fractional-scale protocol gives them: 120ths.
constexpr int kScaleDenominator = kFrameScaleUnit;

// The window's title, in the compositor's lists and on its own frame.
constexpr const char* kTitle = "traffic-signal";

int ScaledLength(int length, int scale120) {
  return static_cast<int>((static_cast<long long>(length) * scale120 + kScaleDenominator / 2) /
                          kScaleDenominator);
}

// The largest buffer drawn, in physical pixels: no side longer than an 8K
// display's width, and no more pixels than it has.
constexpr int kMaxBufferSide = 7680;
constexpr long long kMaxBufferPixels = 7680LL * 4320;

Size BoundedBuffer(Size size) {
  size.width = std::min(size.width, kMaxBufferSide);
  size.height = static_cast<int>(std::min<long long>(
      {size.height, kMaxBufferSide, kMaxBufferPixels / std::max(1, size.width)}));
  return size;
}

class Session;

// A screen the compositor shows windows on.
struct Output {
  Session* session = nullptr;
  OutputProxy proxy;
  std::uint32_t name = 0;
  int scale = 1;
  Size mode;  // physical pixels, as the output is turned
  bool turned = false;
};

// One wl_shm buffer with its pixels mapped here. `stale` is what of the screen it
// does not show yet; a new buffer lacks everything.
struct Buffer {
  BufferProxy proxy;
  std::byte* pixels = nullptr;
  std::size_t bytes = 0;
  bool busy = false;  // the compositor holds it
  bool fresh = true;
  // The frame as this buffer shows it: none yet, or drawn for a window with or
  // without the keyboard.
  enum class FrameShown { kNone, kFocused, kUnfocused } frame = FrameShown::kNone;
  Rect stale = WholeScreen;

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    proxy.reset();
    if (pixels != nullptr) munmap(pixels, bytes);
  }
};

void IgnoreLog(const char*, va_list) {}

// What the start may spend, in all, waiting for the compositor: its socket to
// take the connection and its answers to the first round trips.
constexpr auto kStartPatience = std::chrono::seconds{2};

// Connects to the compositor as the client library would, to the socket that
// WAYLAND_DISPLAY names (a path, or a name in XDG_RUNTIME_DIR), but within
// `patience`: a socket whose queue of connections is full holds connect() until
// its server takes one, and a server that is stopped takes none. A socket handed
// over in WAYLAND_SOCKET is left to the library.
wl_display* ConnectWithin(std::chrono::nanoseconds patience) {
  errno = 0;  // a name that cannot be a socket is no failure of memory
  if (std::getenv("WAYLAND_SOCKET") != nullptr) return wl_display_connect(nullptr);
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  std::string path;
  if (*name == '/') {
    path = name;
  } else {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return nullptr;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // A Unix socket's connect waits for room in the queue no longer than the
  // socket's send timeout; sends are the library's, which never wait, and the
  // timeout is taken off again for them.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(patience).count();
  const timeval bound{static_cast<time_t>(micros / 1'000'000),
                      static_cast<suseconds_t>(std::max<long long>(1, micros % 1'000'000))};
  const timeval none{};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0) {
    close(fd);
    return nullptr;
  }
  // The display owns the descriptor from here, and closes it if it fails.
  return wl_display_connect_to_fd(fd);
}

// Binds global `name` at the version offered, or `highest` where more is offered.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t offered, std::uint32_t highest) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, highest)));
}

// Everything the host holds on the compositor, released in the reverse order of
// these members when the session ends.
class Session {
 public:
  Session(const Screen& screen, const Palette& palette) : screen_(screen) {
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      colours_[i] = std::uint32_t{palette[i].r} << 16 | std::uint32_t{palette[i].g} << 8 |
                    std::uint32_t{palette[i].b};
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() = default;

  // Connects and maps the window; false, with nothing shown, when this compositor
  // cannot have it.
  bool Start();

  // Whether the start failed for want of memory, here or in the libraries.
  bool OutOfMemory() const {
    return out_of_memory_ || (display_ && wl_display_get_error(display_.get()) == ENOMEM);
  }

  int Fd() const { return wl_display_get_fd(display_.get()); }
  wl_display* DisplayHandle() const { return display_.get(); }

  void Invalidate(const Rect& changed) {
    if (changed.Empty()) return;
    for (auto& buffer : buffers_) {
      if (buffer) buffer->stale = Union(buffer->stale, changed);
    }
    dirty_ = true;
  }

  // Shows what changed in a buffer the compositor does not hold, answering the
  // latest configure first; does nothing until the window is configured or while
  // both buffers are held.
  void Present();

  // Dispatches the events read so far and takes the key repeats that are due.
  // False when the connection is broken.
  bool TakeEvents(TimePoint now) {
    if (wl_display_dispatch_pending(display_.get()) < 0 || out_of_memory_) return false;
    if (const auto code = repeat_.TakeDue(now)) {
      const PhysicalKey key = PhysicalKeyOfEvdev(*code);
      if (key.scan != 0) events_.push_back(KeyEvent{key, modifiers_.Current()});
    }
    return true;
  }

  bool HasEvents() const { return !events_.empty(); }
  // Hands the events taken so far to `sink`.
  void Deliver(EventSink& sink) {
    std::vector<HostEvent> events;
    events.swap(events_);
    for (const HostEvent& event : events) sink.Deliver(event);
  }

  TimePoint NextRepeat(TimePoint deadline) const {
    const auto next = repeat_.Next();
    return next ? std::min(deadline, *next) : deadline;
  }

 private:
  // Reads and dispatches until `done` is set, for no longer than `patience` (and
  // than the start has left), which it counts down. False when the connection
  // failed or the time ran out.
  bool DispatchUntil(const bool& done, std::chrono::nanoseconds& patience);
  // A round trip to the compositor, bounded so that one that never answers makes
  // Open say no instead of hanging: it waits no longer than the start has left.
  bool RoundTrip();
  // False, noting whether memory ran out, for an object that could not be made.
  bool NotMade() {
    out_of_memory_ = out_of_memory_ || errno == ENOMEM;
    return false;
  }
  // Runs a listener's work. Listeners run inside the client library's dispatch,
  // which no exception may unwind through: memory that runs out there is noted,
  // and the host's next turn ends the start, or the run, saying so.
  template <typename Work>
  void Listen(Work&& work) noexcept {
    try {
      work();
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
    }
  }
  // Whether this window draws its own frame now.
  bool Framed() const { return client_side_ && !fullscreen_; }
  // The frame's share of the window, in the compositor's units.
  Size FrameExtent() const { return Framed() ? FramedSize({}) : Size{}; }
  // The scale buffers are drawn at, in 120ths.
  int BufferScale120() const {
    return viewport_ && scale120_ > 0 ? scale120_ : IntegerScale() * kScaleDenominator;
  }
  Size FirstSize() const;
  int IntegerScale() const;
  Size BufferSize() const;
  // Where the picture goes in a buffer of `size`: inside the frame, if any.
  Rect PictureArea(Size size) const;
  // Takes the size the latest configure asks for and acknowledges it.
  void ApplyConfigure();
  Buffer* FreeBuffer();
  std::unique_ptr<Buffer> MakeBuffer(Size size);
  // An output or the window's place among them changed: new buffers if the scale
  // they want changed.
  void ScaleChanged() {
    if (BufferSize() != buffer_size_ || (viewport_ ? 1 : IntegerScale()) != buffer_scale_) {
      pending_commit_ = true;
    }
  }
  // A press or release of the pointer's left button on the window's own frame.
  void FrameButton(std::uint32_t serial, bool pressed);

  // Listeners.
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
  static void Key(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t time,
                  std::uint32_t key, std::uint32_t state);
  static void ToplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                std::int32_t height, wl_array* states);

  static const wl_registry_listener kRegistryListener;
  static const wl_seat_listener kSeatListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_output_listener kOutputListener;
  static const wl_surface_listener kSurfaceListener;
  static const wp_fractional_scale_v1_listener kFractionalListener;
  static const wl_buffer_listener kBufferListener;
  static const wl_callback_listener kDoneListener;
  static const xdg_wm_base_listener kWmBaseListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zxdg_toplevel_decoration_v1_listener kDecorationListener;

  const Screen& screen_;
  TargetColours colours_{};
  std::chrono::nanoseconds wait_left_ = kStartPatience;
  bool out_of_memory_ = false;

  Display display_;
  Registry registry_;
  Compositor compositor_;
  Shm shm_;
  WmBase wm_base_;
  DecorationManager decoration_manager_;
  Viewporter viewporter_;
  FractionalManager fractional_manager_;
  Seat seat_;
  std::uint32_t seat_name_ = 0;
  Keyboard keyboard_;
  Pointer pointer_;
  std::vector<std::unique_ptr<Output>> outputs_;
  Surface surface_;
  Viewport viewport_;
  FractionalScale fractional_;
  XdgSurface xdg_surface_;
  Toplevel toplevel_;
  Decoration decoration_;
  std::array<std::unique_ptr<Buffer>, 2> buffers_;

  std::vector<wl_output*> entered_;
  int scale120_ = 0;  // the compositor's preferred fractional scale; 0 until told
  bool told_scale_ = false;
  bool configured_ = false;
  // The latest configure, until it is answered.
  bool configure_waiting_ = false;
  std::uint32_t configure_serial_ = 0;
  Size asked_;          // 0 x 0: the size is left to us
  bool fixed_ = false;  // maximized, fullscreen or tiled: the size is the compositor's
  bool fullscreen_ = false;
  bool activated_ = false;   // the compositor shows the window as the one in use
  Size bounds_;              // the free area, where the compositor tells it
  bool client_side_ = true;  // the frame is ours to draw
  Size logical_;             // the window's size in the compositor's units, frame and all
  Size floating_;            // the size to take when the compositor leaves it to us
  Size buffer_size_;
  int buffer_scale_ = 1;
  bool dirty_ = true;
  bool pending_commit_ = true;  // a configure or a scale wants a new commit

  // The pointer over the window's own frame.
  bool pointer_in_ = false;
  int pointer_x_ = 0;
  int pointer_y_ = 0;
  bool close_pressed_ = false;  // the left button went down on the close button

  KeyboardModifiers modifiers_;
  KeyRepeat repeat_;
  std::vector<HostEvent> events_;
};

const wl_registry_listener Session::kRegistryListener{.global = Global,
                                                      .global_remove = GlobalRemove};

const wl_seat_listener Session::kSeatListener{.capabilities = Capabilities,
                                              .name = [](void*, wl_seat*, const char*) {}};

const wl_keyboard_listener Session::kKeyboardListener{
    // The keymap is not needed: keys are known by their evdev codes.
    .keymap = [](void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); },
    // Keys already held as the window gains the keyboard were pressed for another
    // window; they are not keystrokes here.
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
          auto* self = static_cast<Session*>(data);
          self->modifiers_.ReleaseAll();
          self->repeat_.Stop();
        },
    .key = Key,
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {},
    .repeat_info =
        [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
          static_cast<Session*>(data)->repeat_.SetTiming(rate, delay);
        }};

const wl_output_listener Session::kOutputListener{
    .geometry =
        [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, const char*, const char*,
           std::int32_t transform) { static_cast<Output*>(data)->turned = (transform & 1) != 0; },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
          if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            static_cast<Output*>(data)->mode = {width, height};
          }
        },
    // A new scale or mode of an output that the window is on may want new buffers.
    .done = [](void* data, wl_output*) { static_cast<Output*>(data)->session->ScaleChanged(); },
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {}};

const wl_surface_listener Session::kSurfaceListener{
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
          auto* self = static_cast<Session*>(data);
          self->Listen([&] { self->entered_.push_back(output); });
          self->ScaleChanged();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
          auto* self = static_cast<Session*>(data);
          std::erase(self->entered_, output);
          self->ScaleChanged();
        }};

const wp_fractional_scale_v1_listener Session::kFractionalListener{
    .preferred_scale = [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
      auto* self = static_cast<Session*>(data);
      self->scale120_ = std::max<int>(1, static_cast<int>(scale));
      self->told_scale_ = true;
      self->ScaleChanged();
    }};

const wl_buffer_listener Session::kBufferListener{
    .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};

const wl_callback_listener Session::kDoneListener{
    .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};

const wl_pointer_listener Session::kPointerListener{
    .enter =
        [](void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
          auto* self = static_cast<Session*>(data);
          self->pointer_in_ = true;
          self->pointer_x_ = wl_fixed_to_int(x);
          self->pointer_y_ = wl_fixed_to_int(y);
        },
    .leave =
        [](void* data, wl_pointer*, std::uint32_t, wl_surface*) {
          auto* self = static_cast<Session*>(data);
          self->pointer_in_ = false;
          self->close_pressed_ = false;
        },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
          auto* self = static_cast<Session*>(data);
          self->pointer_x_ = wl_fixed_to_int(x);
          self->pointer_y_ = wl_fixed_to_int(y);
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button,
           std::uint32_t state) {
          if (button != BTN_LEFT) return;
          static_cast<Session*>(data)->FrameButton(serial,
                                                   state == WL_POINTER_BUTTON_STATE_PRESSED);
        },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {}};

const xdg_wm_base_listener Session::kWmBaseListener{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};

const xdg_surface_listener Session::kXdgSurfaceListener{
    .configure = [](void* data, xdg_surface*, std::uint32_t serial) {
      auto* self = static_cast<Session*>(data);
      self->configure_serial_ = serial;
      self->configure_waiting_ = true;
      self->configured_ = true;
      self->pending_commit_ = true;
    }};

const xdg_toplevel_listener Session::kToplevelListener{
    .configure = ToplevelConfigure,
    .close =
        [](void* data, xdg_toplevel*) {
          auto* self = static_cast<Session*>(data);
          self->Listen([&] { self->events_.push_back(CloseEvent{}); });
        },
    .configure_bounds =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height) {
          static_cast<Session*>(data)->bounds_ = {std::max(0, width), std::max(0, height)};
        },
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {}};

const zxdg_toplevel_decoration_v1_listener Session::kDecorationListener{
    .configure = [](void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
      auto* self = static_cast<Session*>(data);
      const bool client_side = mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
      if (client_side == self->client_side_) return;
      self->client_side_ = client_side;
      // The frame comes or goes: every buffer is drawn anew.
      for (auto& buffer : self->buffers_) buffer.reset();
      self->pending_commit_ = true;
    }};

void Session::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
  auto* self = static_cast<Session*>(data);
  const std::string_view what = interface;
  if (what == wl_compositor_interface.name && !self->compositor_) {
    self->compositor_.reset(
        Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4));
    if (!self->compositor_) self->NotMade();
  } else if (what == wl_shm_interface.name && !self->shm_) {
    self->shm_.reset(Bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
    if (!self->shm_) self->NotMade();
  } else if (what == xdg_wm_base_interface.name && !self->wm_base_) {
    // Version 4 tells the free area; 5 what the window menu offers.
    self->wm_base_.reset(Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 5));
    if (!self->wm_base_) {
      self->NotMade();
      return;
    }
    xdg_wm_base_add_listener(self->wm_base_.get(), &kWmBaseListener, self);
  } else if (what == zxdg_decoration_manager_v1_interface.name && !self->decoration_manager_) {
    self->decoration_manager_.reset(Bind<zxdg_decoration_manager_v1>(
        registry, name, zxdg_decoration_manager_v1_interface, version, 1));
  } else if (what == wp_viewporter_interface.name && !self->viewporter_) {
    self->viewporter_.reset(
        Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1));
  } else if (what == wp_fractional_scale_manager_v1_interface.name && !self->fractional_manager_) {
    self->fractional_manager_.reset(Bind<wp_fractional_scale_manager_v1>(
        registry, name, wp_fractional_scale_manager_v1_interface, version, 1));
  } else if (what == wl_seat_interface.name && !self->seat_) {
    // Key repeat needs version 4, release version 5.
    self->seat_.reset(Bind<wl_seat>(registry, name, wl_seat_interface, version, 5));
    if (!self->seat_) {
      self->NotMade();
      return;
    }
    self->seat_name_ = name;
    wl_seat_add_listener(self->seat_.get(), &kSeatListener, self);
  } else if (what == wl_output_interface.name) {
    self->Listen([&] {
      auto output = std::make_unique<Output>();
      output->proxy.reset(Bind<wl_output>(registry, name, wl_output_interface, version, 3));
      if (!output->proxy) {
        self->NotMade();
        return;
      }
      output->name = name;
      output->session = self;
      wl_output_add_listener(output->proxy.get(), &kOutputListener, output.get());
      self->outputs_.push_back(std::move(output));
    });
  }
}

void Session::GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<Session*>(data);
  if (self->seat_ && name == self->seat_name_) {
    self->keyboard_.reset();
    self->pointer_.reset();
    self->pointer_in_ = false;
    self->close_pressed_ = false;
    self->seat_.reset();
    self->modifiers_.ReleaseAll();
    self->repeat_.Stop();
  }
  std::erase_if(self->outputs_, [&](const std::unique_ptr<Output>& output) {
    if (output->name != name) return false;
    std::erase(self->entered_, output->proxy.get());
    self->ScaleChanged();
    return true;
  });
}

void Session::Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* self = static_cast<Session*>(data);
  const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (has_keyboard && !self->keyboard_) {
    self->keyboard_.reset(wl_seat_get_keyboard(seat));
    if (!self->keyboard_) {
      self->NotMade();
      return;
    }
    wl_keyboard_add_listener(self->keyboard_.get(), &kKeyboardListener, self);
  } else if (!has_keyboard && self->keyboard_) {
    self->keyboard_.reset();
    self->modifiers_.ReleaseAll();
    self->repeat_.Stop();
  }
  const bool has_pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (has_pointer && !self->pointer_) {
    self->pointer_.reset(wl_seat_get_pointer(seat));
    if (!self->pointer_) {
      self->NotMade();
      return;
    }
    wl_pointer_add_listener(self->pointer_.get(), &kPointerListener, self);
  } else if (!has_pointer && self->pointer_) {
    self->pointer_.reset();
    self->pointer_in_ = false;
    self->close_pressed_ = false;
  }
}

void Session::Key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                  std::uint32_t state) {
  auto* self = static_cast<Session*>(data);
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
    self->modifiers_.Press(key);
    self->repeat_.Press(key, Clock::now());
    const PhysicalKey physical = PhysicalKeyOfEvdev(key);
    if (physical.scan != 0) {
      self->Listen([&] {
        self->events_.push_back(KeyEvent{physical, self->modifiers_.Current()});
      });
    }
  } else {
    self->modifiers_.Release(key);
    self->repeat_.Release(key);
  }
}

void Session::ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                                wl_array* states) {
  auto* self = static_cast<Session*>(data);
  self->asked_ = {std::max(0, width), std::max(0, height)};
  bool fixed = false;
  bool fullscreen = false;
  bool activated = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
    switch (state[i]) {
      case XDG_TOPLEVEL_STATE_ACTIVATED:
        activated = true;
        break;
      case XDG_TOPLEVEL_STATE_FULLSCREEN:
        fullscreen = true;
        fixed = true;
        break;
      case XDG_TOPLEVEL_STATE_MAXIMIZED:
      case XDG_TOPLEVEL_STATE_TILED_LEFT:
      case XDG_TOPLEVEL_STATE_TILED_RIGHT:
      case XDG_TOPLEVEL_STATE_TILED_TOP:
      case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
        fixed = true;
        break;
      default:
        break;
    }
  }
  self->fixed_ = fixed;
  self->activated_ = activated;  // the frame follows in the next present
  if (fullscreen != self->fullscreen_) {
    self->fullscreen_ = fullscreen;
    for (auto& buffer : self->buffers_) buffer.reset();  // the frame comes or goes
  }
}

void Session::ApplyConfigure() {
  if (!configure_waiting_) return;
  configure_waiting_ = false;
  if (floating_.width <= 0) floating_ = FirstSize();
  Size size = asked_;
  if (size.width <= 0 || size.height <= 0) size = floating_;  // the size is left to us
  // The frame, with room for its close button, and at least one pixel of picture.
  const Size least = Framed() ? kFrameMinimum : Size{1, 1};
  size.width = std::max(size.width, least.width);
  size.height = std::max(size.height, least.height);
  // A size whose buffers would pass the bound is taken smaller, which the
  // compositor allows: then the window is smaller than it asked for.
  // Only a side that the bound cut is taken back: the way back from buffer
  // pixels rounds down, which at a fractional scale would take a row or column
  // from every window.
  const int scale120 = BufferScale120();
  const Size scaled{ScaledLength(size.width, scale120), ScaledLength(size.height, scale120)};
  const Size most = BoundedBuffer(scaled);
  const auto back = [&](int length) {
    return static_cast<int>(static_cast<long long>(length) * kScaleDenominator / scale120);
  };
  if (most.width < scaled.width) size.width = std::min(size.width, back(most.width));
  if (most.height < scaled.height) size.height = std::min(size.height, back(most.height));
  if (!fixed_) floating_ = size;  // kept for when the window floats again
  logical_ = size;
  xdg_surface_ack_configure(xdg_surface_.get(), configure_serial_);
  pending_commit_ = true;
}

void Session::FrameButton(std::uint32_t serial, bool pressed) {
  if (!pointer_in_ || !Framed()) return;
  const FramePart part = HitTest(logical_, pointer_x_, pointer_y_);
  if (!pressed) {
    // A click on the close button ends the run; a press that slides off it does not.
    if (close_pressed_ && part == FramePart::Close) {
      Listen([&] { events_.push_back(CloseEvent{}); });
    }
    close_pressed_ = false;
    return;
  }
  close_pressed_ = part == FramePart::Close;
  if (!seat_) return;
  if (part == FramePart::Title) {
    xdg_toplevel_move(toplevel_.get(), seat_.get(), serial);
  } else if (IsResizeEdge(part) && !fixed_) {
    xdg_toplevel_resize(toplevel_.get(), seat_.get(), serial, static_cast<std::uint32_t>(part));
  }
}

bool Session::DispatchUntil(const bool& done, std::chrono::nanoseconds& patience) {
  wl_display* display = display_.get();
  while (!done) {
    if (wl_display_dispatch_pending(display) < 0 || out_of_memory_) return false;
    if (done) break;
    if (wl_display_prepare_read(display) != 0) continue;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(std::min(patience, wait_left_)).count();
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    const TimePoint before = Clock::now();
    const int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
    const auto spent = Clock::now() - before;
    wait_left_ -= spent;
    patience -= spent;
    if (ready <= 0) {
      wl_display_cancel_read(display);
      if (ready < 0 && errno == EINTR) continue;
      return false;
    }
    if (wl_display_read_events(display) < 0) return false;
  }
  return true;
}

bool Session::RoundTrip() {
  bool done = false;
  const Callback callback(wl_display_sync(display_.get()));
  if (!callback) return NotMade();
  wl_callback_add_listener(callback.get(), &kDoneListener, &done);
  std::chrono::nanoseconds patience = wait_left_;
  return DispatchUntil(done, patience);
}

// How long the first buffer waits for the compositor's preferred fractional
// scale, where it offers fractional scaling but has not told it yet.
constexpr auto kFractionalPatience = std::chrono::milliseconds{200};

bool Session::Start() {
  const TimePoint before = Clock::now();
  display_.reset(ConnectWithin(wait_left_));
  wait_left_ -= Clock::now() - before;
  if (!display_) return NotMade();
  registry_.reset(wl_display_get_registry(display_.get()));
  if (!registry_) return NotMade();
  wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
  // The first trip lists the globals; the second brings the outputs' modes and
  // scales and the seat's capabilities.
  if (!RoundTrip() || !compositor_ || !shm_ || !wm_base_ || !RoundTrip()) return false;

  surface_.reset(wl_compositor_create_surface(compositor_.get()));
  if (!surface_) return NotMade();
  wl_surface_add_listener(surface_.get(), &kSurfaceListener, this);
  if (viewporter_ && fractional_manager_) {
    viewport_.reset(wp_viewporter_get_viewport(viewporter_.get(), surface_.get()));
    fractional_.reset(wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager_.get(),
                                                                          surface_.get()));
    if (!viewport_ || !fractional_) return NotMade();
    wp_fractional_scale_v1_add_listener(fractional_.get(), &kFractionalListener, this);
  }
  xdg_surface_.reset(xdg_wm_base_get_xdg_surface(wm_base_.get(), surface_.get()));
  if (!xdg_surface_) return NotMade();
  xdg_surface_add_listener(xdg_surface_.get(), &kXdgSurfaceListener, this);
  toplevel_.reset(xdg_surface_get_toplevel(xdg_surface_.get()));
  if (!toplevel_) return NotMade();
  xdg_toplevel_add_listener(toplevel_.get(), &kToplevelListener, this);
  xdg_toplevel_set_title(toplevel_.get(), kTitle);
  xdg_toplevel_set_app_id(toplevel_.get(), "traffic-signal");
  if (decoration_manager_) {
    // The compositor's frame, where it will draw one; its answer comes with the
    // first configure.
    decoration_.reset(zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager_.get(),
                                                                         toplevel_.get()));
    if (!decoration_) return NotMade();
    zxdg_toplevel_decoration_v1_add_listener(decoration_.get(), &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_.get(),
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // The first commit, with no buffer, asks for the first configure.
  wl_surface_commit(surface_.get());
  for (int trip = 0; trip < 4 && !configured_; ++trip) {
    if (!RoundTrip()) return false;
  }
  if (!configured_) return false;
  // The first size wants the scale the window will be shown at; a compositor
  // that does not tell it soon gets the output's whole scale.
  if (fractional_ && !told_scale_) {
    std::chrono::nanoseconds patience = kFractionalPatience;
    if (!DispatchUntil(told_scale_, patience) &&
        (out_of_memory_ || wl_display_get_error(display_.get()) != 0)) {
      return false;
    }
  }
  return true;
}

// The largest whole multiple of the screen, in physical pixels, that fits the
// output less room for the compositor's panels and the window's frame, and the
// free area where the compositor tells it; on an output smaller than the screen,
// the largest 4:3 area that fits. In the compositor's units, frame and all.
Size Session::FirstSize() const {
  const Output* output = nullptr;
  for (const auto& o : outputs_) {
    if (o->mode.width > 0 && o->mode.height > 0) {
      output = o.get();
      break;
    }
  }
  const Size frame = FrameExtent();
  if (output == nullptr) return {ScreenWidth + frame.width, ScreenHeight + frame.height};
  Size physical = output->mode;
  if (output->turned) std::swap(physical.width, physical.height);
  const int scale120 = viewport_ && scale120_ > 0 ? scale120_ : output->scale * kScaleDenominator;
  // The output less a tenth, in physical pixels.
  int room_width = physical.width * 9 / 10;
  int room_height = physical.height * 9 / 10;
  if (bounds_.width > frame.width && bounds_.height > frame.height) {
    room_width = std::min(room_width, ScaledLength(bounds_.width - frame.width, scale120));
    room_height = std::min(room_height, ScaledLength(bounds_.height - frame.height, scale120));
  }
  const Size want = FitWindow(room_width, room_height).picture.Extent();
  // Back to the compositor's units, rounded up so that the buffer has room for
  // every physical pixel of the picture.
  const auto logical = [&](int length) {
    return std::max(
        1, static_cast<int>((static_cast<long long>(length) * kScaleDenominator + scale120 - 1) /
                            scale120));
  };
  Size size{logical(want.width) + frame.width, logical(want.height) + frame.height};
  if (Framed()) {
    // The frame's edges round to whole pixels on their own: a pixel more where
    // they would take one from the picture.
    const auto inside = [&] {
      return FrameContentPixels(
                 {ScaledLength(size.width, scale120), ScaledLength(size.height, scale120)},
                 scale120)
          .Extent();
    };
    while (inside().width < want.width) ++size.width;
    while (inside().height < want.height) ++size.height;
  }
  return size;
}

// The largest scale of the outputs that the window is on; before it is on any,
// the largest of all.
int Session::IntegerScale() const {
  int scale = 0;
  for (const auto& output : outputs_) {
    if (std::find(entered_.begin(), entered_.end(), output->proxy.get()) != entered_.end()) {
      scale = std::max(scale, output->scale);
    }
  }
  if (scale == 0) {
    for (const auto& output : outputs_) scale = std::max(scale, output->scale);
  }
  return std::max(scale, 1);
}

Size Session::BufferSize() const {
  if (viewport_) {
    const int scale120 = scale120_ > 0 ? scale120_ : IntegerScale() * kScaleDenominator;
    return BoundedBuffer({std::max(1, ScaledLength(logical_.width, scale120)),
                          std::max(1, ScaledLength(logical_.height, scale120))});
  }
  // A scale that grows after the size was taken may ask for more: the buffer
  // stays bounded, and the window smaller than its frame.
  const int scale = IntegerScale();
  return BoundedBuffer({logical_.width * scale, logical_.height * scale});
}

std::unique_ptr<Buffer> Session::MakeBuffer(Size size) {
  const int stride = size.width * 4;
  const std::size_t bytes =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height);
  if (size.width <= 0 || size.height <= 0 || size.width > 1 << 14 || size.height > 1 << 14) {
    return nullptr;
  }
  const UniqueFd fd(memfd_create("traffic-signal", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0 || ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) return nullptr;
  // The compositor maps the same memory; it must not shrink under it.
  fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (pixels == MAP_FAILED) return nullptr;
  auto buffer = std::make_unique<Buffer>();
  buffer->pixels = static_cast<std::byte*>(pixels);
  buffer->bytes = bytes;
  // The pool lives on in the compositor for as long as its buffer does; the
  // library sends a copy of the descriptor, so this one closes here.
  wl_shm_pool* pool = wl_shm_create_pool(shm_.get(), fd.get(), static_cast<std::int32_t>(bytes));
  if (pool == nullptr) return nullptr;
  buffer->proxy.reset(
      wl_shm_pool_create_buffer(pool, 0, size.width, size.height, stride, WL_SHM_FORMAT_XRGB8888));
  wl_shm_pool_destroy(pool);
  if (!buffer->proxy) return nullptr;
  wl_buffer_add_listener(buffer->proxy.get(), &kBufferListener, buffer.get());
  return buffer;
}

Buffer* Session::FreeBuffer() {
  for (auto& buffer : buffers_) {
    if (buffer && !buffer->busy) return buffer.get();
  }
  for (auto& buffer : buffers_) {
    if (!buffer) {
      buffer = MakeBuffer(buffer_size_);
      return buffer.get();
    }
  }
  return nullptr;
}

Rect Session::PictureArea(Size size) const {
  if (!Framed()) return Rect::FromSize(0, 0, size);
  return FrameContentPixels(size, BufferScale120());
}

void Session::Present() {
  if (!configured_ || (!dirty_ && !pending_commit_)) return;
  ApplyConfigure();
  const Size size = BufferSize();
  if (size != buffer_size_) {
    // The compositor keeps showing what it holds until the new buffer comes.
    for (auto& buffer : buffers_) buffer.reset();
    buffer_size_ = size;
  }
  Buffer* buffer = FreeBuffer();
  if (buffer == nullptr) return;  // both held: the release wakes the next wait
  const PixelTarget target{buffer->pixels, size.width * 4, 4, size};
  // A new buffer is all black already: only the frame, when it is new or the
  // window gained or lost the keyboard, and the picture are drawn.
  const Rect area = PictureArea(size);
  if (area.Empty()) return;
  const Buffer::FrameShown frame = !Framed()    ? Buffer::FrameShown::kNone
                                   : activated_ ? Buffer::FrameShown::kFocused
                                                : Buffer::FrameShown::kUnfocused;
  const bool frame_drawn = frame != Buffer::FrameShown::kNone && frame != buffer->frame;
  if (frame_drawn) DrawFrame(target, BufferScale120(), kTitle, activated_, colours_);
  buffer->frame = frame;
  const PixelTarget inside{
      buffer->pixels + static_cast<std::ptrdiff_t>(area.top) * target.pitch + area.left * 4,
      target.pitch, 4, area.Extent()};
  Rect out =
      ScaleScreen(screen_, buffer->stale, colours_, FitScreen(area.Width(), area.Height()), inside);
  if (!out.Empty()) {
    out = {out.left + area.left, out.top + area.top, out.right + area.left, out.bottom + area.top};
  }
  wl_surface* surface = surface_.get();
  const int scale = viewport_ ? 1 : IntegerScale();
  if (scale != buffer_scale_) {
    wl_surface_set_buffer_scale(surface, scale);
    buffer_scale_ = scale;
  }
  if (viewport_) wp_viewport_set_destination(viewport_.get(), logical_.width, logical_.height);
  wl_surface_attach(surface, buffer->proxy.get(), 0, 0);
  const Rect damage =
      buffer->fresh || frame_drawn ? Rect{0, 0, size.width - 1, size.height - 1} : out;
  if (!damage.Empty()) {
    if (wl_surface_get_version(surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      wl_surface_damage_buffer(surface, damage.left, damage.top, damage.Width(), damage.Height());
    } else {
      wl_surface_damage(surface, 0, 0, logical_.width, logical_.height);
    }
  }
  wl_surface_commit(surface);
  buffer->busy = true;
  buffer->fresh = false;
  buffer->stale = {};
  dirty_ = false;
  pending_commit_ = false;
}

// What the client library takes as it starts, with room to spare. The buffers
// are not counted: a frame waits for them.
constexpr std::size_t kStartRoom = 8 * 1024 * 1024;
// How long the start may go with nothing read or written before the run ends.
constexpr auto kStallPatience = std::chrono::seconds{5};

class WaylandHost final : public PosixHost {
 public:
  bool Open(const Screen& screen, const Palette& palette) override {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    // A compositor that is not there is only a host that says no: the client
    // library's own complaints would reach the user's terminal.
    wl_log_set_handler_client(IgnoreLog);
    if (!RoomToStart(kStartRoom)) throw std::bad_alloc();
    NameSessionBus();
    auto session = std::make_unique<Session>(screen, palette);
    // Each wait for the compositor is bounded; the guard watches the start as a
    // whole. Standard error stays the user's: the client library's complaints go
    // to the handler above, and the protocol trace that WAYLAND_DEBUG asks for
    // reaches it.
    const StartGuard guard(kStallPatience, "traffic-signal: the window's start stalled\n");
    if (!session->Start()) {
      if (session->OutOfMemory()) throw std::bad_alloc();
      return false;
    }
    session_ = std::move(session);
    return true;
  }

  void Close() override { session_.reset(); }

  void Invalidate(const Rect& changed) override {
    if (session_) session_->Invalidate(changed);
  }

  // Each turn takes what arrived, presents what changed and sends it; then it
  // sleeps on the connection and the signal pipe together until either can be
  // read, the deadline comes or the next key repeat falls due. With events in hand
  // the sleep is only a look, so that every wait reads the signal pipe; they are
  // handed over in the turn after it, as is the end of the wait at the deadline. A
  // present that must wait for a buffer is tried again when the compositor's
  // release wakes the sleep.
  void Wait(TimePoint deadline, EventSink& sink) override {
    if (!session_) {
      PosixHost::Wait(deadline, sink);
      return;
    }
    Session& session = *session_;
    wl_display* display = session.DisplayHandle();
    bool looked = false;
    for (;;) {
      if (!session.TakeEvents(Clock::now())) Lost();
      session.Present();
      if (wl_display_flush(display) < 0 && errno != EAGAIN) Lost();
      const bool in_hand = session.HasEvents();
      if (looked && (in_hand || Clock::now() >= deadline)) {
        session.Deliver(sink);
        return;
      }
      // Nothing reads between the dispatch above and here, so the queue is empty
      // and the read can be prepared.
      if (wl_display_prepare_read(display) != 0) continue;
      const TimePoint until = in_hand ? Clock::now() : session.NextRepeat(deadline);
      bool signalled = false;
      const bool readable = SleepUntil(until, session.Fd(), sink, signalled);
      if (!readable) {
        wl_display_cancel_read(display);
      } else if (wl_display_read_events(display) < 0) {
        Lost();
      }
      looked = true;
      if (signalled) {
        session.Deliver(sink);
        return;
      }
    }
  }

 private:
  // The connection broke: the compositor went away, or the client library gave
  // it up while the compositor still holds it (memory that ran out, a read or
  // write on the socket that failed).
  [[noreturn]] void Lost() {
    if (session_->OutOfMemory()) EndProcess(1, "traffic-signal: out of memory\n");
    if (PeerGone(session_->Fd())) {
      EndProcess(kDisplayLostStatus, "traffic-signal: the display connection was lost\n");
    }
    EndProcess(1, "traffic-signal: the display connection failed\n");
  }

  std::unique_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<Host> MakeWaylandHost() {
  return std::make_unique<WaylandHost>();
}

}  // namespace platform
