// The Windows window host: a desktop window through USER32 and GDI32, for a
// process that has a visible window station (not a service, not an ssh session,
// where the console host serves instead). The window opens on the monitor under
// the pointer at the largest whole multiple of the screen that fits its work area
// with the frame, at that monitor's DPI; the picture is drawn by the scaling code
// of the other desktop hosts into a DIB section and copied with BitBlt, so every
// pixel is exact, a shrunk screen included. The window lives on a thread of its
// own; this host, on the program's thread, draws the picture and sleeps on a
// high-resolution waitable timer, the window's event queue and the console's
// control events together. The clock, files, messages and the end of the process
// are the system host's.
#include <windows.h>

#include <memory>

#include "platform/host/desktop/scale_pixels.h"
#include "platform/host/host_makers.h"
#include "platform/host/windows/windows_host.h"
#include "platform/host/windows_window/event_queue.h"
#include "platform/host/windows_window/host_window.h"

namespace platform {
namespace {

// Whether windows shown by this process can be seen: a service's or a remote
// shell's window station has no display.
bool WindowStationVisible() {
  const HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// A DIB section's 32-bit pixels are blue, green, red and a byte unused, from the
// lowest address: 0x00RRGGBB as a little-endian word.
TargetColours ColoursOf(const Palette& palette) {
  TargetColours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = static_cast<std::uint32_t>(palette[i].r) << 16 |
                 static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
  }
  return colours;
}

class WindowsWindowHost final : public WindowsHost {
 public:
  ~WindowsWindowHost() override { Close(); }

  bool Open(const Screen& screen, const Palette& palette) override {
    if (!WindowStationVisible() || !events_) return false;
    screen_ = &screen;
    colours_ = ColoursOf(palette);
    changed_ = WholeScreen;
    window_ = HostWindow::Open(events_);
    return window_ != nullptr;
  }

  void Close() override { window_.reset(); }

  void Invalidate(const Rect& changed) override { changed_ = Union(changed_, changed); }

  void Wait(TimePoint deadline, EventSink& sink) override {
    for (;;) {
      Present();
      bool delivered = false;
      for (const HostEvent& event : events_.TakeAll()) {
        sink.Deliver(event);
        delivered = true;
      }
      if (delivered) return;
      if (Now() >= deadline) return;
      // Woken by the window (an event, new pixels) or a control event of the
      // console, handed to `sink` there; else the deadline has come.
      const HANDLE wake = events_.WakeHandle();
      if (Sleep(deadline, {&wake, 1}, sink) != 0) return;
    }
  }

 private:
  // Draws what changed since the last time into the window's picture; all of it
  // when the window has new pixels (it opened, or was resized).
  void Present() {
    if (!window_) return;
    window_->WithPicture([&](PictureAccess& access) -> Rect {
      if (access.target.pixels == nullptr) return {};
      const Rect part = access.whole_wanted ? WholeScreen : changed_;
      access.whole_wanted = false;
      changed_ = {};
      const Placement in_picture{access.scale, Rect::FromSize(0, 0, access.target.size)};
      return ScaleScreen(*screen_, part, colours_, in_picture, access.target);
    });
  }

  EventQueue events_;
  std::unique_ptr<HostWindow> window_;
  const Screen* screen_ = nullptr;
  TargetColours colours_{};
  Rect changed_;
};

}  // namespace

std::unique_ptr<Host> MakeWindowsWindowHost() {
  return std::make_unique<WindowsWindowHost>();
}

}  // namespace platform
