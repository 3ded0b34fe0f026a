// Which host serves the run: the system host until a screen host opens. Screen
// hosts are tried in a fixed order, like a bootstrap list; the first that can show
// the mode here wins.
#include <memory>

#include "platform/host/host.h"
#include "platform/host/host_makers.h"

namespace platform {
namespace {

struct ScreenHostEntry {
  const char* name;
  std::unique_ptr<Host> (*make)();
};

// The screen hosts this build has, in the order they are tried: a Wayland window
// when a compositor is named, an X11 window, then the terminal; in a browser page,
// the page's canvas; on Windows, a window, then the console. The last entry ends the list, which
// may have no host before it.
constexpr ScreenHostEntry kScreenHosts[] = {
#ifdef TRAFFIC_SIGNAL_HOST_WAYLAND
    {"wayland", MakeWaylandHost},
#endif
#ifdef TRAFFIC_SIGNAL_HOST_X11
    {"x11", MakeX11Host},
#endif
#ifdef TRAFFIC_SIGNAL_HOST_TERMINAL
    {"terminal", MakeTerminalHost},
#endif
#ifdef TRAFFIC_SIGNAL_HOST_WEB
    {"web", MakeWebHost},
#endif
#ifdef TRAFFIC_SIGNAL_HOST_WINDOWS_WINDOW
    {"windows-window", MakeWindowsWindowHost},
#endif
#ifdef TRAFFIC_SIGNAL_HOST_WINDOWS_CONSOLE
    {"windows-console", MakeWindowsConsoleHost},
#endif
    {nullptr, nullptr},
};

struct HostSlots {
  std::unique_ptr<Host> system = MakeSystemHost();
  std::unique_ptr<Host> screen;
  Host* installed = nullptr;
};

HostSlots& Slots() {
  static HostSlots slots;
  return slots;
}

}  // namespace

Host& ActiveHost() {
  HostSlots& slots = Slots();
  if (slots.installed != nullptr) return *slots.installed;
  return slots.screen ? *slots.screen : *slots.system;
}

bool OpenScreenHost(const Screen& screen, const Palette& palette) {
  HostSlots& slots = Slots();
  if (slots.installed != nullptr) return slots.installed->Open(screen, palette);
  for (const ScreenHostEntry* entry = kScreenHosts; entry->make != nullptr; ++entry) {
    std::unique_ptr<Host> host = entry->make();
    if (host->Open(screen, palette)) {
      slots.screen = std::move(host);
      return true;
    }
  }
  return false;
}

void CloseScreenHost() {
  HostSlots& slots = Slots();
  if (slots.installed != nullptr) {
    slots.installed->Close();
  } else if (slots.screen) {
    slots.screen->Close();
    slots.screen.reset();
  }
}

void InstallHost(Host* host) {
  HostSlots& slots = Slots();
  slots.screen.reset();
  slots.installed = host;
}

}  // namespace platform
